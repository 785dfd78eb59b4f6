#!/usr/bin/env bash
# Everything a fresh Debian machine needs to run every test: packages, the normal
# build, a sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer) and all
# tests. Test programs start the local service themselves on free loopback ports;
# the desktop-host tests run under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
bash scripts/build.sh "$root/build"
bash scripts/build.sh "$root/build-asan" -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))
echo "== tests (normal build, all labels)"
(cd build && xvfb-run -a -s "-screen 0 1280x900x24" ctest --output-on-failure -j"$jobs" --timeout 600)
echo "== tests (sanitizer build: unit and integration)"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest -L 'unit|integration' --output-on-failure -j"$jobs" --timeout 600)
