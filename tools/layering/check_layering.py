#!/usr/bin/env python3
"""The code's layering, read from its own imports and includes.

Fails, naming what it found, when
  - the interface's modules under web/src import each other in a circle,
  - the folders of src/ include each other in a circle (a folder is a directory with a CMakeLists.txt
    of its own, a library; a file belongs to the nearest such directory above it),
  - a folder of src/ below the commands includes a header of src/commands/.

Usage: check_layering.py <repository root>
       check_layering.py --self-test
"""

from __future__ import annotations

import os
import re
import sys
from typing import Dict, Iterable, List, Optional, Set

# What sits above the commands and may use them: the assembly of the application.
ABOVE_COMMANDS = ("app",)

TS_SPECIFIER = re.compile(
    r"""(?:\bimport\s+(?:type\s+)?(?:[\w*{}\s,$]+?\s+from\s+)?|\bexport\s+(?:type\s+)?(?:\*(?:\s+as\s+\w+)?|\{[^}]*\})\s+from\s+|\bimport\s*\(\s*)["']([^"']+)["']"""
)
TS_BLOCK_COMMENT = re.compile(r"/\*.*?\*/", re.S)
TS_LINE_COMMENT = re.compile(r"(^|[^:\"'`])//.*$", re.M)
CPP_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def ts_specifiers(source: str) -> List[str]:
    text = TS_LINE_COMMENT.sub(r"\1", TS_BLOCK_COMMENT.sub("", source))
    return [s for s in TS_SPECIFIER.findall(text) if s.startswith(".")]


def resolve_ts(from_file: str, specifier: str, files: Set[str]) -> Optional[str]:
    base = os.path.normpath(os.path.join(os.path.dirname(from_file), specifier))
    for candidate in (base, base + ".ts", base + ".tsx", base + "/index.ts", base + "/index.tsx"):
        if candidate in files:
            return candidate
    return None


def find_cycles(graph: Dict[str, Set[str]]) -> List[List[str]]:
    """One circle for each strongly connected group of more than one node (or a node on itself)."""
    index: Dict[str, int] = {}
    low: Dict[str, int] = {}
    on_stack: Set[str] = set()
    stack: List[str] = []
    groups: List[List[str]] = []
    counter = [0]

    def connect(root: str) -> None:
        # Iterative Tarjan, so a deep graph never meets the recursion limit.
        work = [(root, iter(sorted(graph.get(root, ()))))]
        index[root] = low[root] = counter[0]
        counter[0] += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1 or node in graph.get(node, ()):
                    groups.append(group)

    for node in sorted(graph):
        if node not in index:
            connect(node)
    return [circle_in(graph, set(group)) for group in groups]


def circle_in(graph: Dict[str, Set[str]], group: Set[str]) -> List[str]:
    """A shortest way back to its start, from the group's first node, inside the group."""
    start = min(group)
    previous: Dict[str, str] = {}
    frontier = [start]
    while frontier:
        following = []
        for node in frontier:
            for child in sorted(graph.get(node, ())):
                if child not in group:
                    continue
                if child == start:
                    path = [node]
                    while path[-1] != start:
                        path.append(previous[path[-1]])
                    return list(reversed(path)) + [start]
                if child not in previous:
                    previous[child] = node
                    following.append(child)
        frontier = following
    return [start, start]


def walk(root: str, suffixes: Iterable[str]) -> List[str]:
    found = []
    suffixes = tuple(suffixes)
    for directory, folders, names in os.walk(root):
        folders[:] = sorted(f for f in folders if f not in ("node_modules", "generated"))
        for name in sorted(names):
            if name.endswith(suffixes):
                found.append(os.path.relpath(os.path.join(directory, name), root))
    return found


def web_import_graph(sources: Dict[str, str]) -> Dict[str, Set[str]]:
    files = set(sources)
    graph: Dict[str, Set[str]] = {}
    for path, text in sources.items():
        targets = (resolve_ts(path, s, files) for s in ts_specifiers(text))
        graph[path] = {t for t in targets if t is not None}
    return graph


CMAKE_SOURCE = re.compile(r"\$\{CMAKE_CURRENT_SOURCE_DIR\}/([\w./-]+\.(?:cpp|cc|h|hpp))")


def built_elsewhere(cmake_lists: Dict[str, str]) -> Dict[str, str]:
    """Files a folder's CMakeLists.txt builds from inside a sub-folder: they belong to that folder."""
    owners = {}
    for path, text in cmake_lists.items():
        folder = os.path.dirname(path)
        for source in CMAKE_SOURCE.findall(text):
            owners[os.path.normpath(os.path.join(folder, source))] = folder
    return owners


def folder_of(path: str, folders: Set[str], owners: Optional[Dict[str, str]] = None) -> str:
    """The folder whose library builds the file: the one naming it, else the nearest holding it."""
    if owners and path in owners:
        return owners[path]
    directory = os.path.dirname(path)
    while directory and directory not in folders:
        directory = os.path.dirname(directory)
    return directory or "."


def cpp_include_graph(sources: Dict[str, str], folders: Set[str], owners: Optional[Dict[str, str]] = None) -> Dict[str, Set[str]]:
    """Folder to folder: every quoted include of a file under src/ that names another file there."""
    files = set(sources)
    graph: Dict[str, Set[str]] = {}
    for path, text in sources.items():
        mine = folder_of(path, folders, owners)
        edges = graph.setdefault(mine, set())
        for included in CPP_INCLUDE.findall(text):
            beside = os.path.normpath(os.path.join(os.path.dirname(path), included))
            target = included if included in files else beside if beside in files else None
            if target is not None and folder_of(target, folders) != mine:
                edges.add(folder_of(target, folders))
    return graph


def includes_into_commands(sources: Dict[str, str]) -> List[str]:
    """Each include of a header of src/commands/ by a file of a folder below the commands."""
    wrong = []
    for path, text in sorted(sources.items()):
        top = path.split("/", 1)[0]
        if top == "commands" or top in ABOVE_COMMANDS:
            continue
        for included in CPP_INCLUDE.findall(text):
            if included.startswith("commands/"):
                wrong.append(f"{path} includes {included}")
    return wrong


def read_all(root: str, paths: Iterable[str]) -> Dict[str, str]:
    texts = {}
    for path in paths:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            texts[path] = f.read()
    return texts


def check(repository: str) -> List[str]:
    web = os.path.join(repository, "web", "src")
    src = os.path.join(repository, "src")
    web_sources = read_all(web, walk(web, (".ts", ".tsx")))
    cpp_sources = read_all(src, walk(src, (".h", ".hpp", ".cpp", ".cc")))
    cmake_lists = read_all(src, walk(src, ("CMakeLists.txt",)))
    libraries = {os.path.dirname(p) for p in cmake_lists} - {""}
    owners = built_elsewhere({p: t for p, t in cmake_lists.items() if os.path.dirname(p)})
    if not web_sources or not cpp_sources:
        return [f"no sources found under {web} or {src}"]
    problems = []
    for circle in find_cycles(web_import_graph(web_sources)):
        problems.append("import circle in web/src: " + " -> ".join(circle))
    for circle in find_cycles(cpp_include_graph(cpp_sources, libraries, owners)):
        problems.append("include circle among the folders of src/: " + " -> ".join(circle))
    problems.extend("include upward into src/commands/: " + line for line in includes_into_commands(cpp_sources))
    return problems


def self_test() -> List[str]:
    """The readers and the circle search on small cases, each of which a broken check would miss."""
    failures = []

    def expect(what: str, got, wanted) -> None:
        if got != wanted:
            failures.append(f"{what}: got {got!r}, wanted {wanted!r}")

    expect("named import", ts_specifiers('import { a } from "./a";'), ["./a"])
    expect("type import over lines", ts_specifiers('import type {\n  A,\n} from "../lib/a";'), ["../lib/a"])
    expect("re-exports", ts_specifiers('export { a } from "./a";\nexport * from "./b";'), ["./a", "./b"])
    expect("lazy import", ts_specifiers('lazy(() => import("./Page"))'), ["./Page"])
    expect("package left out", ts_specifiers('import { useState } from "react";'), [])
    expect("commented out", ts_specifiers('// import { a } from "./a";\n/* import("./b") */'), [])
    files = {"pages/A.tsx", "lib/b.ts", "lib/c/index.ts"}
    expect("resolve with extension", resolve_ts("pages/P.tsx", "../lib/b", files), "lib/b.ts")
    expect("resolve an index", resolve_ts("pages/P.tsx", "../lib/c", files), "lib/c/index.ts")
    expect("resolve nothing", resolve_ts("pages/P.tsx", "./Missing", files), None)

    web = web_import_graph({"a.ts": 'import "./b";', "b.ts": 'import("./c");', "c.ts": 'import type { A } from "./a";', "d.ts": 'import "./a";'})
    expect("a circle of three", find_cycles(web), [["a.ts", "b.ts", "c.ts", "a.ts"]])
    expect("no circle", find_cycles(web_import_graph({"a.ts": 'import "./b";', "b.ts": "", "c.ts": 'import "./b";'})), [])
    expect("a file on itself", find_cycles({"a": {"a"}}), [["a", "a"]])

    cpp = cpp_include_graph({
        "core/x.h": "",
        "core/text/u.h": '#include "core/x.h"',
        "core/y.h": '#include "core/text/u.h"',
        "runtime/r.h": '#include "core/x.h"\n#include "runtime/s.h"',
        "runtime/s.h": "",
        "auth/a.cpp": '#include "runtime/r.h"',
        "runtime/t.cpp": '#include "auth/a.h"',
        "auth/a.h": "",
    }, {"core", "runtime", "auth"})
    expect("folders in a circle", find_cycles(cpp), [["auth", "runtime", "auth"]])
    expect("includes within a folder are no edge", "runtime" in cpp["runtime"], False)
    expect("a plain sub-directory belongs to its folder", sorted(cpp), ["auth", "core", "runtime"])
    owners = built_elsewhere({"commands/CMakeLists.txt": "list(APPEND s ${CMAKE_CURRENT_SOURCE_DIR}/trips/trips.cpp)"})
    expect("a file another folder builds", owners, {"commands/trips/trips.cpp": "commands"})
    expect("belongs to that folder", folder_of("commands/trips/trips.cpp", {"commands", "commands/trips"}, owners), "commands")
    expect("a library's own sub-folder", folder_of("router_invoke/call_records/r.h", {"router_invoke", "router_invoke/call_records"}), "router_invoke/call_records")
    upward = includes_into_commands({
        "router_invoke/p.h": '#include "commands/calls/records.h"',
        "commands/calls/c.cpp": '#include "commands/calls/records.h"',
        "app/builder.cpp": '#include "commands/registration.h"',
        "core/comment.h": '// #include is described here, "commands/x.h" in prose',
    })
    expect("upward includes", upward, ["router_invoke/p.h includes commands/calls/records.h"])
    return failures


def main(argv: List[str]) -> int:
    if argv[1:] == ["--self-test"]:
        problems = self_test()
    elif len(argv) == 2:
        problems = check(argv[1])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
