#!/usr/bin/env python3
"""Fails when the window controllers' function fields grow past their ceiling.

A controller reaches the model through the interfaces that already exist
(model::CallRegistry, model::SessionRegistry, area::Requests, area::Services)
or a narrow interface of its own where a device, a dialog or the clock sits
behind it. A function field that merely forwards to one of those is one more
lambda to fill and one more fake to write; this check keeps them from
coming back.

What is counted: every data member of a class or struct whose type is
std::function<...> or std::move_only_function<...>, directly or through a
`using` alias of one, declared in a non-test source (.hpp or .cpp; not
under tests/ or testing/) of apps/zavlink/src/ui or apps/zavlink/src/area.
Static members, function declarations, parameters, locals and aliases are
not fields. The fields that stay are the real seams (a device, a dialog,
the clock, a hand-off to another thread); the ceiling below is their number
and only goes down.

Run from anywhere in the checkout; prints the count per folder and exits 1
when it is above the ceiling, or prints one line and exits 0. With
`--list`, prints every counted field.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "apps" / "zavlink" / "src"
FOLDERS = [SRC / "ui", SRC / "area"]

# Lower it as fields go; never raise it.
CEILING = 67

FUNCTION = r"(?:std::)?(?:function|move_only_function)\s*<"
ALIAS = re.compile(rf"\busing\s+(\w+)\s*=\s*{FUNCTION}")
CLASS_HEAD = re.compile(r"\b(?:struct|class|union)\b(?!\s*\w*\s*;)")
ENUM_HEAD = re.compile(r"\benum\b")


def strip(text):
    """The text with comments, string and character literals blanked out
    (newlines kept, so that line numbers hold)."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else text[i:j])
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def skip_angles(text, i):
    """The index after the '>' that closes the '<' at text[i]."""
    depth = 0
    while i < len(text):
        c = text[i]
        if c == "<":
            depth += 1
        elif c == ">" and text[i - 1] != "-":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def field_name(statement, aliases):
    """The field's name when the class-scope statement declares one function
    field, else None."""
    s = statement.strip()
    s = re.sub(r"^(?:(?:public|private|protected)\s*:\s*)+", "", s)
    s = re.sub(r"^\[\[[^\]]*\]\]\s*", "", s)
    if re.match(r"(?:static|using|typedef|friend|template|virtual|explicit)\b", s):
        return None
    s = re.sub(r"^(?:(?:mutable|const|inline)\s+)+", "", s)
    m = re.match(FUNCTION, s)
    if m:
        rest = s[skip_angles(s, m.end() - 1):]
    else:
        names = "|".join(map(re.escape, sorted(aliases))) if aliases else None
        m = re.match(rf"(?:\w+::)*(?:{names})\b", s) if names else None
        if not m:
            return None
        rest = s[m.end():]
    # A name, then nothing, an initializer or a default member initializer.
    m = re.match(r"\s*(?:const\s+)?(\w+)\s*(?:$|=|\{)", rest)
    return m.group(1) if m else None


def fields(text, aliases):
    """(line, name) of every function field at class scope in the stripped text."""
    found = []
    scopes = []  # "class" or "other" per open brace
    start = 0  # where the current statement began
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "{":
            head = text[start:i]
            in_class = bool(scopes) and scopes[-1] == "class"
            if in_class and field_name(head, aliases):
                # A field with a braced initializer: skip to its ';'.
                depth, j = 0, i
                while j < n:
                    if text[j] == "{":
                        depth += 1
                    elif text[j] == "}":
                        depth -= 1
                        if depth == 0:
                            break
                    j += 1
                found.append((text.count("\n", 0, start + len(head) - len(head.lstrip())) + 1,
                              field_name(head, aliases)))
                end = text.find(";", j)
                i = start = (n if end < 0 else end) + 1
                continue
            kind = "class" if CLASS_HEAD.search(head) and not ENUM_HEAD.search(head) and "(" not in head else "other"
            scopes.append(kind)
            start = i + 1
        elif c == "}":
            if scopes:
                scopes.pop()
            start = i + 1
        elif c == ";":
            if scopes and scopes[-1] == "class":
                statement = text[start:i]
                name = field_name(statement, aliases)
                if name:
                    found.append((text.count("\n", 0, start + len(statement) - len(statement.lstrip())) + 1, name))
            start = i + 1
        elif c in "()" and scopes and scopes[-1] == "class":
            # Parentheses at class scope belong to the statement; skip them whole.
            if c == "(":
                depth, j = 0, i
                while j < n:
                    if text[j] == "(":
                        depth += 1
                    elif text[j] == ")":
                        depth -= 1
                        if depth == 0:
                            break
                    j += 1
                i = j
        elif c == ":" and scopes and scopes[-1] == "class" and re.search(
                r"\b(?:public|private|protected)\s*$", text[start:i]):
            start = i + 1
        i += 1
    return found


def sources():
    for folder in FOLDERS:
        for path in sorted(folder.rglob("*")):
            parts = path.relative_to(SRC).parts
            if path.suffix in (".cpp", ".hpp") and "tests" not in parts and "testing" not in parts:
                yield path


def main():
    texts = {path: strip(path.read_text(encoding="utf-8")) for path in sources()}
    aliases = set()
    for text in texts.values():
        aliases.update(ALIAS.findall(text))
    per_folder, listed = {}, []
    for path, text in texts.items():
        rel = path.relative_to(SRC)
        folder = "/".join(rel.parts[:2]) if rel.parts[0] == "ui" else rel.parts[0]
        for line, name in fields(text, aliases):
            per_folder[folder] = per_folder.get(folder, 0) + 1
            listed.append(f"{path.relative_to(ROOT).as_posix()}:{line}: {name}")
    total = sum(per_folder.values())
    if "--list" in sys.argv[1:]:
        print("\n".join(listed))
    if total > CEILING:
        for folder, count in sorted(per_folder.items(), key=lambda kv: (-kv[1], kv[0])):
            print(f"{count:4} {folder}")
        print(f"check-ports: {total} function fields in the controllers' ports, above the ceiling of {CEILING}; "
              "take the interface the field forwards to (CallRegistry, SessionRegistry, area::Requests, "
              "area::Services) instead")
        return 1
    print(f"check-ports: {total} function fields in the controllers' ports (ceiling {CEILING})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
