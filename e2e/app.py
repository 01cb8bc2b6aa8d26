"""What every end-to-end test does with the application: wait for the interface, call it through the bridge."""
import json


def invoke(s, name, args=None):
    """Calls a command through the real bridge; answers {"ok": value} or {"err": text}."""
    return s.run_async(
        "window.__MARLIX_SHELL__.invoke(arguments[0], arguments[1])"
        ".then(v => done({ok: v === undefined ? null : v}), e => done({err: String(e)}));",
        name, args or {})


def facility(s, op, args=None):
    """Calls a window facility through the real bridge; answers {"ok": value} or {"err": text}."""
    return s.run_async(
        "window.__MARLIX_SHELL__.facility(arguments[0], arguments[1])"
        ".then(v => done({ok: v === undefined ? null : v}), e => done({err: String(e)}));",
        op, args or {})


def booted(s):
    """Waits for the page and the shell's code: the automation hooks go in just before the shell renders."""
    s.wait_for("return !!window.__MARLIX_SHELL__ && document.readyState === 'complete' && !!window.__marlixAutomation")


def panel_text(s, panel):
    """What the first element the selector `panel` names shows."""
    return s.run(f"return document.querySelector({json.dumps(panel)}).innerText")


def wait_panel_text(s, panel, text, timeout=120):
    """Waits until the element the selector `panel` names is shown and its text holds `text`."""
    s.wait_for(f"const p = document.querySelector({json.dumps(panel)}); return !!p && p.innerText.includes({json.dumps(text)})",
               timeout=timeout)


# The one door to the host: a request event on the top document, which the shell's relay (in a script world of
# its own, top frame only) takes, posts, and answers with an answer event. A message written by hand goes through
# it exactly as the interface's bridge sends one.
POST_RAW = """
function postRaw(message) {
  return new Promise(function (resolve, reject) {
    var id = 'e2e-' + Math.random().toString(36).slice(2);
    function onAnswer(e) {
      var d = e.detail;
      if (!d || d.id !== id) return;
      document.removeEventListener('marlix-bridge-answer', onAnswer);
      if (d.ok === true) resolve(d.value); else reject(d.value);
    }
    document.addEventListener('marlix-bridge-answer', onAnswer);
    var taken = !document.dispatchEvent(new CustomEvent('marlix-bridge-request',
      {detail: {id: id, message: message}, cancelable: true}));
    if (!taken) { document.removeEventListener('marlix-bridge-answer', onAnswer); reject('no relay took it'); }
  });
}
"""


# As POST_RAW, with `texts` sent ahead in text events of their own and the request naming `beside` of them, as
# the interface's bridge sends its long texts.
POST_BESIDE = POST_RAW.replace(
    "var taken = !document.dispatchEvent(new CustomEvent('marlix-bridge-request',\n      {detail: {id: id, message: message}",
    "texts.forEach(function (t) { document.dispatchEvent(new CustomEvent('marlix-bridge-text', {detail: t})); });\n"
    "    var taken = !document.dispatchEvent(new CustomEvent('marlix-bridge-request',\n"
    "      {detail: {id: id, message: message, beside: beside}").replace("function postRaw(message)", "function postRaw(message, texts, beside)")


def post_beside(s, message, texts, beside, timeout=60):
    """Posts `message` with `texts` sent ahead of it and the request naming `beside` texts; answers as post_raw."""
    return s.run_async(POST_BESIDE + "postRaw(arguments[0], arguments[1], arguments[2]).then(v => done({ok: v}), "
                       "e => done({err: String(e)}));", message, texts, beside, timeout=timeout)


def post_raw(s, message, timeout=60):
    """Posts `message` (a text, or a list of texts) to the host as written; answers {"ok": text} or {"err": text}."""
    return s.run_async(POST_RAW + "postRaw(arguments[0]).then(v => done({ok: v}), e => done({err: String(e)}));",
                       message, timeout=timeout)


# Reads the per-start key from the next message the interface's bridge sends (a test may know it; a page never).
SNIFF_KEY = """
window.addEventListener('marlix-bridge-request', function take(e) {
  var m = e.detail && e.detail.message;
  var text = Array.isArray(m) ? m[0] : m;
  if (typeof text !== 'string') return;
  window.removeEventListener('marlix-bridge-request', take, true);
  done(JSON.parse(text).key);
}, true);
window.__MARLIX_SHELL__.invoke('app_info', {});
"""


def bridge_key(s):
    return s.run_async(SNIFF_KEY)
