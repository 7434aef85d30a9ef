#!/usr/bin/env bash
# Installs dependencies, builds with AddressSanitizer and UBSan, and runs every
# test under a private X display and sound server, then the fuzz targets.
# Ends with the time of each stage (wall and CPU), so every run shows where
# its time goes.
set -uo pipefail
cd "$(dirname "$0")"
source scripts/stages.sh

# The disk the run starts with: a full disk fails a link with no other sign.
mkdir -p build
stage_disk_report start
# The table of stages ends every run, also one that stops early.
trap 'stages_report' EXIT

stage_begin install
./scripts/install-deps.sh || exit 1
stage_end

# The format checks run beside the configure, which keeps one CPU busy; a
# finding still stops the run before the build.
(./scripts/check-format.sh && ./scripts/check-includes.py && ./scripts/check-ports.py && ./scripts/check-states.py) >build/format.log 2>&1 &
format_pid=$!

BUILD=build/test
# A compile of this build takes up to about 1.5 GB at its peak: where memory
# is short for one compile per CPU, fewer run at once.
JOBS=$(awk -v n="$(nproc)" '/^MemAvailable:/ { j = int($2 / 1500000); if (j < 1) j = 1; print (j < n ? j : n) }' /proc/meminfo)
ccache --zero-stats >/dev/null 2>&1 || true
# -O0 -g1: the compile is most of this run's CPU, and -O0 takes about 40 %
# less of it than -O1 with the sanitizers on; the tests take a few CPU-minutes
# more. Line tables are all the sanitizers' reports need. ZAVC_UNITY compiles
# each target's sources in batches of sixteen: a third less CPU for a full build.
stage_begin configure
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAVC_SANITIZE=ON -DZAVC_UNITY=ON -DZAVC_UPDATE_KEY=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O0 -g1 -DNDEBUG" || exit 1
stage_end
stage_begin format
format_ok=1
wait "$format_pid" || format_ok=0
cat build/format.log
[ "$format_ok" = 1 ] || exit 1
stage_end
stage_begin build
cmake --build "$BUILD" -j"$JOBS" || exit 1
stage_end

source scripts/test-env.sh
trap 'zavc_env_stop; stages_report' EXIT

# handle_sigill: a failed UBSan check traps (CMakeLists.txt says why), and
# AddressSanitizer then prints its stack.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:handle_sigill=1:suppressions=$PWD/scripts/asan-suppressions.txt"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software

# The fuzz build and then the fuzz run go beside the tests at the lowest
# priority: the tests wait on processes, windows and the network for much of
# their time, and the fuzzers take that idle CPU instead of a stage of their
# own. SCHED_IDLE (nice 19 where chrt is missing) gets next to nothing while
# the tests keep every CPU busy; a fuzz target's time is CPU seconds, so it
# still gets all of it. The "fuzz" stage below is the wait for what is left
# after the tests.
idle() {
  if chrt -i 0 true 2>/dev/null; then chrt -i 0 "$@"; else nice -n 19 "$@"; fi
}
fuzz_pid=""
if [ "${ZAVC_SKIP_FUZZ:-0}" != "1" ]; then
  (
    if ! idle ./scripts/fuzz.sh build >build/fuzz-build.log 2>&1; then
      echo "fuzz: the build failed (build/fuzz-build.log)" >build/fuzz-run.log
      exit 1
    fi
    idle ./scripts/fuzz.sh run >build/fuzz-run.log 2>&1
  ) &
  fuzz_pid=$!
fi
# The QML linter reads the C++ types from the build's qmltypes, so it needs
# the build; it runs beside the tests the same way.
nice -n 19 ./scripts/check-qml.sh "$BUILD" >build/qml-lint.log 2>&1 &
qml_pid=$!

# Half of the tests' time is spent waiting (for a program to start, a
# window, the network): two tests more than CPUs keep the CPUs busy on a
# small machine. Each sanitizer test takes up to about a gigabyte.
TEST_JOBS=$(awk -v n="$(nproc)" '/^MemAvailable:/ { j = int($2 / 1000000); if (j < 1) j = 1; print (j < n + 2 ? j : n + 2) }' /proc/meminfo)

# A test that fails is run once more, so that one bad moment of the machine
# does not make the whole run red; a real fault fails twice. Every case that
# needed its rerun is listed in the report at the end all the same.
stage_begin tests
ctest --test-dir "$BUILD" --output-on-failure -j"$TEST_JOBS" --timeout 300 --repeat until-pass:2 2>&1 |
  tee "$BUILD/ctest-run.log"
status=${PIPESTATUS[0]}
stage_reruns_from "$BUILD/ctest-run.log"
stage_end

stage_begin "qml lint"
wait "$qml_pid" || status=1
cat build/qml-lint.log
stage_end

if [ -n "$fuzz_pid" ]; then
  stage_begin fuzz
  wait "$fuzz_pid" || status=1
  cat build/fuzz-build.log build/fuzz-run.log
  stage_end
fi
exit $status
