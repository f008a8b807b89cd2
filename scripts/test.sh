#!/usr/bin/env bash
# Builds Korvel with its tests and runs them; then builds the test programs again with
# AddressSanitizer and UndefinedBehaviorSanitizer into ./build-asan and runs them there, then
# with ThreadSanitizer into ./build-tsan (KORVEL_TSAN=0 leaves that step out); last, with clang,
# builds the fuzz targets and runs each over its seeds for a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KORVEL_JOBS:-$(nproc)}

# Once a tree's suites have passed, its object files go (its programs stay, and
# ccache makes the next build quick): three instrumented trees beside the normal one have filled
# a build machine's disk. A tree whose tests fail is left whole for the failure to be looked at.
drop_objects() {
    find "$1" -name '*.o' -type f -delete
}
# Each step's start, with the time since the run began, so that a slow step shows in the log.
stage() { echo "test.sh: $1 from $((SECONDS / 60)) min $((SECONDS % 60)) s" >&2; }

# install_deps.sh (through build.sh) adds what the ThreadSanitizer step needs when it is on.
export KORVEL_TSAN=${KORVEL_TSAN:-1}

# Tests write only into temporary folders: one that changes the source tree (a file written
# beside a test scene, say) fails the run, also when the test itself passed. So does one that
# writes into the folder it starts in: ctest starts each test in its working folder in the build
# tree, which git does not see, so those folders are checked apart (run by hand from the top of
# the tree, such a test would leave its file there).
tree_state() { git status --porcelain --untracked-files=all 2>/dev/null || true; }
tree_before=$(tree_state)
# The working folders of the tests of build tree $1, one a line.
test_folders() {
    ctest --test-dir "$1" --show-only=json-v1 | python3 -c '
import json, sys
folders = set()
for test in json.load(sys.stdin)["tests"]:
    for p in test.get("properties", []):
        if p["name"] == "WORKING_DIRECTORY":
            folders.add(p["value"])
print("\n".join(sorted(folders)))'
}
# Marks the start of build tree $1's tests.
mark_tests() { touch "$1/.test_start"; }
# $1: the step's name; $2: its build tree.
check_tree() {
    local now written="" folders=()
    now=$(tree_state)
    if [ "$now" != "$tree_before" ]; then
        echo "test.sh: the $1 tests changed the source tree:" >&2
        diff <(printf '%s\n' "$tree_before") <(printf '%s\n' "$now") >&2 || true
        exit 1
    fi
    mapfile -t folders < <(test_folders "$2")
    if [ ${#folders[@]} -gt 0 ]; then
        written=$(find "${folders[@]}" -mindepth 1 -maxdepth 1 -newer "$2/.test_start" \
            ! -name .test_start ! -name Testing)
    fi
    if [ -n "$written" ]; then
        echo "test.sh: the $1 tests wrote into the folder they started in:" >&2
        printf '%s\n' "$written" >&2
        exit 1
    fi
}

stage "plain build"
bash scripts/build.sh -DKORVEL_BUILD_TESTS=ON -DKORVEL_BUILD_BENCH=ON
stage "plain tests"
mark_tests "${KORVEL_BUILD_DIR:-build}"
ctest --test-dir "${KORVEL_BUILD_DIR:-build}" --output-on-failure -j"$jobs"
check_tree plain "${KORVEL_BUILD_DIR:-build}"
drop_objects "${KORVEL_BUILD_DIR:-build}"

# Memory errors, leaks and undefined behaviour each fail the test that causes them.
asan_dir=build-asan
cmake -S . -B "$asan_dir" -G Ninja -DKORVEL_BUILD_TESTS=ON -DKORVEL_BUILD_BENCH=OFF \
    -DKORVEL_SANITIZE=address,undefined >/dev/null
stage "AddressSanitizer build"
cmake --build "$asan_dir" -j"$jobs" --target korvel_sdk_tests korvel_core_tests korvel_cli_tests korvel_rara_host_tests \
        korvel_rara_tests korvel_gui_tests
stage "AddressSanitizer tests"
mark_tests "$asan_dir"
ASAN_OPTIONS=detect_leaks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$asan_dir" --output-on-failure -j"$jobs" -E '_NOT_BUILT'
check_tree AddressSanitizer "$asan_dir"
drop_objects "$asan_dir"

# Data races and lock-order inversions fail the test that shows them (the runtime's exit code);
# the suppressions name only the uninstrumented dependency libraries' own pools and locks.
# oneTBB is built with the tool too (once per installed version, from Debian's source package),
# so that its task hand-offs are seen: the programs load it in place of the system's libtbb.
# The engine, the solvers, the command line, the stand-in host and the plug-in module's unload
# tests (the module loaded by a program of the host layer alone, ended while its IPR renders)
# run here; the window's suite, whose own threads are Qt's (uninstrumented), and the plug-in's
# own suite run in the other two builds only: building and running those here cost a tenth of
# the whole run (docs/testing.md).
if [ "$KORVEL_TSAN" = 1 ]; then
    tsan_dir=build-tsan
    stage "ThreadSanitizer oneTBB build"
    KORVEL_JOBS=$jobs bash scripts/tsan_onetbb.sh "$tsan_dir/onetbb"
    cmake -S . -B "$tsan_dir" -G Ninja -DKORVEL_BUILD_TESTS=ON -DKORVEL_BUILD_BENCH=OFF \
        -DKORVEL_SANITIZE=thread -DKORVEL_TSAN_TBB_DIR="$PWD/$tsan_dir/onetbb/lib" >/dev/null
    stage "ThreadSanitizer build"
    cmake --build "$tsan_dir" -j"$jobs" --target korvel_sdk_tests korvel_core_tests korvel_cli_tests \
        korvel_rara_host_tests korvel_rara_unload_tests
    for program in korvel_sdk_tests korvel_core_tests korvel_cli_tests korvel_cli korvel_rara_unload_tests; do
        # grep reads the whole list: with -q it could stop early, ldd then dies of SIGPIPE and
        # pipefail fails the check although the library is there.
        if ! ldd "$tsan_dir/bin/$program" | grep " => $PWD/$tsan_dir/onetbb/lib/libtbb.so.12 " >/dev/null; then
            echo "test.sh: $tsan_dir/bin/$program does not load the instrumented libtbb" >&2
            exit 1
        fi
    done
    stage "ThreadSanitizer tests"
    mark_tests "$tsan_dir"
    TSAN_OPTIONS="suppressions=$PWD/tests/tsan_suppressions.txt:second_deadlock_stack=1:history_size=4" \
        ctest --test-dir "$tsan_dir" --output-on-failure -j"$jobs" -E '_NOT_BUILT'
    check_tree ThreadSanitizer "$tsan_dir"
    drop_objects "$tsan_dir"
fi

# The fuzz targets are built whenever clang with libFuzzer is installed, so that they cannot rot
# unseen, in their own instrumented build in ./build-fuzz (ccache keeps a repeat quick). Then
# every target of korvel_fuzz_targets runs over its seed folder fuzz/corpus/<target>/ and five
# seconds more: one that cannot start, or that fails on an input, fails the test run.
fuzz_probe=$(mktemp -d)
trap 'rm -rf "$fuzz_probe"' EXIT
if command -v clang++ >/dev/null 2>&1 &&
    echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
        clang++ -x c++ -fsanitize=fuzzer - -o "$fuzz_probe/probe" >/dev/null 2>&1; then
    stage "fuzz build"
    cmake --preset fuzz >/dev/null
    cmake --build build-fuzz -j"$jobs" --target korvel_fuzz_targets
    if [ ! -s build-fuzz/fuzz_targets.txt ]; then
        echo "test.sh: build-fuzz/fuzz_targets.txt lists no fuzz targets" >&2
        exit 1
    fi
    # New inputs go to a scratch folder (the first one named), never into the seeds; an input
    # that fails is kept in build-fuzz/artifacts/. Four at a time: each may take up to
    # libFuzzer's 2 GB memory limit; an input slower than 60 s fails.
    mkdir -p build-fuzz/artifacts
    fuzz_short_run() {
        local target=$1 log=$fuzz_probe/$1.log
        if [ ! -d "fuzz/corpus/$target" ]; then
            echo "test.sh: fuzz target $target has no seed folder fuzz/corpus/$target/" >&2
            return 1
        fi
        mkdir -p "$fuzz_probe/$target"
        if ! "build-fuzz/bin/$target" "$fuzz_probe/$target" "fuzz/corpus/$target" \
            -max_total_time=5 -timeout=60 -artifact_prefix="build-fuzz/artifacts/$target-" \
            >"$log" 2>&1; then
            echo "test.sh: fuzz target $target failed; the end of its output:" >&2
            tail -n 30 "$log" >&2
            return 1
        fi
        grep -h 'DONE' "$log" | sed "s/^/$target: /" || true
    }
    export -f fuzz_short_run
    export fuzz_probe
    stage "fuzz runs"
    xargs -P 4 -I{} bash -c 'fuzz_short_run "$1"' _ {} <build-fuzz/fuzz_targets.txt
fi
stage "end"
