#!/usr/bin/env bash
# Takes what the UI tests draw as their new reference images, on purpose:
# after a change that is meant to alter how a window looks. Runs the UI tests
# of a build (all of them, or those matching a ctest regex) with
# ZAVC_UPDATE_REFERENCES=1, which writes each screenshot that differs from
# its reference into the source tree, and then lists what changed: the
# references rewritten (with the picture of their changed pixels), the new
# ones, and the ones no test drew. Review them (`git diff --stat`, the diff
# pictures) before committing.
#
#   scripts/update-references.sh [build folder] [ctest -R regex]
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/test}
REGEX=${2:-}
SHOTS="$BUILD/ui-screenshots"
[ -d "$BUILD" ] || { echo "no build in $BUILD (build the tests first)" >&2; exit 1; }

rm -rf "$SHOTS/diff" "$SHOTS/drawn-references.txt"
source scripts/test-env.sh
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:handle_sigill=1:suppressions=$PWD/scripts/asan-suppressions.txt"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
export ZAVC_UPDATE_REFERENCES=1
# The end-to-end tests' shots are for review only: they are left out.
ctest --test-dir "$BUILD" -L ui -LE e2e ${REGEX:+-R "$REGEX"} -j"$(nproc)" --output-on-failure >"$BUILD/update-references.log" 2>&1
status=$?
zavc_env_stop
tail -3 "$BUILD/update-references.log"
[ "$status" = 0 ] || echo "some tests failed for other reasons: $BUILD/update-references.log"

changed=0
while read -r code path; do
  changed=1
  name=$(basename "$path")
  case "$code" in
    "??" | A) echo "new:     $path" ;;
    D) echo "removed: $path" ;;
    *)
      if [ -f "$SHOTS/diff/$name" ]; then
        echo "changed: $path (changed pixels: $SHOTS/diff/$name)"
      else
        echo "changed: $path (its size)"
      fi
      ;;
  esac
done < <(git status --porcelain --untracked-files=all -- '*/tests/reference/*.png')
[ "$changed" = 1 ] || echo "no reference changed"

# With no regex every test that draws one ran: a reference none drew is stale.
if [ -z "$REGEX" ] && [ -f "$SHOTS/drawn-references.txt" ]; then
  while read -r ref; do
    grep -qxF "$PWD/$ref" "$SHOTS/drawn-references.txt" || echo "drawn by no test: $ref"
  done < <(git ls-files -- '*/tests/reference/*.png')
fi
exit $status
