#!/usr/bin/env bash
# Fails when a C++ file kept in git does not follow .clang-format. With
# `--fix`, formats those files in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$fmt" ]; then
  echo "check-format: clang-format-14 is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
if [ "${1:-}" = --fix ]; then
  git ls-files -z '*.cpp' '*.hpp' '*.h' | xargs -0 -r -n 40 -P "$(nproc)" "$fmt" -i
  exit 0
fi
if ! git ls-files -z '*.cpp' '*.hpp' '*.h' | xargs -0 -r -n 40 -P "$(nproc)" "$fmt" --dry-run -Werror \
    2>/tmp/zavc-format.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/zavc-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /' | head -50
  echo "check-format: run scripts/check-format.sh --fix and commit the result" >&2
  rm -f /tmp/zavc-format.$$
  exit 1
fi
rm -f /tmp/zavc-format.$$
echo "check-format: every C++ file follows .clang-format"
