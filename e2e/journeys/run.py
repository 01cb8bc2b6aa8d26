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
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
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
    passed = failed = 0
    journeys = discover()
    with Harness(binary) as h:
        for module, fn in journeys:
            name = f"{module}.{fn.__name__}"
            if only and only not in name:
                continue
            start = time.time()
            try:
                fn(h)
                passed += 1
                print(f"PASS {name} ({time.time() - start:.1f} s)", flush=True)
            except Exception:
                failed += 1
                print(f"FAIL {name} ({time.time() - start:.1f} s)", flush=True)
                traceback.print_exc()
    print(f"journeys: {passed} passed, {failed} failed")
    sys.exit(1 if failed or not passed and not only else 0)


if __name__ == "__main__":
    main()
