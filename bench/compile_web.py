#!/usr/bin/env python3
"""The compile in the web engine the application runs in: bench/compile builds compile_web.ts into one script,
and this runs it inside the minimal WebKitGTK host (the engine of the application's window, without its
interface) through WebKitWebDriver, and prints the medians."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from common import build_reference  # noqa: E402
from webdriver import Harness  # noqa: E402

RUN = """
try {
  (0, eval)(arguments[0]);
  done(JSON.stringify(MarlixCompileBench.run()));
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
    import json
    figures = json.loads(answer)
    for size in (2000, 10000):
        print(f"in the web engine, {size:,} elements: compile with its document {figures[f'document{size}']:.2f} ms; "
              f"recompile after a one-element style edit {figures[f'style{size}']:.2f} ms; "
              f"after a one-element text edit {figures[f'text{size}']:.2f} ms")
    growth = figures["document10000"] / figures["document2000"]
    print(f"in the web engine: {growth:.2f}x growth of a compile with its document from 2,000 to 10,000 elements")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
