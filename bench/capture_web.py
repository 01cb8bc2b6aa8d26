#!/usr/bin/env python3
"""Capture in the real window: the application under a virtual display, a 200-element subtree with scripts and
styles built through the store, and "Save as snippet" clicked in the properties panel; timed from the click to the
second painted frame after the capture dialog shows the draft with its gate report, median of 7. The baseline, in
the same run and window, is the same click for a lone text element. The first round, which meets nothing of the subtree cached (as a
user's first capture of it does), is printed beside the median. Its last line is "WEB_CAPTURE_MS <ms>". --smoke: one
round each."""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(ROOT, "e2e"))
sys.path.insert(0, HERE)
from common import SMOKE, build_app  # noqa: E402
from webdriver import Harness  # noqa: E402
from canvas import STORE, canvas_ready  # noqa: E402
from properties import show_properties  # noqa: E402

ROUNDS = 1 if SMOKE else 7
CARDS = 20

BUILD = f"""
const st = () => {STORE};
const scripted = arguments[0];
const root = st().tree.root;
const section = st().insertElement(root, 'section', 0);
st().setStyle(section, {{padding: '24px', gap: '12px', display: 'grid', 'background-color': '#f4f6ff'}});
for (let i = 0; i < {CARDS}; i += 1) {{
  const card = st().insertElement(section, 'div', i);
  st().setStyle(card, {{padding: '12px', 'border-radius': '8px', color: '#223355', 'box-shadow': '0 1px 2px #0002'}});
  const scriptedCard = i % 5 === 0 && scripted.length > 0;
  for (let j = 0; j < (scriptedCard ? 8 : 9); j += 1) {{
    const child = st().insertElement(card, j % 3 === 0 ? 'button' : 'text', j);
    st().setStyle(child, {{margin: (4 * (j % 3)) + 'px', 'font-size': (14 + (j % 2) * 2) + 'px'}});
  }}
  if (scriptedCard) st().placeSnippet({{snippet: scripted[(i / 5) % scripted.length], parentId: card}});
}}
const lone = st().insertElement(root, 'text', 1);
const count = (id) => 1 + st().tree.elements.get(id).children.reduce((n, c) => n + count(c), 0);
return [section, lone, count(section)];
"""

# From the click on "Save as snippet" to the second frame after the dialog shows its gate report.
CAPTURE = """
const button = [...document.querySelectorAll('[data-testid=props-library] button')].find(b => b.textContent === 'Save as snippet');
const t0 = performance.now();
button.click();
const look = () => {
  const report = document.querySelector('[role=dialog][aria-label="Save this element to your library"] [aria-label="Gate report"] li');
  if (!report) { setTimeout(look, 0); return; }
  const shown = performance.now() - t0;
  requestAnimationFrame(() => requestAnimationFrame(() => done([shown, performance.now() - t0])));
};
look();
"""

CLOSE = """
const d = document.querySelector('[role=dialog][aria-label="Save this element to your library"]');
const cancel = d && [...d.querySelectorAll('button')].find(b => b.textContent === 'Cancel');
if (cancel) cancel.click();
"""


def scripted_records():
    folder = os.path.join(ROOT, "resources", "corpus", "v2")
    out = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".json"):
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            r = json.load(f)
        js = (r.get("code_blocks") or {}).get("javascript_code")
        if js and js.strip() and not r.get("requires") and not r.get("dependencies") and r.get("review", {}).get("verdict") == "pass":
            out.append(r)
    return out[:4]


def median(values):
    v = sorted(values)
    return v[len(v) // 2]


def measure(s, element_id):
    s.run(f"{STORE}.select([arguments[0]])", element_id)
    show_properties(s)
    s.wait_for("return !![...document.querySelectorAll('[data-testid=props-library] button')].find(b => b.textContent === 'Save as snippet')")
    times = []
    for _ in range(ROUNDS):
        times.append(s.run_async(CAPTURE, timeout=120))
        s.run(CLOSE)
        s.wait_for("return !document.querySelector('[role=dialog][aria-label=\"Save this element to your library\"]')")
    return times


def main():
    with Harness(build_app()) as h:
        s, _ = h.session()
        try:
            canvas_ready(s)
            section, lone, count = s.run(BUILD, scripted_records())
            big = measure(s, section)
            small = measure(s, lone)
        finally:
            s.close()
    painted = [t[1] for t in big]
    print(f"in the real window (load average {os.getloadavg()[0]:.1f}), a subtree of {count} elements: click to the dialog "
          f"painted with its gate report median {median(painted):.1f} ms (best {min(painted):.1f}), of which in the "
          f"document {median([t[0] for t in big]):.1f} ms; the same for a lone text element (baseline) "
          f"{median([t[1] for t in small]):.1f} ms painted, {median([t[0] for t in small]):.1f} ms in the document; the "
          f"first capture of the subtree, before anything of it is cached, {big[0][1]:.1f} ms painted, {big[0][0]:.1f} ms "
          f"in the document")
    print(f"WEB_CAPTURE_MS {median(painted):.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
