#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short, fixed time.
# `fuzz.sh build` only builds, `fuzz.sh run` only runs; with no argument, both.
# The runs go side by side, one per CPU. A target's time is CPU seconds
# (ZAVC_FUZZ_SECONDS), not wall seconds: test.sh runs them beside the tests
# at the lowest priority, on the CPU the tests leave idle, and each target
# still gets all of its time however busy the machine is.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${ZAVC_FUZZ_SECONDS:-10}
BUILD=build/fuzz
what=${1:-all}

if [ "$what" != run ]; then
  # ZAVC_FUZZ_OPT (default -O0): this build compiles most libraries once more
  # with clang, and -O0 takes about 40 % less CPU than -O1; the short runs in
  # test.sh lose a little speed per input. Longer fuzzing sessions set -O1.
  # Unity batches as in test.sh's build (cmake/ZavcUnity.cmake).
  opt=${ZAVC_FUZZ_OPT:--O0}
  configure() {
    CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAVC_FUZZ=ON -DZAVC_UNITY=ON \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$opt -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$opt -g1 -DNDEBUG" "$@" >/dev/null
  }
  configure -DZAVC_FUZZ_PRUNE=ON
  targets=$(tr '\n' ' ' < "$BUILD/fuzz-targets.txt")
  # Only the fuzz targets and what they link: clang never builds the rest.
  # The build skips library sources no target linked (fuzz/CMakeLists.txt);
  # when that list is stale, a link fails and everything is built once more.
  if ! cmake --build "$BUILD" -j"$(nproc)" --target $targets; then
    echo "fuzz: build with skipped sources failed; building every library source (update fuzz/CMakeLists.txt)"
    configure -DZAVC_FUZZ_PRUNE=OFF
    cmake --build "$BUILD" -j"$(nproc)" --target $targets
  fi
fi
[ "$what" != build ] || exit 0

run_one() {
  local target=$1 exe corpus seeds
  exe=$(find "$BUILD" -type f -name "$target" -perm -u+x | head -1)
  corpus="$BUILD/corpus/$target"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/$target"
  [ -d "$seeds" ] || seeds=""
  # The kernel stops the target with SIGXCPU when its CPU time is spent
  # (libFuzzer has no such limit of its own), SIGKILL a little later should
  # that signal be caught. -max_total_time only keeps a target that never
  # gets the CPU from running for ever. The corpus is written as inputs are
  # found, so stopping it loses none.
  # (The outer 2>/dev/null: the shell's own line about the signal.)
  local code=0
  {
    (
      ulimit -c 0
      ulimit -S -t "$SECONDS_EACH"
      ulimit -H -t $((SECONDS_EACH + 30))
      exec "$exe" -max_total_time=$((SECONDS_EACH * 100)) -rss_limit_mb=2048 -print_final_stats=0 "$corpus" $seeds
    ) >"$BUILD/$target.log" 2>&1
  } 2>/dev/null || code=$?
  # 152: SIGXCPU, the time is spent.
  if [ "$code" = 152 ]; then
    echo "fuzz: $target (${SECONDS_EACH} CPU-s) ok"
  elif [ "$code" = 0 ]; then
    echo "fuzz: $target ok, but stopped by its wall-time limit before its ${SECONDS_EACH} CPU-s"
  else
    echo "fuzz: $target FAILED (exit $code)"; tail -40 "$BUILD/$target.log"; return 1
  fi
}
export -f run_one
export BUILD SECONDS_EACH
grep -v '^$' "$BUILD/fuzz-targets.txt" | xargs -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ {}
