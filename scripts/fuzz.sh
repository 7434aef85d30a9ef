#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short, fixed time.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${ZAVC_FUZZ_SECONDS:-10}
BUILD=build/fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAVC_FUZZ=ON >/dev/null
targets=$(tr '\n' ' ' < "$BUILD/fuzz-targets.txt")
# Only the fuzz targets and what they link: clang never builds the rest.
cmake --build "$BUILD" -j"$(nproc)" --target $targets
status=0
while read -r target; do
  [ -n "$target" ] || continue
  exe=$(find "$BUILD" -type f -name "$target" -perm -u+x | head -1)
  corpus="$BUILD/corpus/$target"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/$target"
  [ -d "$seeds" ] || seeds=""
  echo "fuzz: $target (${SECONDS_EACH}s)"
  if ! "$exe" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" $seeds \
      >"$BUILD/$target.log" 2>&1; then
    echo "fuzz: $target FAILED"; tail -40 "$BUILD/$target.log"; status=1
  fi
done < "$BUILD/fuzz-targets.txt"
exit $status
