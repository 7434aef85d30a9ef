#!/usr/bin/env python3
"""Fails when the program's C++ compares a state with a number.

A state, phase, kind, status, mode, tab, code or side (`call_state`,
`card_.phase`, `row.kind`, `kind.mode`, `selected_tab()`) is an enum compared
by its names: `card_.phase == 1` says nothing to the reader and silently
breaks when the enum moves. A switch is the same comparison: `case 2:`
names nothing, so a value is switched on as its enum. Every non-test source
of apps/ is read; comments are skipped.

Run from anywhere in the checkout; prints every offence and exits 1, or
prints one line and exits 0.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "apps"

NAME = r"\b\w*(?:state|phase|kind|status|mode|tab|code|side)(?:\(\))?"
NUMBER = r"-?\d"
COMPARED = re.compile(rf"{NAME}\s*(?:==|!=)\s*{NUMBER}|(?<![\w.]){NUMBER}\d*\s*(?:==|!=)\s*{NAME}", re.I)
# `case 3:`, `case -1:`, `case 0x10:`; a character (`case 'a':`) names itself.
CASE_NUMBER = re.compile(r"\bcase\s+[-+]?\s*\d")


def main():
    problems = []
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".cpp", ".hpp") or "tests" in path.relative_to(SRC).parts:
            continue
        for n, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            code = line.split("//")[0]
            if COMPARED.search(code) or CASE_NUMBER.search(code):
                problems.append(f"{path.relative_to(ROOT).as_posix()}:{n}: {line.strip()}")
    if problems:
        print("\n".join(problems))
        print(f"check-states: {len(problems)} state(s) compared or switched on as a number; use the enum's names")
        return 1
    print("check-states: every state in apps/ is compared by name")
    return 0


if __name__ == "__main__":
    sys.exit(main())
