#!/usr/bin/env python3
"""A palette element dragged with the real pointer (xdotool under Xvfb with a window manager) over a section of
2,000 sibling text elements in the real window, 40 pointer steps; the same drag over a section of 20 siblings in
the same run is the baseline. Per pointer step (a dragover whose position moved):
- handler work: from the event's time stamp to the later of the end of its dispatch and the last change the
  canvas made to its own overlay in answer (a MutationObserver on the stage);
- painted: from the event's time stamp to the first animation frame after that change;
and, over the whole drag, the gaps between consecutive animation frames longer than 50 ms (WebKitGTK has no
long-task API), then the preview's catch-up after the drop: from the drop to the canvas's "ready" with the new
element painted. Run by bench/drag with the free-box half (drag_free_box.py). --smoke: 200 siblings, 8 steps."""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(ROOT, "e2e"))
sys.path.insert(0, HERE)
from common import SMOKE, build_app, goal_line  # noqa: E402
from canvas import STORE, canvas_ready, wait, wait_in_frame, xdotool  # noqa: E402
from layers import on_screen, page_origin, show_tab  # noqa: E402
from webdriver import Harness  # noqa: E402

SIBLINGS = 200 if SMOKE else 2000
BASELINE_SIBLINGS = 20
STEPS = 8 if SMOKE else 40
GOAL_HANDLER_P95_MS = 8
GOAL_PAINTED_P95_MS = 33
GOAL_GAP_MS = 50
GOAL_CATCH_UP_MS = 150

# A section holding `n` short text elements, built as one undo step.
BUILD = """
const st = window.__marlixAutomation.store.getState();
st.beginGesture('bench');
const sec = st.insertElement(st.tree.root, 'section', 0);
st.setStyle(sec, {'padding': '8px', 'background-color': 'rgb(240, 244, 255)'});
for (let i = 0; i < arguments[0]; i++) {
  const t = st.insertElement(sec, 'text', i);
}
st.endGesture();
st.clearSelection();
return sec;
"""

# Records every moved dragover, the overlay's mutations, animation frames and the drop.
PROBE = """
const stage = document.querySelector('[data-testid=canvas-stage]');
const p = window.__probe = {steps: [], mutations: [], frames: [], drop: null, last: null, running: true};
window.addEventListener('dragover', (e) => {
  const moved = !p.last || p.last[0] !== e.clientX || p.last[1] !== e.clientY;
  p.last = [e.clientX, e.clientY];
  p.current = moved ? {t0: e.timeStamp, handled: 0} : null;
}, true);
window.addEventListener('dragover', () => {
  if (p.current) { p.current.handled = performance.now(); p.steps.push(p.current); p.current = null; }
});
window.addEventListener('drop', (e) => { p.drop = performance.now(); }, true);
new MutationObserver(() => p.mutations.push(performance.now()))
  .observe(stage, {subtree: true, attributes: true, childList: true});
const tick = (ts) => { p.frames.push(performance.now()); if (p.running) requestAnimationFrame(tick); };
requestAnimationFrame(tick);
"""

# Per step: handler = later of dispatch end and the last mutation before the next step, minus the event's stamp;
# painted = first frame at or after that, minus the stamp. Frame gaps from the frames during the drag.
ANALYSE = """
const p = window.__probe; p.running = false;
const out = {handler: [], painted: [], gaps: []};
for (let i = 0; i < p.steps.length; i++) {
  const s = p.steps[i];
  const next = i + 1 < p.steps.length ? p.steps[i + 1].t0 : (p.drop ?? Infinity);
  let update = s.handled;
  for (const m of p.mutations) if (m >= s.t0 && m < next && m > update) update = m;
  const frame = p.frames.find((f) => f >= update);
  out.handler.push(update - s.t0);
  if (frame !== undefined) out.painted.push(frame - s.t0);
}
const first = p.steps.length ? p.steps[0].t0 : 0;
const end = p.drop ?? Infinity;
const frames = p.frames.filter((f) => f >= first && f <= end);
for (let i = 1; i < frames.length; i++) out.gaps.push(frames[i] - frames[i - 1]);
return out;
"""

# From the drop to the canvas's next "ready" and two frames after it.
CATCH_UP = """
const t0 = window.__probe.drop;
const look = () => {
  const marks = performance.getEntriesByName('marlix:canvas-ready').filter(m => m.startTime >= t0);
  if (marks.length === 0) { setTimeout(look, 2); return; }
  requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t0)));
};
look();
"""


def p95(values):
    v = sorted(values)
    return v[min(len(v) - 1, int(round(0.95 * (len(v) - 1))))] if v else float("nan")


def median(values):
    v = sorted(values)
    return v[len(v) // 2] if v else float("nan")


def drag_once(h, s, siblings):
    section = s._call("POST", "/execute/sync", {"script": BUILD, "args": [siblings]}, timeout=900)
    wait(s, f"return {STORE}.tree.elements.get(arguments[0]).children.length === {siblings}", section, timeout=300)
    last = s.run(f"return {STORE}.tree.elements.get(arguments[0]).children.slice(-1)[0]", section)
    wait_in_frame(s, "return !!document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')", last, timeout=300)
    time.sleep(1.0)
    show_tab(s, "elements")
    entry = '[data-testid=palette-entry][data-element-type=text]'
    sx, sy = on_screen(h, s, entry)
    # Down the visible part of the canvas (inside the section wherever the frame is scrolled): every step
    # crosses a sibling or two.
    frame = s.run("const r = document.querySelector(\"iframe.canvas-frame[data-active='true']\").getBoundingClientRect();"
                  " return [r.left, r.top, r.width, r.height]")
    ox, oy = page_origin(h, s)
    tx = int(ox + frame[0] + frame[2] * 0.3)
    ty0 = int(oy + frame[1] + 30)
    ty1 = int(oy + frame[1] + frame[3] - 40)
    s.run(PROBE)
    xdotool(h, "mousemove", sx, sy)
    time.sleep(0.3)
    xdotool(h, "mousedown", 1)
    time.sleep(0.2)
    for d in (2, 4, 8):
        xdotool(h, "mousemove", sx + d, sy - d)
        time.sleep(0.1)
    # Onto the canvas, then the measured steps.
    xdotool(h, "mousemove", tx, ty0)
    time.sleep(0.5)
    s.run("window.__probe.steps = []; window.__probe.frames = []; window.__probe.mutations = [];")
    for i in range(1, STEPS + 1):
        xdotool(h, "mousemove", tx + (i % 2), ty0 + (ty1 - ty0) * i // STEPS)
        time.sleep(0.06)
    time.sleep(0.3)
    before = s.run(f"return {STORE}.tree.elements.size")
    xdotool(h, "mouseup", 1)
    wait(s, "return window.__probe.drop !== null", timeout=60)
    catch_up = s.run_async(CATCH_UP, timeout=300)
    # The drop lands where the last hint said (a sibling's edge, or past the section's own bottom edge).
    wait(s, f"return {STORE}.tree.elements.size === {before + 1}", timeout=60)
    out = s.run(ANALYSE)
    # Leave an empty page for the next run.
    s.run(f"const st = {STORE}; for (const c of [...st.tree.elements.get(st.tree.root).children]) st.removeElement(c);")
    return out, catch_up


def main():
    exe = build_app()
    results = {}
    with Harness(exe) as h:
        wm = h.start_window_manager()
        try:
            s, _ = h.session()
            s._call("POST", "/timeouts", {"script": 600000})
            try:
                canvas_ready(s)
                for n in (BASELINE_SIBLINGS, SIBLINGS):
                    out, catch_up = drag_once(h, s, n)
                    results[n] = (out, catch_up)
                    print(f"  {n} siblings: {len(out['handler'])} steps measured; handler median "
                          f"{median(out['handler']):.1f} ms p95 {p95(out['handler']):.1f} ms; painted median "
                          f"{median(out['painted']):.1f} ms p95 {p95(out['painted']):.1f} ms; longest frame gap "
                          f"{max(out['gaps'] or [0]):.0f} ms ({sum(g > GOAL_GAP_MS for g in out['gaps'])} over "
                          f"{GOAL_GAP_MS} ms); preview catch-up after the drop {catch_up:.0f} ms", flush=True)
            finally:
                s.close()
        finally:
            h.stop_process(wm)

    base, _ = results[BASELINE_SIBLINGS]
    out, catch_up = results[SIBLINGS]
    over = sum(g > GOAL_GAP_MS for g in out["gaps"])
    print(f"handler p95 at {SIBLINGS} siblings {p95(out['handler']):.1f} ms vs {p95(base['handler']):.1f} ms at "
          f"{BASELINE_SIBLINGS}")
    print(f"painted p95 at {SIBLINGS} siblings {p95(out['painted']):.1f} ms vs {p95(base['painted']):.1f} ms at "
          f"{BASELINE_SIBLINGS}")
    print(f"longest frame gap during the drag {max(out['gaps'] or [0]):.0f} ms")
    goal_line("drag.palette-handler-p95", p95(out["handler"]), "ms", "<=", GOAL_HANDLER_P95_MS)
    goal_line("drag.palette-painted-p95", p95(out["painted"]), "ms", "<=", GOAL_PAINTED_P95_MS)
    goal_line("drag.palette-frame-gaps", over, "", "=", 0, 0)
    goal_line("drag.palette-catch-up", catch_up, "ms", "<=", GOAL_CATCH_UP_MS, 0)


if __name__ == "__main__":
    main()
