#!/usr/bin/env bash
# Fails when a C++ file kept in git does not follow .clang-format, or a QML
# file is not as qmlformat writes it. With `--fix`, formats those files in
# place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$fmt" ]; then
  echo "check-format: clang-format-14 is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
qmlformat=/usr/lib/qt6/bin/qmlformat
if [ ! -x "$qmlformat" ]; then
  echo "check-format: qmlformat is missing (scripts/install-deps.sh installs qt6-declarative-dev-tools)" >&2
  exit 1
fi

# One QML file as qmlformat writes it, on standard output. qmlformat 6.4
# drops the value of `pragma ComponentBehavior: Bound`; the file's own pragma
# line is put back, the rest is qmlformat's.
format_qml() {
  local pragma
  pragma=$(grep -m1 '^pragma ComponentBehavior:' "$1" || true)
  "$qmlformat" "$1" 2>/dev/null | if [ -n "$pragma" ]; then
    sed "s/^pragma ComponentBehavior\$/$pragma/"
  else
    cat
  fi
}
export -f format_qml
export qmlformat

# Prints the name of a QML file that differs from its formatted text; with
# `fix`, writes the formatted text instead.
check_qml() {
  local mode=$1 f=$2 out
  out=$(format_qml "$f") || { echo "qmlformat failed: $f"; return 0; }
  if [ "$out" != "$(cat "$f")" ]; then
    if [ "$mode" = fix ]; then printf '%s\n' "$out" >"$f"; else echo "not formatted: $f"; fi
  fi
}
export -f check_qml

if [ "${1:-}" = --fix ]; then
  git ls-files -z '*.cpp' '*.hpp' '*.h' | xargs -0 -r -n 40 -P "$(nproc)" "$fmt" -i
  git ls-files -z '*.qml' | xargs -0 -r -n 1 -P "$(nproc)" bash -c 'check_qml fix "$0"'
  exit 0
fi
status=0
if ! git ls-files -z '*.cpp' '*.hpp' '*.h' | xargs -0 -r -n 40 -P "$(nproc)" "$fmt" --dry-run -Werror \
    2>/tmp/zavc-format.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/zavc-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /' | head -50
  status=1
fi
rm -f /tmp/zavc-format.$$
qml=$(git ls-files -z '*.qml' | xargs -0 -r -n 1 -P "$(nproc)" bash -c 'check_qml check "$0"' | sort)
if [ -n "$qml" ]; then
  echo "$qml"
  status=1
fi
if [ $status -ne 0 ]; then
  echo "check-format: run scripts/check-format.sh --fix and commit the result" >&2
  exit 1
fi
echo "check-format: every C++ file follows .clang-format, every QML file is as qmlformat writes it"
