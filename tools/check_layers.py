#!/usr/bin/env python3
"""The house's layer order, checked at the link and in the includes.

Each folder's library may use only the libraries below it. Read from the built
libraries' symbol tables (nm), a library that refers to a symbol defined only in a
higher library is an upward call; read from the sources, a file that includes a
header of a higher folder is an upward include. Either fails the check.

  check_layers.py BUILD_DIR            the libraries of a build tree and the sources
  check_layers.py --archives NAME=LIB.a ...   only those archives, lowest first
  check_layers.py --source DIR         only the includes of a source tree
  check_layers.py --list               the order, lowest first

Where a lower folder must reach up, it calls through a table the higher one fills
at start-up (the service tables), never directly.
"""

import argparse
import os
import re
import subprocess
import sys

# The rooms, lowest first: (library, folder). A folder's subfolders belong to its
# library unless they are a room of their own. A folder without a linked library (the
# renderer module, loaded at run time) has None and keeps its place for includes.
LAYERS = [
    ("zentora_korvath", "platform/korvath"),
    (None, "platform/glimra"),
    ("zentora_tavo", "platform/tavo"),
    ("zentora_win", "platform/win"),
    ("zentora_win_display", "platform/win/display"),
    ("zentora_core", "core"),
    ("zentora_script", "script"),
    ("zentora_model", "model"),
    ("zentora_curves", "curves"),
    ("zentora_surfaces", "surfaces"),
    ("zentora_plugin", "render/plugin"),
    ("zentora_render", "render"),
    ("zentora_anim", "anim"),
    ("zentora_interchange", "interchange"),
    ("zentora_netrender", "netrender"),
    ("zentora_app", "app"),
    ("zentora_ui", "ui"),
    ("zentora_netrender_front", "netrender/front"),
    ("zentora_program", "program"),
]

# Symbols every library may define for itself: the sanitizers' and the compilers'
# own (an undefined reference to one of them is the run-time's to fill).
RUNTIME_PREFIXES = ("__asan", "__ubsan", "__sanitizer", "__sancov", "__cxa", "__gxx", "__dso_handle")


def rank_of_folder(path):
    """The room a source path lies in: the longest folder of LAYERS it is under."""
    best = None
    for index, (_, folder) in enumerate(LAYERS):
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(LAYERS[best][1]):
                best = index
    return best


def read_symbols(nm, archive):
    """(defined, undefined by member) of one archive, with mangled names."""
    out = subprocess.run([nm, "-A", "-g", "-P", archive], capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"check_layers: nm failed on {archive}: {out.stderr.strip()}")
    defined = set()
    undefined = {}
    for line in out.stdout.splitlines():
        # "archive[member]: symbol type value size" (-P, -A)
        head, _, rest = line.partition(": ")
        fields = rest.split()
        if len(fields) < 2:
            continue
        symbol, kind = fields[0], fields[1]
        member = head[head.find("[") + 1:-1] if "[" in head else os.path.basename(head)
        if kind in ("U", "w", "v"):
            # Weak undefined references (w, v) may stay empty: they never pull a library in.
            if kind == "U":
                undefined.setdefault(symbol, set()).add(member)
        else:
            defined.add(symbol)
    return defined, undefined


def demangle(symbols):
    try:
        out = subprocess.run(["c++filt"], input="\n".join(symbols), capture_output=True, text=True)
        names = out.stdout.splitlines()
        if len(names) == len(symbols):
            return names
    except OSError:
        pass
    return list(symbols)


def check_symbols(libraries, nm):
    """libraries: [(name, archive)] lowest first. Returns the upward references."""
    tables = [(name, *read_symbols(nm, archive)) for name, archive in libraries]
    upward = []
    for low, (name, defined, undefined) in enumerate(tables):
        below = set(defined)
        for _, other, _ in tables[:low]:
            below |= other
        for symbol, members in sorted(undefined.items()):
            if symbol in below or symbol.startswith(RUNTIME_PREFIXES):
                continue
            higher = [tables[h][0] for h in range(low + 1, len(tables)) if symbol in tables[h][1]]
            if higher:
                upward.append((name, higher[0], symbol, sorted(members)))
    return upward


def check_includes(source_root):
    """Files of a room that include a header of a higher room."""
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    upward = []
    for index, (_, folder) in enumerate(LAYERS):
        root = os.path.join(source_root, folder)
        if not os.path.isdir(root):
            continue
        for directory, subdirs, files in os.walk(root):
            relative_dir = os.path.relpath(directory, source_root)
            # A subfolder that is a room of its own is checked as that room.
            if rank_of_folder(relative_dir) != index:
                subdirs[:] = []
                continue
            for file in sorted(files):
                if not file.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(directory, file)
                with open(path, encoding="latin-1") as text:
                    for number, line in enumerate(text, 1):
                        match = include.match(line)
                        if not match:
                            continue
                        target = rank_of_folder(os.path.dirname(match.group(1)))
                        if target is not None and target > index:
                            upward.append((f"{os.path.relpath(path, source_root)}:{number}", match.group(1)))
    return upward


def build_archives(build_dir):
    """The built libraries of LAYERS in a build tree, lowest first."""
    found = {}
    for directory, _, files in os.walk(build_dir):
        for file in files:
            if file.startswith("lib") and (file.endswith(".a") or file.endswith(".so")):
                found.setdefault(re.sub(r"\.(a|so)$", "", file[3:]), os.path.join(directory, file))
    libraries = []
    for name, folder in LAYERS:
        if name is None:
            continue
        if name not in found:
            if os.path.isdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", folder)):
                sys.exit(f"check_layers: {name} ({folder}/) is not built in {build_dir}")
            continue
        libraries.append((name, found[name]))
    return libraries


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir", nargs="?", help="a build tree whose libraries are checked")
    parser.add_argument("--archives", nargs="+", metavar="NAME=ARCHIVE", help="archives to check, lowest first")
    parser.add_argument("--source", help="the source tree whose includes are checked (with BUILD_DIR: this one)")
    parser.add_argument("--nm", default=os.environ.get("NM", "nm"))
    parser.add_argument("--list", action="store_true", help="print the order, lowest first")
    args = parser.parse_args()

    if args.list:
        for name, folder in LAYERS:
            print(f"{folder + '/':24} {name or '(not linked)'}")
        return 0
    if not (args.build_dir or args.archives or args.source):
        parser.error("name a build tree, --archives or --source")
    libraries = []
    if args.archives:
        libraries = [tuple(pair.split("=", 1)) for pair in args.archives]
    elif args.build_dir:
        libraries = build_archives(args.build_dir)
    source = args.source
    if source is None and args.build_dir:
        source = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    includes = check_includes(os.path.normpath(source)) if source else []

    upward = sorted(check_symbols(libraries, args.nm))
    names = demangle([symbol for _, _, symbol, _ in upward])
    for (low, high, _, members), name in zip(upward, names):
        print(f"upward call: {low} -> {high}: {name} (from {', '.join(members)})")
    for where, header in includes:
        print(f"upward include: {where}: {header}")
    checked = ", ".join([name for name, _ in libraries] + ([f"the includes of {source}"] if source else []))
    if upward or includes:
        print(f"check_layers: {len(upward)} upward calls, {len(includes)} upward includes in {checked}")
        return 1
    print(f"check_layers: the layers hold ({checked})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
