#!/usr/bin/env python3
"""Checks that no test unit of the build names the clone's folder.

A compile command carrying an absolute path of the clone (a definition such
as -DDATA="/home/.../tests/data"), or a unity unit that includes its sources
by absolute path, misses the compiler cache in a clone at any other path,
and the test units are most of a fresh clone's build. Paths the tests need
go through at_path_definitions (one small generated source per target);
unity units are written by the build with relative includes.

Usage: check_cache_paths.py <build dir> <source dir>
"""
import json
import os
import re
import sys


def main() -> int:
    build, source = (os.path.realpath(p) for p in sys.argv[1:3])
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        commands = json.load(f)
    faults = []
    units = 0
    for entry in commands:
        output = entry.get("output", entry["command"])
        if "_tests.dir" not in output or "_paths_" in entry["file"]:
            continue
        units += 1
        for name, value in re.findall(r"-D(\w+)=(\S+)", entry["command"]):
            if source in value or build in value:
                faults.append(f"{entry['file']}: the definition {name} names the clone's folder")
        if "unity" in entry["file"].lower():
            with open(entry["file"], encoding="utf-8") as unit:
                for line in unit:
                    if line.startswith("#include") and (source in line or build in line):
                        faults.append(f"{entry['file']}: {line.strip()} names the clone's folder")
    if units == 0:
        faults.append("no test unit found in compile_commands.json")
    for fault in faults:
        print(fault)
    print(f"{units} test units checked, {len(faults)} naming the clone's folder")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
