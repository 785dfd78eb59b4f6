#!/usr/bin/env bash
# The main job: installs what is missing, builds, starts the local service, and
# starts the desktop host with the plug-in and a sample PDF. Without a display it
# runs under Xvfb and drives a demonstration through the automation protocol (a
# whole Sign with DocuSign as the demo member up to the signed document, then a
# whole Send via DocuSign through the sender console), saving screenshots to
# artifacts/demo/, which each run empties first.
#
#   bash scripts/run.sh [--ribbon] [--tessary] [--language de] [--demo] [--no-demo]
#
# With a display the host stays open for you; --demo runs the demonstration there too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

host_args=()
demo=auto
while (($#)); do
  case "$1" in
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

# Pictures of an earlier run never mix with this one's.
out="$root/artifacts/demo"
rm -rf "$out"

bash scripts/deps.sh
bash scripts/build.sh "$root/build"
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

# The local service on its default ports (those of the plug-in's default
# settings). It stops when this script ends: its stdin is our pipe.
sim_log="$root/artifacts/sim.log"
mkdir -p "$root/artifacts"
coproc SIM { exec "$bin/quarvel-docusign-sim" --exit-on-stdin-eof 2>"$sim_log"; }
sim_pid=$SIM_PID
cleanup() {
  exec {SIM[1]}>&- 2>/dev/null || true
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
  echo "The local service did not start; see $sim_log" >&2
  exit 1
fi
echo "Local service ready: $ready"
sim_ca=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["ca_file"])' "$ready")
# The reader trusts the local service's CA, which issues the certificate that
# seals the signed copies: their seal bar says "valid".
host_args+=(--trust-ca "$sim_ca")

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
