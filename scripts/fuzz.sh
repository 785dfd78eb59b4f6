#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ in a build folder of their own (clang,
# coverage instrumentation, AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs each for a while.
#
#   scripts/fuzz.sh [--seconds N | --runs N | --smoke] [--jobs N] [--dir DIR] [target...]
#
#   --seconds N  run each target N seconds (default 60)
#   --runs N     run each target for N executions instead
#   --smoke      a few seconds each, as the test command runs them
#   --jobs N     run up to N targets at once (default 1)
#   --dir DIR    the build folder (default build-fuzz)
#   target...    names without "fuzz_" (answers, settings, ...); default all
#
# Each target's corpus lives in DIR/corpus/<target>/ and starts from the seeds
# in fuzz/seeds/<target>/; fuzz/dict/<target>.dict, when there, is its
# dictionary. An input that makes a target fail is kept in DIR/findings/, and
# the target's output in DIR/logs/<target>.log. Prints each target's executions;
# exits non-zero when any target failed or found something.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build-fuzz
seconds=60
runs=""
jobs=1
targets=()
while (($#)); do
    case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --smoke) seconds=5; shift ;;
    --jobs) jobs=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    -h | --help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
    esac
done

command -v clang++ >/dev/null || { echo "clang++ is missing (scripts/deps.sh installs it)" >&2; exit 1; }
build_jobs=$(( $(nproc) > 4 ? 4 : $(nproc) ))
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQV_BUILD_FUZZ=ON -DQV_BUILD_BENCH=OFF >/dev/null || exit 1
cmake --build "$dir" --target qv_fuzz -j"$build_jobs" >"$dir/build.log" 2>&1 ||
    { tail -40 "$dir/build.log"; echo "the fuzz targets did not build" >&2; exit 1; }

if ((${#targets[@]} == 0)); then
    for bin in "$dir"/bin/fuzz_*; do targets+=("$(basename "$bin" | sed 's/^fuzz_//')"); done
fi
mkdir -p "$dir/corpus" "$dir/findings" "$dir/logs"

# run_one TARGET: runs one target, writes its outcome to DIR/logs/TARGET.outcome.
run_one() {
    local t=$1 bin=$dir/bin/fuzz_$1 corpus=$dir/corpus/$1 log=$dir/logs/$1.log
    local args=(-print_final_stats=1 -timeout=30 -rss_limit_mb=2560
                -artifact_prefix="$dir/findings/$t-")
    if [ -n "$runs" ]; then args+=(-runs="$runs"); else args+=(-max_total_time="$seconds"); fi
    [ -f "$root/fuzz/dict/$t.dict" ] && args+=(-dict="$root/fuzz/dict/$t.dict")
    mkdir -p "$corpus"
    [ -d "$root/fuzz/seeds/$t" ] && cp -n "$root/fuzz/seeds/$t"/* "$corpus"/ 2>/dev/null
    local status=0
    (cd "$dir" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$bin" "${args[@]}" "$corpus") >"$log" 2>&1 || status=$?
    local executions
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    if ((status == 0)); then
        echo "$t: ${executions:-?} executions, no finding" >"$dir/logs/$t.outcome"
    else
        echo "$t: FAILED (exit $status) after ${executions:-?} executions; see $log and $dir/findings/" \
            >"$dir/logs/$t.outcome"
    fi
}

for t in "${targets[@]}"; do
    [ -x "$dir/bin/fuzz_$t" ] || { echo "no fuzz target \"$t\"" >&2; exit 2; }
done
for t in "${targets[@]}"; do
    while (( $(jobs -rp | wc -l) >= jobs )); do wait -n; done
    run_one "$t" &
done
wait

failed=0
for t in "${targets[@]}"; do
    cat "$dir/logs/$t.outcome"
    grep -q FAILED "$dir/logs/$t.outcome" && { failed=1; grep -m3 -E "check failed|ERROR:|runtime error" "$dir/logs/$t.log" | sed 's/^/    /'; }
done
exit $failed
