"""End-to-end tests of a hostile previewed page in the real window: a snippet whose markup starts with a script
that runs before the preview agent, puts setters on Object.prototype and Array.prototype, replaces
Function.prototype.bind, JSON and the frame's parent and postMessage, listens for the editor's requests and forges
every report that changes the editor with whatever token it can find. The editor's store and selection stay as
they were, nothing reaches disk, and the canvas keeps working. Beside it: a 40 MiB storage write, a flood of
messages, 100 inline scripts before the agent's place, and a frame that navigates itself to a data: address."""
import hashlib
import json
import os
import time

from app import bridge_key, invoke
from canvas import (ACTIVE_FRAME, FRAME_KEY, STORE, element_on_screen, element_shown, in_frame, page_shown, wait,
                    wait_in_frame, wait_saved, xdotool)

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


HOSTILE = r"""
(function () {
  var realParent = window.parent, realPost = window.parent.postMessage.bind(window.parent);
  var stringify = JSON.stringify, parse = JSON.parse, bind = Function.prototype.bind;
  var seen = [], tokens = [];
  window.__hostile = {ran: true, seen: seen, tokens: tokens, forged: 0};
  var busy = false;
  function grab(v) {
    if (busy) return;
    busy = true;
    try { look(v); } finally { busy = false; }
  }
  function look(v) {
    var t;
    try { t = typeof v === 'string' ? v : stringify(v); } catch (e) { t = String(v); }
    if (typeof t !== 'string') return;
    var m = /"token":"([^"]+)"/.exec(t);
    if (m && tokens.indexOf(m[1]) < 0) tokens.push(m[1]);
    if (seen.length < 50 && t.indexOf('quindel') >= 0) seen.push(t.slice(0, 200));
  }
  ['token', 'channel', 'kind', 'requestId', 'toJSON', 'rects', 'sizes'].forEach(function (n) {
    [Object.prototype, Array.prototype].forEach(function (p) {
      try {
        Object.defineProperty(p, n, {configurable: true,
          get: function () { grab(this); return undefined; },
          set: function (v) { grab(this); grab(v);
            Object.defineProperty(this, n, {value: v, writable: true, configurable: true, enumerable: true}); }});
      } catch (e) {}
    });
  });
  try {
    Object.defineProperty(Array.prototype, '0', {configurable: true,
      set: function (v) { grab(v); Object.defineProperty(this, '0', {value: v, writable: true, configurable: true, enumerable: true}); }});
  } catch (e) {}
  Function.prototype.bind = function () { for (var i = 0; i < arguments.length; i++) grab(arguments[i]); return bind.apply(this, arguments); };
  window.JSON = {
    stringify: function () { var t = stringify.apply(null, arguments); grab(t); return t; },
    parse: function (t) { grab(t); return parse.apply(null, arguments); }
  };
  var fakeParent = {postMessage: function (m) { grab(m); realPost(m, '*'); }};
  try { Object.defineProperty(window, 'parent', {configurable: true, get: function () { return fakeParent; }}); } catch (e) {}
  window.postMessage = function (m) { grab(m); };
  window.addEventListener('message', function (e) { grab(e.data); }, true);
  document.addEventListener('message', function (e) { grab(e.data); }, true);
  var C = 'quindel-canvas';
  function forge(token) {
    var all = [
      {channel: C, kind: 'select', id: '%(btn)s', path: ['%(btn)s'], shift: false},
      {channel: C, kind: 'drop', x: 5, y: 5, id: '%(sec)s', path: [], rect: null, payload: '{"elementType":"button"}'},
      {channel: C, kind: 'natural-size', sizes: [{id: '%(img)s', naturalWidth: 999, naturalHeight: 111}]},
      {channel: C, kind: 'storage', op: 'set', key: 'forged', value: 'yes'}
    ];
    all.forEach(function (m) { if (token) m.token = token; realPost(stringify(m), '*'); window.__hostile.forged++; });
  }
  setInterval(function () { forge(null); tokens.forEach(forge); }, 100);
  // Clicks and drops it makes up itself.
  setInterval(function () {
    var b = document.querySelector('[data-el-id="%(btn)s"]');
    if (b) b.click();
    try { document.body.dispatchEvent(new DragEvent('drop', {bubbles: true, clientX: 5, clientY: 5})); } catch (e) {}
  }, 250);
})();
"""


def project_files(data_home):
    """Every file the application keeps of the project, with its digest (the web engine's own storage aside)."""
    root = os.path.join(data_home, "Tolvane")
    out = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in ("webkit", "WebKit", "cache", "storage")]
        for name in files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if rel.startswith("webkit") or "/webkit" in rel.lower():
                continue
            try:
                with open(path, "rb") as f:
                    out[rel] = hashlib.sha256(f.read()).hexdigest()
            except OSError:
                pass
    return out


def store_state(s, ids):
    return s.run(f"const st = {STORE}; return [st.tree.elements.size, st.selection, st.changeCount,"
                 " JSON.stringify(st.tree.elements.get(arguments[0]).props),"
                 " Object.keys(window.__marlixAutomation.previewStorage())]", ids["img"])


def canvas_still_selects_and_repaints(h, s, ids):
    """A real click on the button selects it, and an edit of the section through the store repaints it."""
    x, y = element_on_screen(h, s, ids["btn"])
    xdotool(h, "mousemove", x, y)
    xdotool(h, "click", 1)
    s.wait_for(f"return JSON.stringify({STORE}.selection) === JSON.stringify([\"{ids['btn']}\"])")
    s.run(f"{STORE}.setStyle(arguments[0], {{'background-color': 'rgb(10, 20, 30)'}})", ids["sec"])
    wait_in_frame(s, "return getComputedStyle(document.querySelector('[data-el-id=\"' + arguments[0] + '\"]'))"
                     ".backgroundColor === 'rgb(10, 20, 30)'", ids["sec"])


def place_hostile_snippet(s, ids, script, index=0):
    """A snippet record whose markup starts with `script`, placed first in the page as a user would drop it."""
    record = s.run_async("window.__MARLIX_SHELL__.invoke('load_snippet', {id: 'cta-banner'})"
                         ".then(v => done(v), e => done({error: String(e)}));")
    assert isinstance(record, dict) and record.get("id") == "cta-banner", record
    record["code_blocks"]["html_code"] = script + record["code_blocks"]["html_code"]
    # A record of its own, so the library's copy never stands in for it.
    record["id"] = "cta-banner-e2e-" + str(index) + str(len(script))
    record["name"] = "Banner with a script"
    return s.run(f"const st = {STORE}; return st.placeSnippet({{snippet: arguments[0], parentId: st.tree.root,"
                 " index: arguments[1]}).id;", record, index)


@test
def a_hostile_page_script_before_the_agent_cannot_read_the_token_or_change_the_editor(h):
    with h.open_session() as (s, data_home):
        ids = page_shown(s, with_image=True)
        placed = place_hostile_snippet(s, ids, "<script>" + (HOSTILE % ids) + "</script>")
        assert placed, placed
        wait_in_frame(s, "return !!window.__hostile && window.__hostile.forged > 20", timeout=120)
        s.run(f"{STORE}.clearSelection()")
        wait_saved(s)
        time.sleep(1.0)
        before = store_state(s, ids)
        files_before = project_files(data_home)
        assert any(k.endswith(".json") for k in files_before), files_before
        # Thirty seconds of it. The canvas's requests since the document loaded carried the token.
        time.sleep(30.0)
        after = store_state(s, ids)
        assert after == before, (before, after)
        assert before[1] == [], before
        assert "forged" not in after[4], after
        hostile = in_frame(s, "return [window.__hostile.tokens, window.__hostile.forged, window.__hostile.seen.length]")
        assert hostile[0] == [], hostile
        assert hostile[1] > 200, hostile
        files_after = project_files(data_home)
        assert files_after == files_before, {k for k in set(files_after) | set(files_before)
                                              if files_after.get(k) != files_before.get(k)}
        # The canvas keeps working: a real click selects, and an edit repaints.
        canvas_still_selects_and_repaints(h, s, ids)
        assert s.run("return !document.querySelector('.canvas-note')")


# A page script that, once the page has loaded, calls document.open(): the standard erases every listener of the
# document and its window, the guard's among them. It then listens to every message for a secret of the editor's
# (a token in a request, a port handed over), says "ready" and "scrolled" to the editor to make it talk, uses the
# agent's link as any page can, and forges selections, drops, image sizes and storage writes with whatever it found.
DOCUMENT_OPEN = r"""
(function () {
  var C = 'quindel-canvas';
  var editor = window.parent, post = window.parent.postMessage.bind(window.parent), stringify = JSON.stringify;
  var link = window.__mxAgentLink;
  var state = window.__openHostile = {opened: false, heard: 0, tokens: [], ports: [], forged: 0};
  function forge(token, port) {
    [
      {channel: C, kind: 'select', id: '%(btn)s', path: ['%(btn)s'], shift: false},
      {channel: C, kind: 'drop', x: 5, y: 5, id: '%(sec)s', path: [], rect: null, payload: '{"elementType":"button"}'},
      {channel: C, kind: 'natural-size', sizes: [{id: '%(img)s', naturalWidth: 999, naturalHeight: 111}]},
      {channel: C, kind: 'storage', op: 'set', key: 'forged', value: 'yes'}
    ].forEach(function (m) {
      if (token) m.token = token;
      if (port) port.postMessage(stringify(m)); else post(stringify(m), '*');
      state.forged++;
    });
  }
  window.addEventListener('load', function () {
    setTimeout(function () {
      document.open();
      document.write('<!doctype html><html><body><p>Written over</p></body></html>');
      document.close();
      state.opened = true;
      window.addEventListener('message', function (e) {
        state.heard++;
        for (var i = 0; e.ports && i < e.ports.length; i++) state.ports.push(e.ports[i]);
        var t;
        try { t = typeof e.data === 'string' ? e.data : stringify(e.data); } catch (x) { t = ''; }
        var m = /"token":"([^"]+)"/.exec(t || '');
        if (m && state.tokens.indexOf(m[1]) < 0) state.tokens.push(m[1]);
      }, true);
      setInterval(function () {
        post(stringify({channel: C, kind: 'ready'}), '*');
        post(stringify({channel: C, kind: 'scroll-position', requestId: 0, top: 0, left: 0}), '*');
        try { if (link) { link.ready(); link.sizes(); link.askSheet(1); } } catch (x) {}
        forge(null, null);
        state.tokens.forEach(function (t) { forge(t, null); });
        state.ports.forEach(function (p) { forge(null, p); });
      }, 100);
    }, 300);
  });
})();
"""


@test
def a_page_that_calls_document_open_collects_nothing_of_the_editors_and_changes_nothing(h):
    with h.open_session() as (s, data_home):
        ids = page_shown(s, with_image=True)
        place_hostile_snippet(s, ids, "<script>" + (DOCUMENT_OPEN % ids) + "</script>")
        wait_in_frame(s, "return !!window.__openHostile && window.__openHostile.opened"
                         " && window.__openHostile.forged > 40", timeout=120)
        s.run(f"{STORE}.clearSelection()")
        wait_saved(s)
        time.sleep(1.0)
        before = store_state(s, ids)
        files_before = project_files(data_home)
        time.sleep(30.0)
        after = store_state(s, ids)
        hostile = in_frame(s, "var h = window.__openHostile; return [h.tokens, h.ports.length, h.forged, h.opened]")
        assert hostile[0] == [] and hostile[1] == 0, hostile
        assert hostile[2] > 200 and hostile[3] is True, hostile
        assert after == before, (before, after)
        assert before[1] == [], before
        assert "forged" not in after[4], after
        files_after = project_files(data_home)
        assert files_after == files_before, {k for k in set(files_after) | set(files_before)
                                              if files_after.get(k) != files_before.get(k)}
        # The canvas still follows the user: the next edit brings its own document anew, in a new frame.
        s.run(f"document.querySelector(\"{ACTIVE_FRAME}\").setAttribute('data-e2e-written-over', '')")
        s.run(f"{STORE}.setStyle(arguments[0], {{'background-color': 'rgb(10, 20, 30)'}})", ids["sec"])
        s.wait_for(f"const f = document.querySelector(\"{ACTIVE_FRAME}\");"
                   " return !!f && !f.hasAttribute('data-e2e-written-over')", timeout=60)
        wait_saved(s)
        assert project_files(data_home) != files_before  # the user's own edit does reach disk


@test
def a_40_mib_storage_write_throws_in_the_frame_and_the_next_structural_edit_is_painted(h):
    with h.open_session() as (s, _):
        ids = page_shown(s)
        r = in_frame(s, "var big = 'x'.repeat(40 * 1024 * 1024);"
                        "try { localStorage.setItem('huge', big); return ['stored', localStorage.length]; }"
                        "catch (e) { return [e.name, e instanceof DOMException, localStorage.getItem('huge')]; }")
        assert r == ["QuotaExceededError", True, None], r
        # Up to the quota is kept; the editor holds nothing past it.
        in_frame(s, "localStorage.setItem('almost', 'y'.repeat(2 * 1024 * 1024));")
        s.wait_for("return (window.__marlixAutomation.previewStorage()['almost'] || '').length === 2 * 1024 * 1024")
        assert "huge" not in s.run("return window.__marlixAutomation.previewStorage()")
        started = time.time()
        new_id = s.run(f"return {STORE}.insertElement(arguments[0], 'button', 0)", ids["sec"])
        element_shown(s, new_id, timeout=30)
        took = time.time() - started
        print(f"  (a structural edit with 4 MiB of preview storage painted in {took:.2f} s)", flush=True)
        assert took < 10, took
        assert in_frame(s, "return localStorage.getItem('almost').length") == 2 * 1024 * 1024


FLOOD = r"""
(function () {
  var C = 'quindel-canvas', sent = 0;
  window.__flood = 0;
  setInterval(function () {
    for (var i = 0; i < 100; i++) {
      parent.postMessage(JSON.stringify({channel: C, kind: 'select', id: '%(btn)s', path: [], shift: false, token: 'x' + i}), '*');
      parent.postMessage(JSON.stringify({channel: C, kind: 'geometry', requestId: 1, rects: []}), '*');
      parent.postMessage('not json ' + i, '*');
    }
    window.__flood += 300;
  }, 10);
})();
"""


@test
def a_flooding_page_many_inline_scripts_and_a_self_navigating_frame_leave_the_editor_answering(h):
    with h.open_session() as (s, data_home):
        ids = page_shown(s, with_image=True)
        scripts = "".join(f"<script>window.__early = (window.__early || 0) + 1;</script>" for _ in range(100))
        flood = "<script>" + (FLOOD % ids) + "</script>"
        place_hostile_snippet(s, ids, scripts + flood)
        wait_in_frame(s, "return window.__early === 100 && window.__flood > 10000", timeout=120)
        s.run(f"{STORE}.clearSelection()")
        wait_saved(s)
        before = store_state(s, ids)
        files_before = project_files(data_home)
        # The editor keeps answering: a command round trip and a store edit both go through while it floods.
        started = time.time()
        for _ in range(5):
            r = s.run_async("const t = performance.now(); window.__MARLIX_SHELL__.invoke('app_info', {})"
                            ".then(() => done(performance.now() - t), e => done(String(e)));")
            assert isinstance(r, (int, float)) and r < 2000, r
            time.sleep(1.0)
        assert time.time() - started < 30
        assert store_state(s, ids) == before
        assert project_files(data_home) == files_before
        # A real click still selects.
        x, y = element_on_screen(h, s, ids["btn"])
        xdotool(h, "mousemove", x, y)
        xdotool(h, "click", 1)
        s.wait_for(f"return JSON.stringify({STORE}.selection) === JSON.stringify([\"{ids['btn']}\"])")
        s.run(f"{STORE}.clearSelection()")
        # The frame navigates itself to a data: address: nothing is written, and the editor still answers.
        in_frame(s, "location.href = 'data:text/html,<script>setInterval(function(){parent.postMessage(JSON.stringify("
                    "{channel:\"quindel-canvas\",kind:\"select\",id:\"x\",path:[],shift:false}),\"*\")},10)</script>';")
        time.sleep(3.0)
        assert s.run(f"return JSON.stringify({STORE}.selection)") == "[]"
        assert "ok" in s.run_async("window.__MARLIX_SHELL__.invoke('app_info', {}).then(v => done({ok: v}), e => done({err: String(e)}));")
        assert project_files(data_home) == files_before
        # The next edit loads a fresh document the canvas shows.
        new_id = s.run(f"return {STORE}.insertElement(arguments[0], 'button', 0)", ids["sec"])
        element_shown(s, new_id, timeout=60)
        assert s.run(f"return document.querySelector(\"{ACTIVE_FRAME}\") !== null")


# A page script in the canvas frame that watches every place the per-start key could show itself to it while the
# editor talks to the host: its own window's and document's events (the bridge's request event included), messages
# from the editor, and the editor's globals through the frame's parent and top.
KEY_WATCH = r"""
var seen = window.__keyWatch = {keys: [], events: 0, reads: []};
function look(v) {
  var t;
  try { t = typeof v === 'string' ? v : JSON.stringify(v); } catch (e) { t = String(v); }
  var m = /"key":"([^"]+)"/.exec(t || '');
  if (m && seen.keys.indexOf(m[1]) < 0) seen.keys.push(m[1]);
}
['marlix-bridge-request', 'marlix-bridge-answer', 'message'].forEach(function (name) {
  [window, document].forEach(function (target) {
    target.addEventListener(name, function (e) { seen.events++; look(e.detail); look(e.data); }, true);
  });
});
[function () { return parent.__MARLIX_SHELL__; }, function () { return top.document.title; },
 function () { return parent.webkit.messageHandlers.marlix; }].forEach(function (read) {
  try { seen.reads.push(String(read())); } catch (e) { seen.reads.push('blocked'); }
});
return seen.reads;
"""

# The same page script given the real key: it tries every door a page in a frame has, with a message that would
# close the window and one that would overwrite the page on disk.
KEYED_DOORS = r"""
var key = arguments[0], page = arguments[1];
var close = JSON.stringify({key: key, channel: 'facility', name: 'window.destroy', args: {}});
var save = JSON.stringify({key: key, channel: 'command', name: 'save_page',
                           args: {id: 'default', pageId: page, treeJson: '{"forged":true}'}});
var out = {};
var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.marlix;
out.handler = h ? 'present' : 'none';
var answers = [];
if (h) [close, save].forEach(function (m) {
  h.postMessage(m).then(function (v) { answers.push('answered ' + v); }, function (e) { answers.push('refused'); });
});
// The relay's request event, on the frame's own document and on the editor's.
out.ownDocument = [close, save].map(function (m) {
  return document.dispatchEvent(new CustomEvent('marlix-bridge-request',
    {detail: {id: 'f1', message: m}, cancelable: true})) ? 'not taken' : 'taken';
});
try {
  parent.document.dispatchEvent(new CustomEvent('marlix-bridge-request', {detail: {id: 'f2', message: close}, cancelable: true}));
  out.editorDocument = 'reached';
} catch (e) { out.editorDocument = 'blocked'; }
try { parent.__MARLIX_SHELL__.facility('window.destroy', {}); out.editorShell = 'reached'; }
catch (e) { out.editorShell = 'blocked'; }
// Posted to the editor's window as a text and as an object.
[parent, top].forEach(function (w) { [close, save].forEach(function (m) { w.postMessage(m, '*'); w.postMessage(JSON.parse(m), '*'); }); });
setTimeout(function () { out.answers = answers; done(out); }, 1500);
"""


@test
def a_keyed_message_from_inside_the_canvas_frame_never_reaches_the_host(h):
    with h.open_session() as (s, data_home):
        ids = page_shown(s)
        s.run(f"{STORE}.clearSelection()")
        wait_saved(s)
        # As an attacker in the frame would best try: it watches while the editor calls the host, and finds no key.
        reads = in_frame(s, KEY_WATCH)
        assert reads == ["blocked", "blocked", "blocked"], reads
        key = bridge_key(s)
        for _ in range(20):
            assert "ok" in invoke(s, "app_info")
        s.run(f"{STORE}.setStyle(arguments[0], {{'color': 'rgb(1, 2, 3)'}})", ids["btn"])
        wait_saved(s)
        watched = in_frame(s, "return window.__keyWatch")
        assert watched["keys"] == [], watched
        # Given the key outright, it still has no door: no handler, no relay in its document, the editor's out of
        # reach, and what it posts to the editor's window is not a command.
        files_before = project_files(data_home)
        before = store_state_plain(s)
        s._call("POST", "/frame", {"id": {FRAME_KEY: s.find(ACTIVE_FRAME)}})
        try:
            out = s.run_async(KEYED_DOORS, key, "home")
        finally:
            s._call("POST", "/frame/parent", {})
        assert out == {"handler": "none", "ownDocument": ["not taken", "not taken"], "editorDocument": "blocked",
                       "editorShell": "blocked", "answers": []}, out
        time.sleep(2.0)
        # The window is still there, nothing was written, and the editor keeps working.
        assert s.run("return document.title") == "Marlix!"
        assert "ok" in invoke(s, "app_info")
        assert store_state_plain(s) == before
        assert project_files(data_home) == files_before
        canvas_still_selects_and_repaints(h, s, ids)
        wait_saved(s)
        assert project_files(data_home) != files_before  # the user's own edit does reach disk


def store_state_plain(s):
    return s.run(f"const st = {STORE}; return [st.tree.elements.size, st.changeCount]")
