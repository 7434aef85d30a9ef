#!/usr/bin/env bash
# Lints every QML file kept in git with qmllint against the types the build
# made (the module's qmldir and qmltypes, and its resource lists, which map
# the flat module onto the area folders): any finding fails, unqualified
# access and missing properties included. Needs a build: the C++ types exist
# only as its qmltypes. Usage: scripts/check-qml.sh [build dir, default build/test]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
bin=/usr/lib/qt6/bin
if [ ! -x "$bin/qmllint" ]; then
  echo "check-qml: qmllint is missing (scripts/install-deps.sh installs qt6-declarative-dev-tools)" >&2
  exit 1
fi
module="$build/libs/ui/qml"
if [ ! -f "$module/Zavlink/Ui/zavc_ui.qmltypes" ]; then
  echo "check-qml: $module/Zavlink/Ui has no qmltypes: build $build first" >&2
  exit 1
fi
args=(--bare -I "$module" -I "$("$bin/qtpaths6" --query QT_INSTALL_QML)"
  --unqualified warning --property warning --type warning --import warning --required warning)
for qrc in "$build"/libs/ui/.rcc/qmake_Zavlink_Ui.qrc "$build"/libs/ui/.rcc/zavc_ui_raw_qml_*.qrc; do
  args+=(--resource "$qrc")
done
mapfile -t files < <(git ls-files '*.qml')
# A state, status, tab, kind or mode is compared by its enum's name
# (`UiStates.ChatTab.Files`, `ShareStatus.Paused`), never by its number: the
# number says nothing to the reader and silently breaks when the enum moves.
name='[A-Za-z0-9_]*([Ss]tate|[Ss]tatus|[Tt]ab|[Kk]ind|[Mm]ode)'
op='(===?|!==?|<=?|>=?)'
numeric_states="(^|[^A-Za-z0-9_])$name[[:space:]]*$op[[:space:]]*-?[0-9]|[^A-Za-z0-9_.][0-9]+[[:space:]]*$op[[:space:]]*[A-Za-z0-9_.]*([Ss]tate|[Ss]tatus|[Tt]ab|[Kk]ind|[Mm]ode)([^A-Za-z0-9_]|$)"
if grep -nE "$numeric_states" "${files[@]}"; then
  echo "check-qml: a state, status, tab, kind or mode is compared with a number above; compare with its enum's name" >&2
  exit 1
fi
# Any other name compared with a number must be a quantity (a count, a
# size, an index, seconds, a level…): a number for a state hides under any
# name (`open_menu === 3`); such states are enums too.
if ! python3 - "${files[@]}" <<'PY'
import re, sys
quantities = {"count", "length", "width", "height", "index", "seconds", "level", "progress", "size", "total",
              "number", "delta", "button", "x", "y", "modeldata", "position", "radius", "scale", "value", "zoom",
              "opacity", "ms", "depth", "rows", "columns", "fps", "rate", "tick", "unread", "limit", "percent"}
name = r"([A-Za-z_][A-Za-z0-9_.]*)"
left = re.compile(name + r"(?:\(\))?\s*(?:===|!==|==|!=)\s*-?[0-9]")
right = re.compile(r"(?<![A-Za-z0-9_.])-?[0-9]+\s*(?:===|!==|==|!=)\s*" + name)
bad = 0
for path in sys.argv[1:]:
    for n, line in enumerate(open(path, encoding="utf-8"), 1):
        code = line.split("//")[0]
        for m in list(left.finditer(code)) + list(right.finditer(code)):
            last = m.group(1).split(".")[-1]
            words = re.findall(r"[A-Z]?[a-z0-9]+|[A-Z]+(?![a-z])", last.replace("_", " "))
            if last.lower() not in quantities and (not words or words[-1].lower() not in quantities):
                print(f"{path}:{n}:{line.rstrip()}")
                bad += 1
sys.exit(1 if bad else 0)
PY
then
  echo "check-qml: a name that is no quantity is compared with a number above; give the state an enum and compare names" >&2
  exit 1
fi
# Every colour value lives in Theme.qml; a view reads Theme's entries.
if printf '%s\n' "${files[@]}" | grep -v 'common/Theme\.qml$' | xargs grep -nE '"#[0-9A-Fa-f]{3,8}"|Qt\.rgba\('; then
  echo "check-qml: a colour is written out above; use a Theme entry" >&2
  exit 1
fi
# Drawings are path strings of the Icons set, one place to change an icon.
if printf '%s\n' "${files[@]}" | grep -v 'common/Icons\.qml$' | xargs grep -nE '"[Mm] ?-?[0-9.]|<svg'; then
  echo "check-qml: a drawing's path is written out above; add it to Icons.qml and use Icons.<name>" >&2
  exit 1
fi
if ! "$bin/qmllint" "${args[@]}" "${files[@]}" >/tmp/zavc-qmllint.$$ 2>&1; then
  cat /tmp/zavc-qmllint.$$
  echo "check-qml: $(grep -c '^Warning' /tmp/zavc-qmllint.$$) findings in the QML" >&2
  rm -f /tmp/zavc-qmllint.$$
  exit 1
fi
rm -f /tmp/zavc-qmllint.$$
echo "check-qml: every QML file passes qmllint (${#files[@]} files)"
