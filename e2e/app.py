"""What every end-to-end test does with the application: wait for the interface, call it through the bridge."""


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
    s.wait_for("return !!window.__MARLIX_SHELL__ && document.readyState === 'complete'")
