#!/usr/bin/env python3
"""Checks that every #include "..." in the app and the kits points one way.

Each folder has a layer; a file may include files of its own folder and of
folders on lower layers, never of a higher layer nor of another folder on the
same layer. The two kits include nothing outside their own folder. A source
folder missing from the table is an error too, so a new subsystem is added to
LAYERS in one line before its first file lands.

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
KITS = ["feedback-kit", "runtime-kit"]

# Where a quoted include is looked up besides the including file's folder.
APP_ROOT = "app"

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")


def folder_of(path):
    """The table folder a file belongs to: the longest matching entry."""
    directory = os.path.dirname(path)
    best = None
    for folder in LAYERS:
        # The app's root holds only the entry and the delegate: its
        # subfolders must each have their own entry.
        inside = directory == folder or (folder != APP_ROOT and directory.startswith(folder + "/"))
        if inside and (best is None or len(folder) > len(best)):
            best = folder
    return best


def kit_of(path):
    for kit in KITS:
        if path.startswith(kit + "/"):
            return kit
    return None


def resolve(root, including, target, kit_roots):
    """The included file's path relative to root, or None when not ours."""
    candidates = [os.path.join(os.path.dirname(including), target), os.path.join(APP_ROOT, target)]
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
        own = None if kit else folder_of(path)
        if not kit and own is None:
            faults.append(f"{path}:1: folder {os.path.dirname(path)} is not in the layering table")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(root, path, match.group(1), kit_roots)
                if target is None:
                    continue
                if kit:
                    if not target.startswith(kit + "/"):
                        faults.append(f"{path}:{number}: includes {match.group(1)}, outside {kit}")
                    continue
                if kit_of(target):
                    continue  # the app may use the kits
                theirs = folder_of(target)
                if theirs is None or theirs == own:
                    continue
                if LAYERS[theirs] >= LAYERS[own]:
                    way = "sideways" if LAYERS[theirs] == LAYERS[own] else "upward"
                    faults.append(f"{path}:{number}: includes {match.group(1)} ({theirs}, layer {LAYERS[theirs]}) "
                                  f"from {own} (layer {LAYERS[own]}): points {way}")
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
