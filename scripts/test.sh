#!/usr/bin/env bash
# Everything a fresh Debian machine needs to run every test: packages, then five
# passes, each reported on its own and each run even when an earlier one failed:
#   0. the sources match the tree's .clang-format (scripts/format.sh fixes them);
#   1. the normal build and every test (unit, integration, end-to-end under Xvfb);
#   2. AddressSanitizer + UndefinedBehaviorSanitizer: unit and integration tests;
#   3. ThreadSanitizer: unit and integration tests (every test that uses threads);
#   4. the fuzz targets (clang, libFuzzer), a few seconds each (scripts/fuzz.sh
#      runs them longer).
# Test programs start the local service themselves on free loopback ports.
# Exits non-zero when any pass failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh || { echo "== deps: FAILED"; exit 1; }
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))
declare -a results=()
failed=0

# pass NAME COMMAND...: runs one pass, records its outcome.
pass() {
    local name=$1; shift
    echo "== pass: $name"
    local start=$SECONDS
    if "$@"; then
        results+=("$name: passed ($((SECONDS - start)) s)")
    else
        results+=("$name: FAILED ($((SECONDS - start)) s)")
        failed=1
    fi
}

normal() {
    bash scripts/build.sh "$root/build" &&
    (cd build && xvfb-run -a -s "-screen 0 1280x900x24" \
        ctest --output-on-failure -j"$jobs" --timeout 600)
}
asan() {
    bash scripts/build.sh "$root/build-asan" -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF &&
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1 \
        ctest -L 'unit|integration' --output-on-failure -j"$jobs" --timeout 600)
}
tsan() {
    bash scripts/build.sh "$root/build-tsan" -DQV_SANITIZE_THREAD=ON -DQV_BUILD_BENCH=OFF &&
    (cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" \
        ctest -L 'unit|integration' --output-on-failure -j"$jobs" --timeout 900)
}

format_check() {
    bash scripts/format.sh --check
}
fuzz() {
    bash scripts/fuzz.sh --smoke --jobs 2
}

pass "source format (.clang-format)" format_check
pass "normal build, all tests" normal
pass "address and undefined-behaviour sanitizers" asan
pass "thread sanitizer" tsan
pass "fuzz targets, short run" fuzz

echo "== summary"
for r in "${results[@]}"; do echo "   $r"; done
exit $failed
