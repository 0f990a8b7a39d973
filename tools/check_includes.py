#!/usr/bin/env python3
"""The layers of src/ include only downwards and form no cycle.

Floors from the top: cli, compare, edits, handlers, tables and export,
archive, platform.
A folder includes its own files and those of lower floors; export may use
the table model of tables, never the reverse. Units (a .h and its .cpp)
must not include each other round in a circle. Prints every breach and
exits 1 when there is one.
"""
import os
import re
import sys

FLOORS = {"platform": 0, "archive": 1, "tables": 2, "export": 2, "handlers": 3, "edits": 4, "compare": 5, "cli": 6}
INCLUDE = re.compile(r'\s*#\s*include\s+"(\w+)/(\w+)\.h"')


def allowed(source, target):
    if source == target:
        return True
    if FLOORS[target] < FLOORS[source]:
        return True
    return source == "export" and target == "tables"


def main(root):
    breaches = []
    units = {}
    for folder in FLOORS:
        directory = os.path.join(root, "src", folder)
        for name in sorted(os.listdir(directory)):
            unit = folder + "/" + os.path.splitext(name)[0]
            with open(os.path.join(directory, name), encoding="utf-8", errors="replace") as text:
                for line in text:
                    match = INCLUDE.match(line)
                    if not match or match.group(1) not in FLOORS:
                        continue
                    target = match.group(1) + "/" + match.group(2)
                    if not allowed(folder, match.group(1)):
                        breaches.append("%s/%s includes %s.h, a floor up" % (folder, name, target))
                    if target != unit:
                        units.setdefault(unit, set()).add(target)

    state = {}
    path = []

    def visit(unit):
        state[unit] = "open"
        path.append(unit)
        for target in sorted(units.get(unit, ())):
            if state.get(target) == "open":
                breaches.append("cycle: " + " -> ".join(path[path.index(target):] + [target]))
            elif target not in state:
                visit(target)
        path.pop()
        state[unit] = "done"

    for unit in sorted(units):
        if unit not in state:
            visit(unit)
    for breach in breaches:
        print(breach)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")))
