#!/usr/bin/env python3
"""The review ladder in the web engine the application runs in: bench/review builds review_web.ts into one
script, and this runs it inside the minimal WebKitGTK host (the engine of the application's window, without its
interface) through WebKitWebDriver, and prints the medians; its last line is "WEB_LADDER_MS <ms>". --smoke: two rounds."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import run_in_web_engine  # noqa: E402


def main(script_path):
    f = run_in_web_engine(script_path, "MarlixReviewBench")
    if f is None:
        return 1
    print(f"in the web engine, 2,000 elements ({f['findings']} findings): runLadder median {f['ladder']:.2f} ms "
          f"(best {f['best']:.2f}), after the first read of the compiled texts ({f['firstRead']:.2f} ms: the engine "
          f"joining the compiler's pieces); its context (the manifest) {f['context']:.2f} ms; "
          f"the compile before it (baseline) {f['compile']:.2f} ms")
    print(f"WEB_LADDER_MS {f['ladder']:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
