#!/usr/bin/env python3
"""The layering check fails on a tree with wrong includes, naming each one."""

import os
import subprocess
import sys

checker, fixture = sys.argv[1], sys.argv[2]
result = subprocess.run([sys.executable, checker, "--root", fixture], capture_output=True, text=True)
expected = [
    "app/Models/Record.h:3: includes Services/Core/Helper.h (app/Services/Core, layer 1) "
    "from app/Models (layer 0): points upward",
    "app/Views/Stray/Window.cpp:1: folder app/Views/Stray is not in the layering table",
    "feedback-kit/Core/Storage.cpp:2: includes Models/Record.h, outside feedback-kit",
    "feedback-kit/Stray/Loose.cpp:1: folder feedback-kit/Stray is not in the feedback-kit layering table",
    "runtime-kit/Core/Thing.cpp:3: includes UI/Screen.h (runtime-kit/UI, layer 4) "
    "from runtime-kit/Core (layer 0): points upward",
    "runtime-kit/Kit.cpp:1: includes ../feedback-kit/Core/Storage.h, outside runtime-kit",
    "runtime-kit/Logging/Sink.cpp:2: includes Sync/Client.h (runtime-kit/Sync, layer 1) "
    "from runtime-kit/Logging (layer 1): points sideways",
    # Both kits hold Core/Storage.h: the app, which uses both, would get either.
    "feedback-kit/Core/Storage.h:1: feedback-kit and runtime-kit both offer Core/Storage.h: "
    "a program using both kits gets whichever comes first",
    "layering: 8 include(s) point the wrong way",
]
lines = result.stdout.splitlines()
faults = []
if result.returncode != 1:
    faults.append(f"exit code {result.returncode}, expected 1")
if lines != expected:
    faults.append("output differs:\n" + result.stdout)
# The downward includes in the same fixture are not reported: Helper.h ->
# Record.h in the app, and inside a kit Screen.h -> Core/Storage.h, which the
# other kit holds too (a kit's own header is found first) and Sink.cpp ->
# Core/Thing.h.
for downward in ("Helper.h:3", "Screen.h:3", "Sink.cpp:1"):
    if any(downward in line for line in lines):
        faults.append(f"a downward include was reported ({downward})")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
