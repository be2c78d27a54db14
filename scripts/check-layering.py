#!/usr/bin/env python3
"""Checks that every #include "..." in the app and the kits points one way.

Each folder has a layer; a file may include files of its own folder and of
folders on lower layers, never of a higher layer nor of another folder on the
same layer. The two kits include nothing outside their own folder, and inside
each kit the same rule holds over the kit's own table. A source folder missing
from its table is an error too, so a new subsystem is added in one line before
its first file lands. No header path may be offered by both kits: the app uses
both, and would get whichever comes first on its include path.

Usage: check-layering.py [--root DIR]   (exit 1 and one line per fault)
"""

import argparse
import os
import re
import sys

# folder (relative to the root) -> layer; lower layers may be used by higher.
LAYERS = {
    "app/Models": 0,
    "app/Services/Core": 1,
    "app/Services/Scanning": 2,
    "app/Services/GitHub": 2,
    "app/Services/Finds": 2,
    "app/Services/Agents": 3,
    "app/Services/Store": 4,
    "app/Services/Integration": 5,
    "app/Platform": 6,
    "app/Views/Kit": 7,
    "app/Views/Shell": 8,
    "app/Views/Check": 8,
    "app/Views/Panel": 9,
    "app/Views/Settings": 9,
    "app/Views/Cockpit": 9,
    "app/Views/ProjectList": 10,
    "app/Views/Finds": 10,
    "app/Views/Knowledge": 10,
    "app/Views/Resonance": 9,
    "app/Views/Feedback": 9,
    "app/Views/TesterInbox": 10,
    "app/ControlBridge": 10,
    "app": 11,
}

# Self-contained libraries: they include nothing outside their own folder.
# Inside, each has its own layers (folder relative to the kit -> layer; ""
# is the kit's top level).
KIT_LAYERS = {
    "feedback-kit": {
        "Core": 0,
        "Config": 1,
        "Models": 2,
        "Delivery": 3,
        "Client": 4,
        "UI": 5,
    },
    "runtime-kit": {
        "Core": 0,
        "Config": 1,
        "Logging": 1,
        "Sync": 1,
        "Reporting": 2,
        "Bridge": 2,
        "Catching": 3,
        "UI": 4,
        "": 5,
    },
}
KITS = list(KIT_LAYERS)

# Where a quoted include is looked up besides the including file's folder.
APP_ROOT = "app"

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")


def longest_entry(directory, table, top):
    """The table entry holding a folder: the longest one. The top entry holds
    only its own files: every subfolder needs an entry of its own."""
    best = None
    for folder in table:
        inside = directory == folder or (folder != top and directory.startswith(folder + "/"))
        if inside and (best is None or len(folder) > len(best)):
            best = folder
    return best


def folder_of(path):
    """The app table's folder a file belongs to."""
    return longest_entry(os.path.dirname(path), LAYERS, APP_ROOT)


def kit_folder_of(kit, path):
    """The kit table's folder (relative to the kit) a kit file belongs to."""
    directory = os.path.relpath(os.path.dirname(path), kit)
    return longest_entry("" if directory == "." else directory, KIT_LAYERS[kit], "")


def layer_fault(path, number, written, theirs, their_layer, own, own_layer):
    """The fault line of an include pointing upward or sideways, or None."""
    if their_layer < own_layer:
        return None
    way = "sideways" if their_layer == own_layer else "upward"
    return (f"{path}:{number}: includes {written} ({theirs}, layer {their_layer}) "
            f"from {own} (layer {own_layer}): points {way}")


def kit_of(path):
    for kit in KITS:
        if path.startswith(kit + "/"):
            return kit
    return None


def resolve(root, including, target, kit_roots):
    """The included file's path relative to root, or None when not ours.
    A kit's file finds its own kit's headers first, as its build does: the
    two kits may hold the same relative path."""
    candidates = [os.path.join(os.path.dirname(including), target)]
    kit = kit_of(including)
    if kit:
        candidates.append(os.path.join(kit, target))
    candidates.append(os.path.join(APP_ROOT, target))
    candidates += [os.path.join(kit_root, target) for kit_root in kit_roots]
    for candidate in candidates:
        normal = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(root, normal)):
            return normal
    return None


def kit_include_roots(root):
    """Every folder of a kit, so that kit-relative includes resolve."""
    roots = []
    for kit in KITS:
        for folder, _, _ in os.walk(os.path.join(root, kit)):
            roots.append(os.path.relpath(folder, root))
    return roots


def sources(root):
    for top in [APP_ROOT] + KITS:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root)


def check(root):
    faults = []
    kit_roots = kit_include_roots(root)
    for path in sorted(sources(root)):
        kit = kit_of(path)
        own = kit_folder_of(kit, path) if kit else folder_of(path)
        if own is None:
            table = f"the {kit} layering table" if kit else "the layering table"
            faults.append(f"{path}:1: folder {os.path.dirname(path)} is not in {table}")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(root, path, match.group(1), kit_roots)
                if target is None:
                    continue
                written = match.group(1)
                if kit:
                    if not target.startswith(kit + "/"):
                        faults.append(f"{path}:{number}: includes {written}, outside {kit}")
                        continue
                    theirs = kit_folder_of(kit, target)
                    if theirs is None or theirs == own:
                        continue
                    table = KIT_LAYERS[kit]
                    fault = layer_fault(path, number, written, os.path.join(kit, theirs).rstrip("/"),
                                        table[theirs], os.path.join(kit, own).rstrip("/"), table[own])
                else:
                    if kit_of(target):
                        continue  # the app may use the kits
                    theirs = folder_of(target)
                    if theirs is None or theirs == own:
                        continue
                    fault = layer_fault(path, number, written, theirs, LAYERS[theirs], own, LAYERS[own])
                if fault:
                    faults.append(fault)
    faults += shared_headers(root)
    return faults


def shared_headers(root):
    """A header path both kits hold: a program using both kits, as the app
    does, gets whichever kit comes first on its include path."""
    offered = {}
    for kit in KITS:
        for folder, _, files in os.walk(os.path.join(root, kit)):
            for name in files:
                if name.endswith((".h", ".hpp")):
                    inside = os.path.relpath(os.path.join(folder, name), os.path.join(root, kit))
                    offered.setdefault(inside, []).append(kit)
    faults = []
    for inside, kits in sorted(offered.items()):
        if len(kits) > 1:
            faults.append(f"{kits[0]}/{inside}:1: {' and '.join(kits)} both offer {inside}: "
                          f"a program using both kits gets whichever comes first")
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    root = os.path.abspath(parser.parse_args().root)
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"layering: {len(faults)} include(s) point the wrong way")
        return 1
    print("layering: every include points downward")
    return 0


if __name__ == "__main__":
    sys.exit(main())
