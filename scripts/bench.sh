#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all:
#   scripts/bench.sh [BUILD_FOLDER]   (default: build-bench)
# 1. bench_base64: the Base64 encoders against OpenSSL's EVP_EncodeBlock;
# 2. bench_sign_sequence: the four Sign requests against one TLS handshake and
#    four round trips, on a fresh local service;
# 3. bench/upload_bench.sh: 20 MiB and 100 MiB uploads against curl;
# 4. bench/host_sign_bench.py, in the desktop host under Xvfb: press Sign ->
#    signing page loaded in the tab, against the four exchanges plus a direct
#    WebKit load of that page; the host's peak memory while signing a 100 MiB PDF;
# 5. bench_signed_copy: the client's peak memory while fetching a 100 MiB signed
#    copy (a loopback server in a child process sends it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
# GCC 12 at -O3 reports a false -Wrestrict inside std::string's operator+
# (GCC bug 105329); it stays a warning here so Release builds of every part link.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_BENCH=ON \
  -DCMAKE_CXX_FLAGS="-Wno-error=restrict" >/dev/null
cmake --build "$build" -j"$(nproc)" \
  --target bench_base64 bench_upload_client bench_sign_sequence bench_signing_page_floor \
  bench_signed_copy quarvel-docusign-sim quarvel-host quarvel_docusign

echo "== Base64 (bytes_per_second: higher is better)"
"$build/bin/bench_base64" --benchmark_counters_tabular=true

echo "== Sign sequence against its lower bound"
"$root/bench/with_sim.sh" "$build" sh -c \
  '"$0"/bin/bench_sign_sequence --port "$QV_SIM_HTTPS_PORT" --ca "$QV_SIM_CA_FILE"' "$build"

echo "== Document upload against curl"
"$root/bench/upload_bench.sh" "$build"

echo "== Sign in the desktop host"
xvfb-run -a -s "-screen 0 1280x900x24" python3 "$root/bench/host_sign_bench.py" --bin "$build/bin"

echo "== Fetching a 100 MiB signed copy (client memory)"
"$build/bin/bench_signed_copy" --mib 100
