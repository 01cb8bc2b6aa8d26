#!/usr/bin/env python3
"""The review ladder in the web engine the application runs in: bench/review builds review_web.ts into one
script, and this runs it inside the minimal WebKitGTK host (the engine of the application's window, without its
interface) through WebKitWebDriver, and prints the medians; its last line is "WEB_LADDER_MS <ms>"."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from common import build_reference  # noqa: E402
from webdriver import Harness  # noqa: E402

RUN = """
try {
  (0, eval)(arguments[0]);
  MarlixReviewBench.run().then((figures) => done(JSON.stringify(figures)), (error) => done('error ' + error));
} catch (error) {
  done('error ' + error);
}
"""


def main(script_path):
    with open(script_path, encoding="utf-8") as f:
        script = f.read()
    with Harness(build_reference()) as h:
        s, _ = h.session()
        try:
            s._call("POST", "/url", {"url": "app://host/index.html"})
            s.wait_for("return document.readyState === 'complete'")
            answer = s.run_async(RUN, script, timeout=1800)
        finally:
            s.close()
    if not isinstance(answer, str) or answer.startswith("error"):
        print(f"in the web engine: the run failed ({answer})")
        return 1
    f = json.loads(answer)
    print(f"in the web engine, 2,000 elements ({f['findings']} findings): runLadder median {f['ladder']:.2f} ms "
          f"(best {f['best']:.2f}), after the first read of the compiled texts ({f['firstRead']:.2f} ms: the engine "
          f"joining the compiler's pieces); its context (the manifest) {f['context']:.2f} ms; "
          f"the compile before it (baseline) {f['compile']:.2f} ms")
    print(f"WEB_LADDER_MS {f['ladder']:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
