#!/usr/bin/env bash
# The main job: installs what is missing, builds, starts the local service, and
# starts the desktop host with the plug-in and a sample PDF. Without a display it
# runs under Xvfb and drives a demonstration through the automation protocol (a
# whole Sign with DocuSign as the demo member up to the signed document, then a
# whole Send via DocuSign through the sender console), saving screenshots to
# artifacts/demo/, which each run empties first.
#
#   bash scripts/run.sh [--ribbon] [--tessary] [--language de] [--demo] [--no-demo]
#                       [--https-port N] [--return-port N] [--report-port N]
#
# With a display the host stays open for you; --demo runs the demonstration there too.
# The local service listens on 127.0.0.1 ports 8443 (HTTPS), 8480 (return pages)
# and 8481 (usage reports), those of the plug-in's default settings; the port
# options choose others (0: a free one) and point the plug-in at them. A port
# that is taken is reported before anything is installed, built or started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

host_args=()
demo=auto
https_port=8443
return_port=8480
report_port=8481
while (($#)); do
  case "$1" in
    --https-port) https_port=$2; shift ;;
    --https-port=*) https_port=${1#*=} ;;
    --return-port) return_port=$2; shift ;;
    --return-port=*) return_port=${1#*=} ;;
    --report-port) report_port=$2; shift ;;
    --report-port=*) report_port=${1#*=} ;;
    --ribbon) host_args+=(--ui ribbon) ;;
    --classic) host_args+=(--ui classic) ;;
    --tessary) host_args+=(--edition tessary) ;;
    --language) host_args+=(--language "$2"); shift ;;
    --language=*) host_args+=(--language "${1#*=}") ;;
    --demo) demo=yes ;;
    --no-demo) demo=no ;;
    *) host_args+=("$1") ;;
  esac
  shift
done

# A port something already listens on (another local service, say) would make
# the demonstration fail later and less clearly: said now, with the way out.
port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
taken=0
for spec in "$https_port HTTPS --https-port" "$return_port return-page --return-port" \
            "$report_port usage-report --report-port"; do
  read -r port what flag <<<"$spec"
  if ! [[ "$port" =~ ^[0-9]+$ ]] || ((port > 65535)); then
    echo "run.sh: $flag needs a port number from 0 to 65535, not \"$port\"" >&2
    exit 2
  fi
  if ((port != 0)) && port_taken "$port"; then
    echo "run.sh: port $port (the local service's $what server) is in use on 127.0.0.1." >&2
    taken=1
  fi
done
if ((taken)); then
  echo "Stop what holds it (an earlier run of the local service?), or choose other ports," >&2
  echo "e.g. bash scripts/run.sh --https-port 9443 --return-port 9480 --report-port 9481" >&2
  echo "(0 picks a free port; the plug-in is pointed at the ports chosen)." >&2
  exit 1
fi

# Pictures of an earlier run never mix with this one's.
out="$root/artifacts/demo"
rm -rf "$out"

bash scripts/deps.sh
# Only what the demonstration runs is built (the target qv_demo): the tests and
# benchmarks are scripts/build.sh's.
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target qv_demo
bin="$root/build/bin"

# The document is a copy in artifacts/demo/: the signed copy is saved beside it
# ("sample (signed).pdf"), never into the source tree.
mkdir -p "$out"
sample="$out/sample.pdf"
if [ -f "$root/samples/sample.pdf" ]; then
  cp "$root/samples/sample.pdf" "$sample"
else
  python3 -c "import sys; sys.path.insert(0, '$root/tests/e2e'); import qvdriver; qvdriver.write_tiny_pdf('$sample')"
fi

# The local service on the ports chosen. It stops when this script ends: its
# stdin is our pipe.
sim_log="$root/artifacts/sim.log"
mkdir -p "$root/artifacts"
coproc SIM { exec "$bin/quarvel-docusign-sim" --https-port "$https_port" --return-port "$return_port" \
  --report-port "$report_port" --exit-on-stdin-eof 2>"$sim_log"; }
sim_pid=$SIM_PID
sim_in=${SIM[1]} # SIM is gone once the service has ended
cleanup() {
  exec {sim_in}>&- 2>/dev/null || true
  if kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
ready=""
while IFS= read -r -t 30 line <&"${SIM[0]}"; do
  case "$line" in READY*) ready=${line#READY }; break ;; esac
done
if [ -z "$ready" ]; then
  echo "The local service did not start:" >&2
  cat "$sim_log" >&2
  exit 1
fi
echo "Local service ready: $ready"
sim_ca=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["ca_file"])' "$ready")
# The reader trusts the local service's CA, which issues the certificate that
# seals the signed copies: their seal bar says "valid".
host_args+=(--trust-ca "$sim_ca")
# Ports other than the default settings' are handed to the plug-in in a
# settings file of this run.
if [ "$https_port $return_port $report_port" != "8443 8480 8481" ]; then
  settings="$root/artifacts/docusign-settings.json"
  python3 - "$ready" "$settings" <<'PY'
import json, sys
ready = json.loads(sys.argv[1])
with open(sys.argv[2], "w") as f:
    json.dump({
        "service_host": "localhost",
        "service_port": ready["https_port"],
        "ca_file": ready["ca_file"],
        "return_page_base_url": "http://127.0.0.1:%d/DocuSign/" % ready["return_port"],
        "why_sign_up_host": "127.0.0.1:%d" % ready["return_port"],
        "usage_report_url": "http://127.0.0.1:%d/desktop/reader/docusign.php" % ready["report_port"],
    }, f, indent=2)
PY
  export QUARVEL_DOCUSIGN_SETTINGS="$settings"
  echo "The plug-in's settings for these ports: $settings"
fi

if [ -n "${DISPLAY:-}" ] && [ "$demo" != yes ]; then
  "$bin/quarvel-host" ${host_args[@]+"${host_args[@]}"} "$sample"
  exit $?
fi

mkdir -p "$out"
sim_port=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["https_port"])' "$ready")
sim_secret=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["control_secret_file"])' "$ready")
demo_cmd=(python3 "$root/tests/e2e/demo.py" --host "$bin/quarvel-host" --document "$sample" --out "$out"
  --sim-port "$sim_port" --sim-ca "$sim_ca" --sim-secret-file "$sim_secret" -- ${host_args[@]+"${host_args[@]}"})
if [ -n "${DISPLAY:-}" ]; then
  "${demo_cmd[@]}"
else
  xvfb-run -a -s "-screen 0 1280x900x24" "${demo_cmd[@]}"
fi
echo "Screenshots of the demonstration are in $out"
