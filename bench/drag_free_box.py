#!/usr/bin/env python3
"""Dragging on the canvas in the real window under Xvfb, with the real pointer (xdotool).

Free-box half: a free box on the 2,000-element page of the canvas benchmark (bench/canvas_pages.ts) is moved with
Ctrl held on its edge for 40 pointer steps. Per step it measures
- handler: from the pointer event (read by the first listener the page runs) to the moved marker's update applied
  in the document;
- painted: from the pointer event to the requestAnimationFrame callback after that update;
and counts gaps over 50 ms between consecutive animation frames during the drag (WebKitGTK has no long-task API),
then the preview's catch-up: from the last pointer event until the marker, drawn again from the box the preview
reports, stands where the drag left it, plus one frame. The same drag on the nearly empty home page in the same run
is the baseline. --smoke: 8 steps."""
import importlib.machinery
import json
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(ROOT, "e2e"))
sys.path.insert(0, HERE)
from common import SMOKE, build_app, goal_line  # noqa: E402
from webdriver import Harness  # noqa: E402
from canvas import STORE, canvas_ready, screen_offset, xdotool  # noqa: E402

STEPS = 8 if SMOKE else 40
STEP_PX = 7
STEP_PAUSE_S = 0.03
GOAL_HANDLER_MS = 8
GOAL_PAINTED_MS = 33
GOAL_GAP_MS = 50
GOAL_CATCH_UP_MS = 150

# Watches one marker: each style change it gets is matched with the newest pointer event not yet answered.
INSTRUMENT = """
const id = arguments[0];
const marker = document.querySelector('.selection-marker[data-el-id="' + id + '"]');
// Drawn again between the settle check and now (a large page's later document): the caller looks again.
if (!marker) return false;
const w = window.__dragBench = {events: 0, pending: null, handler: [], painted: [], frames: [], on: true, last: 0, lastStyle: null};
// WebKitGTK stamps pointer events with the X server's clock, not the page's: the first listener's reading stands in.
// What a press hit and how the store's gesture went, for the message of a drag that did not start.
w.presses = [];
window.addEventListener('pointerdown', (e) => {
  w.presses.push({target: String(e.target && e.target.className), ctrl: e.ctrlKey, button: e.button, x: e.clientX, y: e.clientY});
}, true);
w.gestures = [];
const storeOf = window.__marlixAutomation.store;
let gestureWas = storeOf.getState().gesture;
storeOf.subscribe((st) => {
  if (st.gesture === gestureWas) return;
  gestureWas = st.gesture;
  w.gestures.push(st.gesture === null ? null : st.gesture.label);
});
window.addEventListener('pointermove', () => { if (w.on) { const t = performance.now(); w.events += 1; w.pending = t; w.last = t; } }, true);
new MutationObserver(() => {
  // Where the drag last drew it; after the release the marker is drawn from the preview's boxes instead.
  if (marker.classList.contains('selection-dragging')) w.lastStyle = [marker.style.left, marker.style.top];
  if (!w.on || w.pending === null) return;
  const from = w.pending; w.pending = null;
  w.handler.push(performance.now() - from);
  requestAnimationFrame(() => w.painted.push(performance.now() - from));
}).observe(marker, {attributes: true, attributeFilter: ['style', 'class']});
const tick = (t) => { w.frames.push(t); if (w.on) requestAnimationFrame(tick); };
requestAnimationFrame(tick);
return true;
"""

# After the release: until the marker, drawn from the preview's reported box, stands where the drag left it.
CATCH_UP = """
const id = arguments[0];
const w = window.__dragBench;
const started = performance.now();
const look = () => {
  const m = document.querySelector('.selection-marker[data-el-id="' + id + '"]');
  const dragging = !m || m.classList.contains('selection-dragging');
  // Events still queued when the release was sent are part of the drag: it is over once the marker says so.
  if (!dragging) w.on = false;
  const want = (w.lastStyle || []).map(parseFloat);
  // A dropped box's marker is drawn where the drop put it until the preview reports its boxes again.
  if (!dragging && !m.hasAttribute('data-live') && want.length === 2 && Math.abs(parseFloat(m.style.left) - want[0]) <= 1.5
      && Math.abs(parseFloat(m.style.top) - want[1]) <= 1.5) {
    requestAnimationFrame(() => done({catchUp: performance.now() - w.last, handler: w.handler, painted: w.painted,
                                      frames: w.frames, events: w.events}));
    return;
  }
  if (performance.now() - started > 300000) {
    const st = window.__marlixAutomation.store.getState();
    done({timedOut: true, want: w.lastStyle, now: m && [m.style.left, m.style.top, m.className], updates: w.handler.length,
          events: w.events, page: st.activePageId, left: st.tree.elements.get(id).anchor.left, past: st.past.length});
    return;
  }
  setTimeout(look, 2);
};
look();
"""


def run(s, script, *args):
    """A script call that may wait for a main thread held by a large page's compile."""
    return s._call("POST", "/execute/sync", {"script": script, "args": list(args)}, timeout=600)


def wait_long(s, script, *args, timeout=900.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        got = run(s, script, *args)
        if got:
            return got
        time.sleep(0.2)
    raise AssertionError(f"timed out waiting for: {script}")


def load_canvas_bench():
    loader = importlib.machinery.SourceFileLoader("canvas_bench", os.path.join(HERE, "canvas"))
    return loader.load_module()


def p95(values):
    v = sorted(values)
    return v[min(len(v) - 1, int(round(0.95 * (len(v) - 1))))] if v else float("nan")


def median(values):
    v = sorted(values)
    n = len(v)
    return float("nan") if n == 0 else (v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2)


def place_free_box(s):
    made = run(s, f"return {STORE}.insertFreeBox({STORE}.tree.root, 0)")
    if not made.get("id"):
        # While the project is still opening the placement is held and lands once it has opened.
        first = f"{STORE}.tree.elements.get({STORE}.tree.elements.get({STORE}.tree.root).children[0])"
        made["id"] = wait_long(s, f"const e = {first}; return e && e.type === 'div' && e.kind === 'anchored' && e.id")
    return run(s, f"const st = () => {STORE}; const id = arguments[0];"
                 "st().setAnchor(id, Object.assign({}, st().tree.elements.get(id).anchor,"
                 " {left: '8vw', top: '6vh', width: '18vw', height: '16vh'})); st().select([id]); return id;", made["id"])


# The press point: the middle of the box's left edge strip once the marker has stood still for a while (a large
# page's documents keep arriving after the placement and move the box to where it was placed), and only when the
# strip is what the page would hit there.
SETTLED = """
const id = arguments[0];
const edge = document.querySelector('.selection-marker[data-el-id="' + id + '"] .selection-free-edge-left');
if (!edge) { window.__dragSettle = null; return null; }
const r = edge.getBoundingClientRect();
const at = [r.left + r.width / 2, r.top + r.height / 2];
const key = at.join(',');
const was = window.__dragSettle;
const now = performance.now();
if (!was || was.key !== key) { window.__dragSettle = {key, since: now}; return null; }
if (now - was.since < 1500 || document.elementFromPoint(at[0], at[1]) !== edge) return null;
return at;
"""


# What stands at a point of the page now, for the message of a press the page did not take.
HIT = """
const at = document.elementFromPoint(arguments[0][0], arguments[0][1]);
return at ? at.tagName.toLowerCase() + '.' + String(at.className) : null;
"""


def press_edge(h, s, box):
    """Presses on the free box's left edge with Ctrl held and returns the screen point once the page took the press.
    A marker drawn again between the settle check and the press (a later document of the page) leaves the point over
    the preview frame, whose page never sees the press: then the button is let go and the press made again, as a
    person would."""
    misses = []
    for _ in range(5):
        for _ in range(20):
            r = wait_long(s, SETTLED, box)
            if run(s, INSTRUMENT, box):
                break
        else:
            raise RuntimeError("the selected free box's marker kept being drawn again")
        ox, oy = screen_offset(h, s)
        x, y = int(ox + r[0]), int(oy + r[1])
        xdotool(h, "mousemove", x, y)
        time.sleep(0.2)
        xdotool(h, "keydown", "ctrl")
        xdotool(h, "mousedown", 1)
        try:
            wait_long(s, "return window.__dragBench.presses.length > 0", timeout=20)
            return x, y, ox, oy
        except AssertionError:
            misses.append({"pressedAt": [x - ox, y - oy], "hit": run(s, HIT, [x - ox, y - oy])})
            xdotool(h, "mouseup", 1)
            xdotool(h, "keyup", "ctrl")
            # A click that reached the preview may have selected something else.
            run(s, f"{STORE}.select([arguments[0]])", box)
            time.sleep(0.5)
    raise RuntimeError(f"the page never saw a press on the free box's edge: {misses}")


def drag_once(h, s, box):
    x, y, ox, oy = press_edge(h, s, box)
    try:
        # Every step is measured from a drag that has begun: a press the page has not taken yet is waited for.
        try:
            wait_long(s, f"return {STORE}.gesture !== null && {STORE}.gesture.label === 'move free box'", timeout=120)
        except AssertionError:
            seen = run(s, f"const w = window.__dragBench; return {{selection: {STORE}.selection, presses: w.presses,"
                          " gestures: w.gestures, pressedAt: arguments[0]}", [x - ox, y - oy])
            raise RuntimeError(f"the press on the free box's edge did not start a move: {seen}")
        # The press's own redraw and the frames before it are not steps of the drag.
        run(s, "const w = window.__dragBench; w.pending = null; w.events = 0; w.handler = []; w.painted = [];"
               " w.frames = [];")
        for i in range(1, STEPS + 1):
            xdotool(h, "mousemove", x + STEP_PX * i, y + (i % 3))
            time.sleep(STEP_PAUSE_S)
        xdotool(h, "mouseup", 1)
    finally:
        xdotool(h, "keyup", "ctrl")
    r = s.run_async(CATCH_UP, box, timeout=600)
    if r.get("timedOut"):
        raise RuntimeError(f"the preview never caught up with the drag: {r}")
    frames = r["frames"]
    gaps = [b - a for a, b in zip(frames, frames[1:])]
    return {
        "steps": len(r["handler"]),
        "events": r["events"],
        "handler_p95": p95(r["handler"]),
        "handler_median": median(r["handler"]),
        "painted_p95": p95(r["painted"]),
        "painted_median": median(r["painted"]),
        "gaps": sum(1 for g in gaps if g > GOAL_GAP_MS),
        "worst_gap": max(gaps) if gaps else 0.0,
        "catch_up": r["catchUp"],
        "undo_steps": run(s, f"return {STORE}.past.length"),
    }


def show(name, r):
    print(f"  {name}: {r['steps']} updates for {r['events']} pointer events; handler median {r['handler_median']:.1f} ms, "
          f"p95 {r['handler_p95']:.1f} ms; painted median {r['painted_median']:.1f} ms, p95 {r['painted_p95']:.1f} ms; "
          f"frame gaps over {GOAL_GAP_MS} ms: {r['gaps']} (worst {r['worst_gap']:.0f} ms); "
          f"catch-up {r['catch_up']:.0f} ms", flush=True)


def main():
    exe = build_app()
    project = load_canvas_bench().build_pages(os.path.join(ROOT, "build-bench", "drag"))
    with Harness(exe) as h:
        s, data = h.session()
        target = os.path.join(data, "Tolvane", "projects", "default")
        try:
            canvas_ready(s)
            # An edit has the default project written; the generated pages then replace it.
            run(s, f"{STORE}.insertElement({STORE}.tree.root, 'text')")
            s.wait_for("const f = document.querySelector('.app-footer'); return f && f.textContent === 'Autosaved to disk.'",
                       timeout=120)
            time.sleep(1.0)
        finally:
            s.close()
        time.sleep(0.5)
        shutil.copy(os.path.join(project, "site.json"), os.path.join(target, "site.json"))
        for name in os.listdir(os.path.join(project, "pages")):
            shutil.copy(os.path.join(project, "pages", name), os.path.join(target, "pages", name))
        s, _ = h.session(data_home=data)
        s._call("POST", "/timeouts", {"script": 600000})
        try:
            canvas_ready(s)
            wait_long(s, f"return {STORE}.pages.p2000 && {STORE}.pages.p2000.elements.size === 2000")
            results = {}
            for page, label in (("home", "baseline, nearly empty page"), ("p2000", "2,000-element page")):
                # Out of the driver's call: opening a large page holds the main thread for a while.
                run(s, f"setTimeout(() => {STORE}.switchPage(arguments[0]), 0)", page)
                wait_long(s, f"return {STORE}.activePageId === {json.dumps(page)}")
                box = place_free_box(s)
                size = run(s, f"return {STORE}.tree.elements.size")
                results[page] = drag_once(h, s, box)
                show(f"{label} ({size} elements)", results[page])
        finally:
            s.close()
    r = results["p2000"]
    print(json.dumps(results))
    goal_line("drag.free-box-handler-p95", r["handler_p95"], "ms", "<=", GOAL_HANDLER_MS)
    goal_line("drag.free-box-painted-p95", r["painted_p95"], "ms", "<=", GOAL_PAINTED_MS)
    goal_line("drag.free-box-frame-gaps", r["gaps"], "", "=", 0, 0)
    goal_line("drag.free-box-catch-up", r["catch_up"], "ms", "<=", GOAL_CATCH_UP_MS, 0)


if __name__ == "__main__":
    main()
