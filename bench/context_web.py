#!/usr/bin/env python3
"""The chat's context and conversation list in the web engine the application runs in: bench/context builds
context_web.ts into one script, and this runs it inside the minimal WebKitGTK host through WebKitWebDriver and
prints the medians; its last lines are "WEB_CONTEXT_MS <ms>" and "WEB_LIST_MS <ms>". --smoke: two rounds."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import run_in_web_engine  # noqa: E402


def main(script_path):
    f = run_in_web_engine(script_path, "MarlixContextBench")
    if f is None:
        return 1
    print(f"in the web engine, 2,000 elements and 10,000 library records ({f['slices']} slices): context median "
          f"{f['context']:.2f} ms; the page's compile alone (baseline) {f['compile']:.2f} ms")
    print(f"in the web engine, the chat panel with 500 conversations painted in {f['list']:.2f} ms (median); "
          f"with none (baseline) {f['empty']:.2f} ms")
    print(f"WEB_CONTEXT_MS {f['context']:.2f}")
    print(f"WEB_LIST_MS {f['list']:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
