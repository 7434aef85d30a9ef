#!/usr/bin/env bash
# Prints each CTest entry's wall seconds from a ctest log (test.sh keeps
# build/test/ctest-run.log) as cmake/test-seconds.txt takes them: CTest
# starts the longest first. Take the log of a run on two cores, the machine
# CI has. An entry that ran twice keeps its passing time.
#   scripts/test-seconds.sh build/test/ctest-run.log >cmake/test-seconds.txt
set -euo pipefail
log=${1:?usage: test-seconds.sh <ctest log>}
awk '
  /Test +#[0-9]+: / && / sec$/ {
    name = $0
    sub(/.*Test +#[0-9]+: /, "", name)
    sub(/ .*/, "", name)
    secs = $(NF - 1)
    if (!(name in seen) || $0 ~ / Passed +[0-9.]+ sec$/) seen[name] = secs
  }
  END { for (n in seen) printf "%.1f %s\n", seen[n], n }' "$log" | sort -k2
