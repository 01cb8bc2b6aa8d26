#!/usr/bin/env python3
"""Journeys: one person's whole path through the real window, across areas, judged where that person looks
(a visitor's browser, the server's database, the files on disk after a restart).

Every module beside this one (except user.py) is a journey file with a list JOURNEYS of functions taking the
harness. A journey acts only as its person can: the real pointer and keyboard (user.py), never the store or a
command called on the user's behalf. It may read state to judge what the person would see.

Usage: run.py PATH_TO_EXECUTABLE [name-filter]"""
import importlib
import os
import sys
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
from services import run_one  # noqa: E402
from webdriver import Harness  # noqa: E402

NOT_JOURNEYS = {"run.py", "user.py", "__init__.py"}


def discover():
    found = []
    for name in sorted(os.listdir(HERE)):
        if not name.endswith(".py") or name in NOT_JOURNEYS:
            continue
        module = importlib.import_module(name[:-3])
        for fn in getattr(module, "JOURNEYS", []):
            found.append((name[:-3], fn))
    return found


def main():
    binary = sys.argv[1]
    only = sys.argv[2] if len(sys.argv) > 2 else ""
    counts = {"passed": 0, "failed": 0, "skipped": 0}
    journeys = [(f"{module}.{fn.__name__}", fn) for module, fn in discover()]
    chosen = [(name, fn) for name, fn in journeys if not only or only in name]
    try:
        with Harness(binary) as h:
            for name, fn in chosen:
                counts[run_one(name, lambda: fn(h))] += 1
    except Exception:
        # The display, the session bus or the web driver did not start: nothing could run.
        counts["failed"] += 1
        print("FAIL the journeys' harness could not start", flush=True)
        traceback.print_exc()
    if not chosen:
        print(f"No journey matches {only!r}." if only else "No journey was found beside run.py.")
    print(f"journeys: {counts['passed']} passed, {counts['failed']} failed, {counts['skipped']} skipped")
    sys.exit(1 if counts["failed"] or not chosen else 0)


if __name__ == "__main__":
    main()
