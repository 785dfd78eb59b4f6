#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all:
#   scripts/bench.sh [BUILD_FOLDER]   (default: build-bench)
# 1. bench_base64: the Base64 encoders against OpenSSL's EVP_EncodeBlock and
#    memcpy of the same input;
# 2. bench_sign_sequence: the four Sign requests, each sequence on a new thread,
#    against libcurl sending the same request bytes on one connection with the
#    TLS session resumed, on a fresh local service;
# 3. bench/upload_bench.sh: 20 MiB and 100 MiB uploads, the client's whole
#    process against curl's posting the same bytes;
# 4. bench/host_sign_bench.py, in the desktop host under Xvfb: press Sign ->
#    signing page loaded in the tab (also the first Sign of a host run), against
#    the four exchanges plus that page loaded in an already running web process;
# 4b. bench/host_start_bench.py, under Xvfb: the host's start to ready with the
#    plug-in against --no-plugin, and the idle memory of all its processes;
# 4c. bench/sign_memory_bench.py, in the desktop host under Xvfb: the peak memory
#    over the host and every WebKit process it started while signing a 100 MiB
#    and a 200 MiB PDF, against idle + 40 MiB;
# 5. bench_signed_copy: the client's peak memory while fetching a 100 MiB signed
#    copy (a loopback server in a child process sends it);
# 6. bench/signed_copy_host_bench.py, in the desktop host under Xvfb: Close
#    pressed on the viewing page -> the signed copy open in its tab, against the
#    same two exchanges on one new connection, the same file and poppler opening
#    it; the host's memory while fetching the signed copy of a 100 MiB PDF;
# 7. bench_sim_send_envelope: SendEnvelope of a 100 MiB envelope in the local
#    service, against that of a 1 KiB envelope (target: under 20 ms).
# 8. bench/envelope_list_host_bench.py, in the desktop host under Xvfb: the
#    envelope list of an account with 200 envelopes, chosen -> drawn, against
#    the same exchanges on one new connection; Refresh with nothing changed
#    costs one exchange.
# Every benchmark runs even when an earlier one misses its target; the missed
# ones are listed at the end (exit status 1).
#
# The summary table: a benchmark reports each of its figures as one line on its
# standard output,
#   BENCH|<benchmark>|<figure>|<reference>|<ratio>|<target>|<met or not met>
# (figure and reference with their units, e.g. "71.9 ms"; ratio "1.08x";
# target "<= 1.30x"), and the lines of every run are printed as one table at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
# GCC 12 at -O3 reports a false -Wrestrict inside std::string's operator+
# (GCC bug 105329); it stays a warning here so Release builds of every part link.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_BENCH=ON \
  -DCMAKE_CXX_FLAGS="-Wno-error=restrict" >/dev/null
cmake --build "$build" -j"$(nproc)" \
  --target bench_base64 bench_upload_client bench_sign_sequence bench_signing_page_floor \
  bench_signed_copy bench_signed_copy_floor bench_close_page_floor bench_sim_send_envelope \
  bench_envelope_list_floor quarvel-docusign-sim quarvel-host quarvel_docusign quarvel_docusign_web

missed=()
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
run() {
  local name=$1; shift
  local status=0
  "$@" | tee -a "$rows" || status=$?
  [ "$status" -eq 0 ] || missed+=("$name")
}
print_table() {
  echo "== Summary"
  python3 - "$rows" <<'PY'
import sys
rows = [["benchmark", "figure", "reference", "ratio", "target", "met"]]
rows += [line.rstrip("\n").split("|")[1:7] for line in open(sys.argv[1], errors="replace")
         if line.startswith("BENCH|")]
widths = [max(len(r[i]) if i < len(r) else 0 for r in rows) for i in range(6)]
for r in rows:
    print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
PY
}
on_display() {
  xvfb-run -a -s "-screen 0 1280x900x24" "$@"
}

echo "== Base64 (bytes_per_second: higher is better)"
run "Base64" "$build/bin/bench_base64" --benchmark_counters_tabular=true

echo "== Sign sequence against its lower bound"
run "Sign sequence" "$root/bench/with_sim.sh" "$build" sh -c \
  '"$0"/bin/bench_sign_sequence --port "$QV_SIM_HTTPS_PORT" --ca "$QV_SIM_CA_FILE"' "$build"

echo "== Document upload against curl"
run "document upload" "$root/bench/upload_bench.sh" "$build"

echo "== Sign in the desktop host"
run "Sign in the desktop host" on_display python3 "$root/bench/host_sign_bench.py" --bin "$build/bin"

echo "== Host start with the plug-in against --no-plugin, and idle memory"
run "Host start and idle memory" on_display python3 "$root/bench/host_start_bench.py" --bin "$build/bin"

echo "== Memory while signing a large PDF in the desktop host"
run "Sign memory in the desktop host" on_display python3 "$root/bench/sign_memory_bench.py" \
  --bin "$build/bin"

echo "== Fetching a 100 MiB signed copy (client memory)"
run "signed copy, client memory" "$build/bin/bench_signed_copy" --mib 100

echo "== The signed copy in the desktop host"
run "signed copy in the desktop host" on_display python3 "$root/bench/signed_copy_host_bench.py" \
  --bin "$build/bin"

echo "== SendEnvelope of a 100 MiB envelope in the local service"
run "SendEnvelope, local service" "$build/bin/bench_sim_send_envelope" --mib 100

echo "== The envelope list in the desktop host"
run "envelope list in the desktop host" on_display python3 \
  "$root/bench/envelope_list_host_bench.py" --bin "$build/bin"

print_table
if [ ${#missed[@]} -gt 0 ]; then
  echo "== Targets missed or failed runs:"
  printf '  %s\n' "${missed[@]}"
  exit 1
fi
echo "== Every benchmark met its target"
