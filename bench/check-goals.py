#!/usr/bin/env python3
"""Checks a benchmark's figures against their goals. Reads the benchmark's output (the files named, or standard
input) and, for every line `<bench>.<measure>: <figure> (goal <comparison> <goal>)`, says whether the goal was met.
The other lines are left alone. Exits with 0 when every goal was met, 1 when one was missed or not measured, and 2
when the output holds no goal line at all.

    bench/canvas | tee canvas.txt; bench/check-goals.py canvas.txt"""
import re
import sys

GOAL_LINE = re.compile(r"^(?P<name>[a-z0-9-]+\.[a-z0-9-]+): (?P<figure>.+?) \(goal (?P<cmp><=|>=|<|>|=) (?P<goal>.+)\)$")
QUANTITY = re.compile(r"^(?P<value>-?\d+(?:\.\d+)?)\s*(?P<unit>[A-Za-z%]*)$")
COMPARE = {
    "<=": lambda a, b: a <= b,
    "<": lambda a, b: a < b,
    ">=": lambda a, b: a >= b,
    ">": lambda a, b: a > b,
    "=": lambda a, b: a == b,
}


def judge(line):
    """The verdict on one line: None when it is no goal line, else (name, verdict, why)."""
    m = GOAL_LINE.match(line.strip())
    if not m:
        return None
    name, figure, cmp, goal = m["name"], m["figure"], m["cmp"], m["goal"]
    f, g = QUANTITY.match(figure), QUANTITY.match(goal)
    if g is None:
        return name, "unreadable", f"the goal {goal!r} is not a number with a unit"
    if f is None:
        return name, "not measured", figure
    if f["unit"] != g["unit"]:
        return name, "unreadable", f"the figure is in {f['unit'] or 'no unit'}, the goal in {g['unit'] or 'no unit'}"
    met = COMPARE[cmp](float(f["value"]), float(g["value"]))
    return name, "met" if met else "missed", f"{figure} against {cmp} {goal}"


def check(lines):
    """Prints one verdict per goal line; answers the exit status."""
    verdicts = [v for v in (judge(line) for line in lines) if v is not None]
    for name, verdict, why in verdicts:
        print(f"{name}: {verdict} ({why})")
    if not verdicts:
        print("no goal lines found")
        return 2
    return 0 if all(v == "met" for _, v, _ in verdicts) else 1


def main(paths):
    lines = []
    if not paths:
        lines = sys.stdin.read().splitlines()
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines += f.read().splitlines()
    return check(lines)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
