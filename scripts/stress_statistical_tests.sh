#!/usr/bin/env bash
# Runs the statistical render tests (whole renders judged by a mean and a tolerance: the
# physics tests in korvel_core_tests and the whole-process renders in korvel_cli_tests) many
# times under load, to show that they give the same result whatever the machine does; not part
# of CI.
#
#   bash scripts/stress_statistical_tests.sh [-n RUNS] [-p PARALLEL] [-c CPUS] [-d BUILD_DIR]
#       RUNS times (20), PARALLEL at a time (1), in BUILD_DIR (build-asan, built as
#       scripts/test.sh builds it) beside `stress-ng --cpu CPUS` (4; 0 for none). Prints the
#       worst margin (deviation / allowed) that the tests printed and exits non-zero when any
#       run failed or printed other values than the first.
#   bash scripts/stress_statistical_tests.sh -m GROUPS [-d BUILD_DIR]
#       Measures instead: runs the tests GROUPS times with all seeds moved
#       (KORVEL_TEST_SEED_OFFSET) and prints, per value the tests print as "name mean +- error",
#       the spread of the mean over the groups: the standard errors the tests allow for; and
#       per figure the whole-process tests print, its spread over the groups.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=20
cpus=4
dir=build-asan
groups=0
parallel=1
while getopts "n:p:c:d:m:" option; do
    case $option in
        n) runs=$OPTARG ;;
        p) parallel=$OPTARG ;;
        c) cpus=$OPTARG ;;
        d) dir=$OPTARG ;;
        m) groups=$OPTARG ;;
        *) sed -n '2,16p' "$0" >&2; exit 2 ;;
    esac
done

# The in-process physics renders, and the whole-process renders through korvel_cli (whose
# legacy renders take the seed the test program gives them).
core_filter='RekoPhysics.*'
cli_filter='CliLegacyRender.*:CliLegacyGlass.*:CliLegacyTintPlastic.*:CliMaterialFurnace.*'
cli_filter+=':CliSunlitPlane.*:CliSkySun.*:CliGlass.*:CliShadingNormals.*:CliMaterialSpheres.*'
for program in korvel_core_tests korvel_cli_tests; do
    if [ ! -x "$dir/bin/$program" ]; then
        echo "stress_statistical_tests.sh: $dir/bin/$program is not built" >&2
        exit 1
    fi
done
# Both programs, one after the other, into the log $1.
run_both() {
    local code=0
    "$dir/bin/korvel_core_tests" --gtest_filter="$core_filter" >"$1" 2>&1 || code=1
    "$dir/bin/korvel_cli_tests" --gtest_filter="$cli_filter" >>"$1" 2>&1 || code=1
    return $code
}
# The values a log printed: the physics tests' "name mean +- error" and "margin" lines, and the
# lines of figures the whole-process tests print (all but gtest's own and the timings).
values() {
    grep -vE '^\[|^Running main|^Note: |^$|ms\)$' "$1" || true
}
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

if [ "$groups" -gt 0 ]; then
    for g in $(seq 1 "$groups"); do
        KORVEL_TEST_SEED_OFFSET=$((g * 10000)) run_both "$logs/$g.log" || true
        echo "group $g of $groups done" >&2
    done
    # Per test and value: the count, mean and spread of the groups' values. A physics test's
    # value is the mean of its "name mean +- error" line; in another line of figures, each
    # number is a value of its own, named by the line with its numbers taken out and its place.
    cat "$logs"/*.log | awk '
        /^\[ RUN/ { test = $4; next }
        /^\[/ { next }
        / \+- / {
            key = test " " $0; sub(/ +-?[0-9.e+-]+ \+- .*$/, "", key)
            v = $(NF - 2); n[key]++; s[key] += v; ss[key] += v * v
            next
        }
        test ~ /^Cli/ {
            line = $0; shape = $0
            gsub(/-?[0-9]+\.[0-9]+/, "#", shape)
            i = 0
            while (match(line, /-?[0-9]+\.[0-9]+/)) {
                v = substr(line, RSTART, RLENGTH); line = substr(line, RSTART + RLENGTH)
                key = test " " shape " [" ++i "]"; n[key]++; s[key] += v; ss[key] += v * v
            }
        }
        END {
            for (k in n) if (n[k] > 1) {
                m = s[k] / n[k]; sd = sqrt(max0((ss[k] - n[k] * m * m) / (n[k] - 1)))
                printf "%-90s n=%d mean=%.6f spread=%.3g\n", k, n[k], m, sd
            }
        }
        function max0(x) { return x > 0 ? x : 0 }' | sort
    exit 0
fi

stress=
if [ "$cpus" -gt 0 ] && command -v stress-ng >/dev/null 2>&1; then
    stress-ng --cpu "$cpus" --quiet &
    stress=$!
    trap 'kill "$stress" 2>/dev/null || true; rm -rf "$logs"' EXIT
elif [ "$cpus" -gt 0 ]; then
    echo "stress_statistical_tests.sh: no stress-ng (apt-get install stress-ng): runs without load" >&2
fi

failed=0
start=$(date +%s)
run() {
    if run_both "$logs/$1.log"; then
        status=passed
    else
        status=FAILED
        touch "$logs/$1.failed"
        grep -E '^\[  FAILED|Failure' "$logs/$1.log" >&2 || true
    fi
    worst=$(awk '$1 == "margin" && $NF > w { w = $NF } END { print w + 0 }' "$logs/$1.log")
    echo "run $1 of $runs: $status, worst margin $worst ($(($(date +%s) - start)) s)"
}
pids=()
for r in $(seq 1 "$runs"); do
    run "$r" &
    pids+=($!)
    if [ $((r % parallel)) -eq 0 ] || [ "$r" -eq "$runs" ]; then
        wait "${pids[@]}"
        pids=()
    fi
done
failed=$(find "$logs" -name '*.failed' | wc -l)
worst=$(cat "$logs"/*.log | awk '$1 == "margin" && $NF > w { w = $NF; l = $0 } END { print l }')
echo "worst margin of $runs runs: ${worst:-none}; failed runs: $failed"
# The runs must agree to the last digit: the tests draw from fixed seeds, the physics tests on
# one thread, the legacy renders through korvel_cli with each thread keeping its bands.
first=$(values "$logs/1.log" | md5sum)
for r in $(seq 2 "$runs"); do
    if [ "$(values "$logs/$r.log" | md5sum)" != "$first" ]; then
        echo "run $r printed other values than run 1:" >&2
        diff <(values "$logs/1.log") <(values "$logs/$r.log") | head -n 20 >&2 || true
        failed=$((failed + 1))
    fi
done
[ "$failed" -eq 0 ]
