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
    "feedback-kit/Storage.cpp:2: includes Models/Record.h, outside feedback-kit",
    "runtime-kit/Kit.cpp:1: includes ../feedback-kit/Storage.h, outside runtime-kit",
    "layering: 4 include(s) point the wrong way",
]
lines = result.stdout.splitlines()
faults = []
if result.returncode != 1:
    faults.append(f"exit code {result.returncode}, expected 1")
if lines != expected:
    faults.append("output differs:\n" + result.stdout)
# The downward include in the same fixture (Helper.h -> Record.h) is not reported.
if any("Helper.h:3" in line for line in lines):
    faults.append("a downward include was reported")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
