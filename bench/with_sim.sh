#!/usr/bin/env bash
# Runs a command against a fresh local service:
#   bench/with_sim.sh BUILD_FOLDER COMMAND [ARGS...]
# The service gets a new data folder, free ports (0: the system picks), a
# document size limit above the largest benchmark PDF, and exits when its
# standard input closes. COMMAND sees QV_SIM_HTTPS_PORT and QV_SIM_CA_FILE.
set -euo pipefail
build=$(cd "$1" && pwd); shift
sim=$build/bin/quarvel-docusign-sim
[ -x "$sim" ] || { echo "no local service at $sim (build target quarvel-docusign-sim)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qv-bench-sim.XXXXXX")
sim_pid=
stop_sim() {
  # Closing its standard input asks the service to exit; it is killed (by its
  # own pid) only when it does not within ten seconds.
  exec 3>&- || true
  if [ -n "$sim_pid" ]; then
    for _ in $(seq 100); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_sim EXIT

cat >"$work/sim-settings.json" <<'JSON'
{"max_document_bytes": 268435456}
JSON
mkfifo "$work/stdin"
"$sim" --data "$work/data" --https-port 0 --return-port 0 --report-port 0 \
  --settings "$work/sim-settings.json" --exit-on-stdin-eof <"$work/stdin" >"$work/stdout" 2>"$work/stderr" &
sim_pid=$!
exec 3>"$work/stdin"

ready=
for _ in $(seq 300); do
  ready=$(grep -m1 '^READY ' "$work/stdout" || true)
  [ -n "$ready" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "the local service did not become ready; its errors:" >&2
  cat "$work/stderr" >&2
  exit 1
fi
eval "$(python3 -c '
import json, shlex, sys
info = json.loads(sys.argv[1][len("READY "):])
print("export QV_SIM_HTTPS_PORT=%d" % info["https_port"])
print("export QV_SIM_CA_FILE=%s" % shlex.quote(info["ca_file"]))
' "$ready")"
"$@"
