#!/usr/bin/env python3
"""Fails when an #include in apps/zavlink/src runs up or sideways.

Each folder under apps/zavlink/src is one library (src/ui/<area> is
zavlink_ui_<area>); the CMake files say which libraries each one links. A
source may include its own library's headers and those of libraries it links,
directly or through others; anything else is an include up or sideways. The
window areas link no other area, and the windowed run (src/gui) and the areas
(src/ui) link each other in neither direction. Tests may also include another
folder's test helpers (<folder>/tests/*.hpp).

A window area's tasks have an owner: the area's task group, which the run
cancels and awaits before the area's shutdown. A bare `core::spawn(` in an
area's sources (tests aside) is an offence too.

The call hubs and the sound they open are the program's, made by its start
and handed down: a process-wide `shared_state(`, `calls::provider(` (or a
bare `provider()` in the call libraries) or a test source set or read
behind the run's back (`set_test_source(`, `install_test_source(`,
`test_source(`) anywhere in apps/zavlink, libs/calls or libs/session_calls
is an offence.

A window area's namespace (zavc::ui::<name>) never takes the name of one of
zavc's own (zavc::<name>, a library's): inside zavc::ui the area's would hide
the library's, and what compiles would hang on the order of the includes.

Run from anywhere in the checkout; prints every offence and exits 1, or
prints one line and exits 0.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
APP = ROOT / "apps" / "zavlink"
SRC = APP / "src"

CALL = re.compile(r"(add_library|target_link_libraries|zavlink_ui_area)\s*\(([^)]*)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
BARE_SPAWN = re.compile(r"\bcore::spawn\(")
NAMESPACE = re.compile(r"^\s*namespace\s+zavc::([A-Za-z_]\w*)(?:::([A-Za-z_]\w*))?", re.M)
SHARED_STATE = re.compile(r"^(?!\s*//).*\bshared_state\(", re.M)
HIDDEN_SOUND = re.compile(r"^(?!\s*//).*?\b(calls::provider|(?:set_|install_)?test_source)\(", re.M)
BARE_PROVIDER = re.compile(r"^(?!\s*//).*?(?<![\w.>:])(provider)\(\)", re.M)


def cmake_graph():
    """Library name -> the zavlink_* libraries it links."""
    links = {}
    for path in sorted(APP.rglob("*.cmake")) + [APP / "CMakeLists.txt"]:
        text = re.sub(r"#[^\n]*", "", path.read_text(encoding="utf-8"))
        for kind, body in CALL.findall(text):
            words = body.split()
            if not words or words[0].startswith("${"):
                continue
            if kind == "zavlink_ui_area":
                name = "zavlink_ui_" + words[0]
                libs = words[words.index("LIBS") + 1:] if "LIBS" in words else []
            else:
                name = words[0]
                libs = [w for w in words[1:] if w not in ("PUBLIC", "PRIVATE", "INTERFACE", "STATIC")]
            if not name.startswith("zavlink_"):
                continue
            entry = links.setdefault(name, set())
            if kind != "add_library":
                entry.update(l for l in libs if l.startswith("zavlink_"))
            if "${_areas}" in libs:
                entry.add("*areas*")
    areas = {n for n in links if n.startswith("zavlink_ui_")}
    for name, deps in links.items():
        if "*areas*" in deps:
            deps.discard("*areas*")
            deps.update(areas)
    return links


def closure(links, name):
    seen, todo = set(), [name]
    while todo:
        for dep in links.get(todo.pop(), ()):
            if dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def library_of(rel):
    """The library of a path relative to src, or None when it is no folder of ours."""
    parts = pathlib.PurePosixPath(rel).parts
    if len(parts) < 2 or not (SRC / parts[0]).is_dir():
        return None
    if parts[0] == "ui":
        return "zavlink_ui_" + parts[1] if len(parts) > 2 else None
    return "zavlink_" + parts[0]


def namespace_clashes():
    """Area namespaces named like a top-level zavc namespace, where declared."""
    top, areas = set(), {}
    for group in ("libs", "apps", "tools"):
        for path in sorted((ROOT / group).rglob("*")):
            if path.suffix not in (".cpp", ".hpp") or "build" in path.relative_to(ROOT).parts:
                continue
            for first, second in NAMESPACE.findall(path.read_text(encoding="utf-8")):
                top.add(first)
                # zavc::ui::test holds test helpers only, beside zavc::test.
                if first == "ui" and second and second != "test":
                    areas.setdefault(second, path.relative_to(ROOT).as_posix())
    return [f"{where}: the area namespace zavc::ui::{name} hides zavc::{name} inside zavc::ui; name it {name}_ui"
            for name, where in sorted(areas.items()) if name in top]


def main():
    links = cmake_graph()
    problems = []
    for name, deps in sorted(links.items()):
        if name.startswith("zavlink_ui_"):
            bad = sorted(d for d in deps if d.startswith("zavlink_ui_") or d in ("zavlink_gui", "zavlink_app"))
            problems += [f"{name} links {d}: an area links no other area, nor the run" for d in bad]
        if name == "zavlink_gui":
            problems += [f"zavlink_gui links {d}: the run knows no area" for d in sorted(deps) if d.startswith("zavlink_ui_")]
        if name != "zavlink_app" and "zavlink_app" in deps:
            problems.append(f"{name} links zavlink_app: only the executable does")

    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".cpp", ".hpp"):
            continue
        rel = path.relative_to(SRC).as_posix()
        own = library_of(rel)
        if own is None:
            continue
        if own not in links:
            problems.append(f"{rel}: its folder has no library {own} in apps/zavlink")
            continue
        reach = closure(links, own) | {own}
        is_test = "/tests/" in rel
        text = path.read_text(encoding="utf-8")
        if rel.startswith("ui/") and not is_test:
            for m in BARE_SPAWN.finditer(text):
                line = text.count("\n", 0, m.start()) + 1
                problems.append(f"{rel}:{line}: a bare core::spawn( has no owner; spawn into the area's task group")
        for inc in INCLUDE.findall(text):
            target = library_of(inc)
            if target is None or target in reach:
                continue
            if is_test and "/tests/" in inc:
                continue
            problems.append(f"{rel}: #include \"{inc}\" runs up or sideways ({own} does not link {target})")

    call_libs = [ROOT / "libs" / "calls", ROOT / "libs" / "session_calls"]
    call_paths = {p for lib in call_libs for p in lib.rglob("*")}
    for path in sorted(APP.rglob("*")) + sorted(call_paths):
        if path.suffix not in (".cpp", ".hpp"):
            continue
        text = path.read_text(encoding="utf-8")
        rel = path.relative_to(ROOT).as_posix()
        for m in SHARED_STATE.finditer(text):
            line = text.count("\n", 0, m.start()) + 1
            problems.append(f"{rel}:{line}: shared_state( is a process-wide hub; take the hub the run hands in")
        hidden = list(HIDDEN_SOUND.finditer(text))
        if path in call_paths:
            hidden += BARE_PROVIDER.finditer(text)
        for m in hidden:
            line = text.count("\n", 0, m.start()) + 1
            problems.append(f"{rel}:{line}: {m.group(1)}( is process-wide sound; take the run's calls::AudioProvider")

    problems += namespace_clashes()

    if problems:
        print("\n".join(problems))
        print(f"check-includes: {len(problems)} include(s), link(s) or task(s) against the layering of apps/zavlink")
        return 1
    print(f"check-includes: {len(links)} libraries of apps/zavlink, every include runs down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
