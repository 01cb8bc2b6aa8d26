#!/usr/bin/env python3
"""The chat's context and conversation list in the web engine the application runs in: bench/context builds
context_web.ts into one script, and this runs it inside the minimal WebKitGTK host through WebKitWebDriver and
prints the medians; its last lines are "WEB_CONTEXT_MS <ms>" and "WEB_LIST_MS <ms>"."""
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
  MarlixContextBench.run().then((figures) => done(JSON.stringify(figures)), (error) => done('error ' + error));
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
            s._call("POST", "/timeouts", {"script": 1_800_000})
            answer = s.run_async(RUN, script, timeout=1800)
        finally:
            s.close()
    if not isinstance(answer, str) or answer.startswith("error"):
        print(f"in the web engine: the run failed ({answer})")
        return 1
    f = json.loads(answer)
    print(f"in the web engine, 2,000 elements and 10,000 library records ({f['slices']} slices): context median "
          f"{f['context']:.2f} ms; the page's compile alone (baseline) {f['compile']:.2f} ms")
    print(f"in the web engine, the chat panel with 500 conversations painted in {f['list']:.2f} ms (median); "
          f"with none (baseline) {f['empty']:.2f} ms")
    print(f"WEB_CONTEXT_MS {f['context']:.2f}")
    print(f"WEB_LIST_MS {f['list']:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
