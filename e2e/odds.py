"""Loose ends in the real window: the Deploy panel provisioning the schema into a real MariaDB on 127.0.0.1 with
the password taken from a real gnome-keyring; the orphan warning's dialog answered as a user does; and the editor
frame at the smallest window size, in both themes."""
import json
import os
import shutil
import subprocess
import tempfile
import time

from app import booted
from backend import Keyring, click, click_button, project_dir, type_text, wait_for_file
from frame import close_welcome
import services

TESTS = []

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHOTS = os.environ.get("MARLIX_E2E_SHOTS")
VECTOR = os.path.join(ROOT, "testdata", "shared", "mysql-provisioning.json")
NO_PASSWORD = "No MySQL password is stored for this project. Save it in the Backend panel's database section first."


def test(fn):
    TESTS.append(fn)
    return fn


def shot(s, name):
    if SHOTS:
        s.screenshot(os.path.join(SHOTS, name))


def free_port():
    import socket
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


class MariaDb:
    """A throw-away MariaDB on 127.0.0.1 with a "site" database and account, stopped by its own pid."""

    def __init__(self, scratch):
        self.dir = tempfile.mkdtemp(prefix="maria-", dir=scratch)
        self.socket = os.path.join(self.dir, "mysqld.sock")
        self.port = free_port()
        self.password = "pw-e2e-" + os.urandom(4).hex()
        data = os.path.join(self.dir, "data")
        subprocess.run(["/usr/bin/mariadb-install-db", "--no-defaults", f"--datadir={data}", "--user=root",
                        "--auth-root-authentication-method=socket", "--skip-test-db"],
                       check=True, capture_output=True, timeout=300)
        self.proc = subprocess.Popen(
            ["/usr/sbin/mariadbd", "--no-defaults", f"--datadir={data}", f"--socket={self.socket}", f"--port={self.port}",
             "--bind-address=127.0.0.1", "--user=root", f"--pid-file={os.path.join(self.dir, 'mysqld.pid')}",
             f"--log-error={os.path.join(self.dir, 'error.log')}", "--skip-name-resolve", "--innodb-buffer-pool-size=64M"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 120
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError(f"mariadbd {services.exit_words(self.proc.returncode)} at start; "
                                     + services.log_tail(os.path.join(self.dir, "error.log")))
            if subprocess.run(["/usr/bin/mariadb-admin", "--no-defaults", f"--socket={self.socket}", "-u", "root", "ping"],
                              capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        else:
            raise AssertionError("mariadbd did not answer within 120 s; "
                                 + services.log_tail(os.path.join(self.dir, "error.log")))
        services.watch("mariadbd", self.proc, log=os.path.join(self.dir, "error.log"))
        self.sql(f"CREATE DATABASE site; CREATE USER 'site'@'127.0.0.1' IDENTIFIED BY '{self.password}'; "
                 "GRANT ALL ON site.* TO 'site'@'127.0.0.1';")

    def sql(self, statement):
        r = subprocess.run(["/usr/bin/mariadb", "--no-defaults", f"--socket={self.socket}", "-u", "root", "-N", "-B",
                            "-e", statement], capture_output=True, text=True, timeout=60)
        assert r.returncode == 0, r.stderr
        return r.stdout

    def stop(self):
        services.forget(self.proc)
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def open_tab(s, tab):
    s.wait_for(f"return !!document.getElementById('rail-tab-{tab}')")
    click(s, f"#rail-tab-{tab}")
    s.wait_for(f"return document.getElementById('rail-tab-{tab}').getAttribute('aria-selected') === 'true'")


def section_text(s, label):
    return s.run(f"const el = document.querySelector('section[aria-label=\"{label}\"]'); return el ? el.innerText : ''")


def wait_section(s, label, text, timeout=180):
    s.wait_for(f"const el = document.querySelector('section[aria-label=\"{label}\"]');"
               f"return !!el && el.innerText.includes({json.dumps(text)})", timeout=timeout)


def site_record(data):
    with open(os.path.join(project_dir(data), "site.json")) as f:
        return json.load(f)


def wait_record(data, check, timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            record = site_record(data)
            if check(record):
                return record
        except (OSError, ValueError):
            pass
        time.sleep(0.2)
    raise AssertionError(f"site.json did not reach the expected state: {site_record(data)}")


@test
def the_deploy_panel_provisions_the_schema_into_mariadb(h):
    with open(VECTOR) as f:
        vector = json.load(f)
    keyring = Keyring(h.scratch)
    db = None
    try:
        db = MariaDb(h.scratch)
        env = keyring.app_env()
        # A saved project, then its backend set to MySQL with the vector's schema, as the Backend panel saves it.
        s, data = h.session(extra_env=env)
        try:
            booted(s)
            s.wait_for("const f = document.querySelector('.app-footer'); return f && f.textContent === 'Autosaved to disk.'")
            wait_for_file(os.path.join(project_dir(data), "site.json"))
        finally:
            s.close()
        time.sleep(0.5)
        record = site_record(data)
        record["backend"] = {"driver": "mysql", "schema": vector["schema"],
                             "mysql": {"host": "127.0.0.1", "port": db.port, "database": "site", "user": "site"}}
        with open(os.path.join(project_dir(data), "site.json"), "w") as f:
            json.dump(record, f)

        s, _ = h.session(data_home=data, extra_env=env)
        try:
            booted(s)
            s.wait_for("return !document.getElementById('splash')", timeout=60)
            close_welcome(s)
            open_tab(s, "deploy")
            wait_section(s, "Provision database", "create-only")
            # No password in the keychain yet: the refusal is the report, and nothing is marked provisioned.
            click_button(s, "Provision the MySQL database")
            wait_section(s, "Provision database", NO_PASSWORD)
            assert s.run("return !!document.querySelector('section[aria-label=\"Provision database\"] .deploy-error')")
            assert db.sql("SHOW TABLES FROM site") == ""

            # The password goes in through the Backend panel, once.
            open_tab(s, "backend")
            s.run("document.querySelectorAll('.backend-mysql input').forEach((el, i) => el.id = 'mx-fact-' + i)")
            type_text(s, "#mx-fact-4", db.password)
            click_button(s, "Save backend configuration")
            s.wait_for("return document.querySelector('.backend-panel').innerText.includes('Password saved in the keychain')",
                       timeout=120)
            assert keyring.lookup("mysql-default") == db.password

            open_tab(s, "deploy")
            click_button(s, "Provision the MySQL database")
            wait_section(s, "Provision database", "The migration ran to completion: 3 table(s) created, 0 already existed")
            text = section_text(s, "Provision database")
            for table in vector["existing"]:
                assert f"created {table}" in text, text
            assert db.password not in text
            assert sorted(db.sql("SHOW TABLES FROM site").split()) == sorted(vector["existing"])
            # The tables behave on the server: the key counts up, defaults fill in, a fraction survives.
            db.sql("INSERT INTO site.orders (email, share) VALUES ('a@example.com', 3.75)")
            assert db.sql("SELECT id, share, note FROM site.orders") == "1\t3.75\tit's new\n"
            wait_record(data, lambda r: r.get("delivery", {}).get("databaseProvisioned") is True)
            shot(s, "odds-provisioned.png")

            # Again: create-only, every table left as it was with its row.
            click_button(s, "Provision the MySQL database")
            wait_section(s, "Provision database", "0 table(s) created, 3 already existed")
            text = section_text(s, "Provision database")
            for table in vector["existing"]:
                assert f"already existed and was left as it was: {table}" in text, text
            assert db.sql("SELECT COUNT(*) FROM site.orders") == "1\n"
            shot(s, "odds-provisioned-again.png")
        finally:
            s.close()
    finally:
        if db is not None:
            db.stop()
        keyring.stop()


# ---- The orphan warning's dialog ------------------------------------------------------------------------------

ORPHAN_DIALOG = "[role=dialog][aria-label='This action has no counterpart']"


def draw_binding(h, s, ids, names):
    """The arrow tool drags a connector from the button to the text with the real pointer; the curated
    show-or-hide action is picked from the menu. Answers the binding as stored."""
    from bindings import bindings_of, by_label, by_text, click_at, draw_connector, on_screen
    from canvas import wait
    draw_connector(h, s, names['btn'], ids["txt"])
    offer = "Show or hide an element. From the curated library"
    wait(s, by_label(offer), timeout=60)
    click_at(h, on_screen(h, s, by_label(offer)))
    wait(s, "return !document.querySelector('[data-testid=action-menu]')")
    click_at(h, on_screen(h, s, by_text(".toolbar button", "Select")))
    made = bindings_of(s)
    assert len(made) == 1 and made[0]["targets"] == [ids["txt"]], made
    return made[0]


def in_dialog(selector, text):
    return ("const d = document.querySelector(%s); if (!d) return null;"
            "return Array.from(d.querySelectorAll(%s)).find(e => e.textContent.trim() === %s);") % (
        json.dumps(ORPHAN_DIALOG), json.dumps(selector), json.dumps(text))


ORPHAN_TOAST_JS = ("return Array.from(document.querySelectorAll('.ui-toast')).find(t =>"
                   " t.querySelector('.ui-toast-message').textContent.includes('It acts on nothing now.'))")


@test
def the_orphan_dialog_ignores_deletes_and_adds_a_snippet_that_survives_a_reload(h):
    from bindings import bindings_of, by_label, by_text, click_at, on_screen
    from canvas import STORE, build_page, canvas_ready, shot as screen_shot, wait, wait_saved
    s, data = h.session()
    try:
        canvas_ready(s)
        ids = build_page(s)
        names = s.run(f"const st = {STORE}; const n = id => st.tree.elements.get(id).name;"
                      "return {btn: n(arguments[0]), txt: n(arguments[1])};", ids["btn"], ids["txt"])
        binding = draw_binding(h, s, ids, names)

        # The target deleted from the Layers panel's menu, with the pointer: the warning waits as a toast.
        click_at(h, on_screen(h, s, "return document.getElementById('rail-tab-layers')"))
        click_at(h, on_screen(h, s, by_label(f"Actions for {names['txt']}")))
        click_at(h, on_screen(h, s, by_text(".element-menu-popover [role=menuitem], .element-menu-popover button", "Delete")))
        wait(s, f"return !{STORE}.tree.elements.has(arguments[0])", ids["txt"])
        toast = wait(s, ORPHAN_TOAST_JS + "?.querySelector('.ui-toast-message').textContent")
        assert toast == f"Show or hide an element used to act on {ids['txt']}, which no longer exists. It acts on nothing now.", toast
        orphan = bindings_of(s)
        assert len(orphan) == 1 and orphan[0]["params"].get("lost-targets") == ids["txt"], orphan
        steps = s.run(f"return {STORE}.past.length")
        resolve = ORPHAN_TOAST_JS + "?.querySelector('.ui-toast-buttons button')"

        # "Resolve it" opens the dialog with its lede and three answers.
        click_at(h, on_screen(h, s, resolve))
        wait(s, f"return !!document.querySelector({json.dumps(ORPHAN_DIALOG)})")
        lede = s.run("return document.querySelector('[data-testid=orphan-lede]').textContent")
        assert lede == (f"The action Show or hide an element used to act on {ids['txt']}, which no longer exists, so it acts "
                        "on nothing now. Add the kind of snippet needed to give it one, or delete the action that is "
                        "causing the trouble."), lede
        buttons = s.run(f"return Array.from(document.querySelector({json.dumps(ORPHAN_DIALOG)}).querySelectorAll('button'))"
                        ".map(b => b.textContent)")
        assert buttons == ["Add snippet", "Delete the action", "Ignore"], buttons
        screen_shot(h, "odds-orphan-dialog")

        # Ignore: the dialog goes, the toast and the binding stay, nothing is recorded.
        click_at(h, on_screen(h, s, in_dialog("button", "Ignore")))
        wait(s, f"return !document.querySelector({json.dumps(ORPHAN_DIALOG)})")
        assert s.run(ORPHAN_TOAST_JS + " !== undefined")
        assert bindings_of(s) == orphan and s.run(f"return {STORE}.past.length") == steps

        # Delete the action: one undo step; the toast goes with the binding. Undo brings both back.
        click_at(h, on_screen(h, s, resolve))
        click_at(h, on_screen(h, s, in_dialog("button", "Delete the action")))
        wait(s, f"return !document.querySelector({json.dumps(ORPHAN_DIALOG)})")
        assert bindings_of(s) == []
        wait(s, ORPHAN_TOAST_JS + " === undefined")
        assert s.run(f"return {STORE}.past.length") == steps + 1
        s.run(f"{STORE}.undo()")
        wait(s, ORPHAN_TOAST_JS + " !== undefined")
        assert bindings_of(s) == orphan

        # Add snippet: the picker reads the library; Add with nothing chosen is refused with its sentence.
        click_at(h, on_screen(h, s, resolve))
        click_at(h, on_screen(h, s, in_dialog("button", "Add snippet")))
        wait(s, "return !!document.querySelector('[data-testid=orphan-picker] [role=radiogroup]')", timeout=120)
        click_at(h, on_screen(h, s, in_dialog("[data-testid=orphan-picker] button", "Add")))
        wait(s, "const a = document.querySelector('[data-testid=orphan-picker] [role=alert]'); return a && a.textContent === 'Choose one of the snippets first.'")
        choices = s.run("return Array.from(document.querySelectorAll('[data-testid=orphan-picker] input[type=radio]')).map(i => i.value)")
        assert choices, choices
        screen_shot(h, "odds-orphan-picker")
        click_at(h, on_screen(h, s, "return document.querySelector('[data-testid=orphan-picker] .orphan-candidate')"))
        wait(s, "return document.querySelector('[data-testid=orphan-picker] input[type=radio]').checked")
        chosen = choices[0]
        click_at(h, on_screen(h, s, in_dialog("[data-testid=orphan-picker] button", "Add")))
        wait(s, f"return !document.querySelector({json.dumps(ORPHAN_DIALOG)})")
        wait(s, ORPHAN_TOAST_JS + " === undefined")
        # The record is the page root's first child; the binding stays, answered; placing and answering are two steps.
        first = s.run(f"const st = {STORE}; const root = st.tree.elements.get(st.tree.root);"
                      "const el = st.tree.elements.get(root.children[0]); return {id: el.id, snippet: el.snippetId};")
        assert first["snippet"] == chosen, (first, chosen)
        answered = bindings_of(s)
        assert len(answered) == 1 and answered[0]["params"].get("orphaned-answered") is True, answered
        assert s.run(f"return {STORE}.past.length") == steps + 2
        screen_shot(h, "odds-orphan-answered")
        wait_saved(s)
        home = os.path.join(project_dir(data), "pages", "home.json")
        deadline = time.time() + 60
        while time.time() < deadline:
            with open(home) as f:
                page = json.load(f)
            stored = [b for el in page["elements"].values() for b in (el.get("bindings") or [])]
            if stored and stored[0].get("params", {}).get("orphaned-answered") is True:
                break
            time.sleep(0.2)
        assert stored and stored[0]["params"]["orphaned-answered"] is True, stored
    finally:
        s.close()

    # A restart does not bring the answered warning back; the binding is still the user's.
    s, _ = h.session(data_home=data)
    try:
        canvas_ready(s)
        wait(s, f"return {STORE}.tree.elements.size > 3")
        time.sleep(1.0)
        assert s.run(ORPHAN_TOAST_JS + " === undefined")
        assert [b["id"] for b in bindings_of(s)] == [answered[0]["id"]]
    finally:
        s.close()


# ---- The editor frame at the smallest window ------------------------------------------------------------------

LAYOUT = """
const box = sel => { const e = document.querySelector(sel); if (!e) return null; const b = e.getBoundingClientRect();
  return {left: Math.round(b.left), width: Math.round(b.width), top: Math.round(b.top), height: Math.round(b.height)}; };
const tops = [...document.querySelectorAll('.toolbar button')].filter(b => b.offsetParent !== null)
  .map(b => Math.round(b.getBoundingClientRect().top));
return {inner: innerWidth, left: box('.rail-left'), right: box('.rail-right'), canvas: box('.canvas-column'),
        toolbarRows: new Set(tops).size, scrollWidth: document.documentElement.scrollWidth};
"""


OVERFLOW = """
const panel = document.getElementById('rail-panel-' + arguments[0]);
const edge = panel.getBoundingClientRect().right;
// Inside a box that scrolls or clips sideways, running past the edge is that box's design, not an overflow.
const clipped = e => { for (let a = e.parentElement; a && a !== panel; a = a.parentElement)
  if (getComputedStyle(a).overflowX !== 'visible') return true; return false; };
return [...panel.querySelectorAll('*')].filter(e => { const r = e.getBoundingClientRect(); return r.width > 0 && r.right > edge + 1 && !clipped(e); })
  .map(e => (typeof e.className === 'string' && e.className ? e.className : e.tagName) + ' +' + Math.round(e.getBoundingClientRect().right - edge))
  .slice(0, 5);
"""


def choose_theme(s, theme):
    s.run("const st = JSON.parse(localStorage.getItem('quindel.chrome') || '{}');"
          "localStorage.setItem('quindel.chrome', JSON.stringify(Object.assign(st, {version: 1, themeId: arguments[0]})));"
          "window.dispatchEvent(new CustomEvent('quindel:chrome-settings', {detail: {}}));", theme)
    expected = "#16181d" if theme == "graphite" else "#f2f4f8"
    s.wait_for("return getComputedStyle(document.documentElement).getPropertyValue('--ui-surface').trim() === "
               + json.dumps(expected))
    time.sleep(1.5)  # the picture trails the page by up to a second on a loaded machine


@test
def the_frame_keeps_the_canvas_room_at_the_smallest_window_in_both_themes(h):
    from brand_import import DIALOG, click_text, open_import, type_into
    from canvas import canvas_ready, shot as screen_shot
    s, _ = h.session()
    try:
        canvas_ready(s)
        for width, height in ((1024, 640), (1440, 900)):
            s._call("POST", "/window/rect", {"width": width, "height": height})
            # The rails give way before the canvas goes below its narrowest width; a wide window keeps them whole.
            expected = (220, 280) if width == 1024 else (280, 380)
            s.wait_for(f"return innerWidth === {width} && document.querySelector('.rail-left').offsetWidth === {expected[0]}"
                       f" && document.querySelector('.rail-right').offsetWidth === {expected[1]}")
            time.sleep(0.5)
            m = s.run(LAYOUT)
            assert m["canvas"]["width"] >= 360, m
            assert m["scrollWidth"] == width, m
            assert m["toolbarRows"] == 1, m
            if width == 1024:
                # Every panel fits its rail at the rails' narrowest widths: nothing runs past the rail's edge.
                for tab in ("properties", "backend", "deploy", "chat", "responsive", "contrast", "dependencies",
                            "elements", "library", "layers", "theme", "assets"):
                    click(s, f"#rail-tab-{tab}")
                    s.wait_for(f"return !document.getElementById('rail-panel-{tab}').hidden")
                    # A panel that scales to its rail measures it in the page's next rendering update, which
                    # a loaded machine delivers late: wait for the fit, then say what still runs past if it never came.
                    try:
                        s.wait_for("return (function () {" + OVERFLOW.replace("arguments[0]", json.dumps(tab))
                                   + "})().length === 0", timeout=30)
                    except AssertionError:
                        pass
                    past = s.run(OVERFLOW, tab)
                    assert past == [], (tab, past)
                    if tab in ("assets", "deploy"):
                        screen_shot(h, f"odds-{tab}-1024")
                click(s, "#rail-tab-elements")
                click(s, "#rail-tab-properties")
            for theme in ("graphite", "paper"):
                choose_theme(s, theme)
                screen_shot(h, f"odds-frame-{width}-{theme}")

        # The import dialog's paste route with its target choice, at the smallest window.
        s._call("POST", "/window/rect", {"width": 1024, "height": 640})
        s.wait_for("return innerWidth === 1024")
        open_import(s)
        click_text(s, "Paste code")
        s.wait_for("return !!document.querySelector('.paste-route textarea')")
        type_into(s, ".paste-route textarea", "<section><h1>Hello</h1><p>A paragraph.</p></section>")
        click_text(s, "Preview adoption")
        s.wait_for("return !!document.querySelector('.import-target legend')")
        # The legend reads as the group's heading, above its choices, not set into a border or beside them.
        legend = s.run("const l = document.querySelector('.import-target legend').getBoundingClientRect();"
                       "const c = document.querySelector('.import-target label').getBoundingClientRect();"
                       "return {legendBottom: l.bottom, choiceTop: c.top, legendLeft: l.left, choiceLeft: c.left};")
        assert legend["legendBottom"] <= legend["choiceTop"] + 1, legend
        assert abs(legend["legendLeft"] - legend["choiceLeft"]) <= 1, legend
        for theme in ("graphite", "paper"):
            choose_theme(s, theme)
            s.run(f"document.querySelector({json.dumps(DIALOG)}).querySelector('.import-target').scrollIntoView()")
            screen_shot(h, f"odds-import-{theme}")
    finally:
        s.close()
