"""The Backend panel in the real window with real PHP and a real keyring: MySQL facts and the password saved
once, the local migration, the handler test of the corpus contact form, binding the handler to a form, and a
window that keeps answering while a slow PHP child runs."""
import json
import os
import shutil
import sqlite3
import subprocess
import tempfile
import time

from app import booted, panel_text, wait_panel_text
from frame import close_welcome
import services

TESTS = []

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "backend-home.json")
PORT_SENTENCE = "The port must be a whole number between 1 and 65535."
FORGED_HOST = ("The host must not be empty and must not contain ; = or control characters, because they would forge "
               "the database connection string.")


def project_dir(data):
    return os.path.join(data, "Tolvane", "projects", "default")


def wait_for_file(path, timeout=60.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.isfile(path):
            return
        time.sleep(0.1)
    raise AssertionError(f"{path} was not written")


def test(fn):
    TESTS.append(fn)
    return fn


class Keyring:
    """A private D-Bus session bus with an unlocked gnome-keyring on it, stopped by process id."""

    def __init__(self, scratch):
        self.base = tempfile.mkdtemp(prefix="keyring-", dir=scratch)
        self.run_dir = os.path.join(self.base, "run")
        os.makedirs(self.run_dir, mode=0o700)
        os.makedirs(os.path.join(self.base, "home"))
        self.env = dict(os.environ, HOME=os.path.join(self.base, "home"), XDG_RUNTIME_DIR=self.run_dir)
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=self.env,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True, text=True)
        self.address = self.bus.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon gave no address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        p = subprocess.run(["gnome-keyring-daemon", "--daemonize", "--unlock", "--components=secrets"],
                           input="keyring-password", env=self.env, capture_output=True, text=True, timeout=60)
        self.daemon = None
        for line in p.stdout.splitlines():
            if line.startswith("GNOME_KEYRING_PID="):
                self.daemon = int(line.split("=", 1)[1])
        # The keyring answers once its bus name is owned.
        deadline = time.time() + 60
        while time.time() < deadline:
            if self.lookup("probe-nothing") is None and self._owned():
                break
            time.sleep(0.1)
        else:
            raise AssertionError("gnome-keyring did not take the secrets name within 60 s"
                                 + ("" if p.returncode == 0 else f"; gnome-keyring-daemon said: {p.stderr.strip()}"))
        # A default keyring left locked would ask for a password on the first secret stored.
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                            "/org/freedesktop/secrets/aliases/default", "org.freedesktop.DBus.Properties.Get",
                            "string:org.freedesktop.Secret.Collection", "string:Locked"],
                           env=self.env, capture_output=True, text=True, timeout=30)
        if "boolean false" not in r.stdout:
            self.stop()
            raise AssertionError("gnome-keyring's default keyring stayed locked after the unlock with the test "
                                 "password, so every call would ask for a password" if "boolean true" in r.stdout
                                 else f"gnome-keyring did not say whether its default keyring is locked: {r.stderr.strip()}")
        if self.daemon is not None:
            services.watch("gnome-keyring-daemon", pid=self.daemon)

    def _owned(self):
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
                           env=self.env, capture_output=True, text=True, timeout=30)
        return "boolean true" in r.stdout

    def app_env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.address, "XDG_RUNTIME_DIR": self.run_dir}

    def lookup(self, account, service="tolvane-deploy"):
        r = subprocess.run(["secret-tool", "lookup", "service", service, "account", account], env=self.env,
                           capture_output=True, text=True, timeout=30)
        return r.stdout if r.returncode == 0 else None

    def stop(self):
        if self.daemon is not None:
            services.forget(pid=self.daemon)
            try:
                os.kill(self.daemon, 15)
            except ProcessLookupError:
                pass
        try:
            os.killpg(self.bus.pid, 15)
        except ProcessLookupError:
            pass
        self.bus.wait(timeout=30)


# ---- WebDriver element commands: real clicks and real typing -------------------------------------------------

def element(s, css):
    return s.find(css)


def click(s, css):
    s._call("POST", f"/element/{element(s, css)}/click", {})


def type_text(s, css, text, clear=True):
    el = element(s, css)
    if clear:
        s._call("POST", f"/element/{el}/clear", {})
    if text:
        s._call("POST", f"/element/{el}/value", {"text": text})


def click_button(s, text):
    """Clicks the enabled button whose text is exactly `text` through a real click."""
    # The button is marked where it is found: an index into all buttons would name another one if any button
    # came or went between two queries (a panel loading its parts, a status line).
    s.wait_for(
        "document.querySelectorAll('[data-mx-click]').forEach(b => b.removeAttribute('data-mx-click'));"
        f"const b = [...document.querySelectorAll('button')].find(b => b.textContent === {json.dumps(text)} && !b.disabled);"
        "if (!b) return null; b.setAttribute('data-mx-click', ''); return true;",
        timeout=120)
    s._call("POST", f"/element/{element(s, '[data-mx-click]')}/click", {})


def choose(s, select_label, value):
    click(s, f'select[aria-label="{select_label}"] option[value="{value}"]')


def page_text(s):
    return panel_text(s, ".backend-panel")


def wait_text(s, text, timeout=120):
    wait_panel_text(s, ".backend-panel", text, timeout)


def open_panel(s):
    """The right rail's Backend tab, clicked as a user does once the splash and the welcome are gone."""
    booted(s)
    s.wait_for("return !document.getElementById('splash')", timeout=60)
    close_welcome(s)
    s.wait_for("return !!document.getElementById('rail-tab-backend')")
    s.run("document.getElementById('rail-tab-backend').click()")
    s.wait_for("return !!document.querySelector('.backend-panel')")


def project_with_contact_page(h, env):
    """An autosaved project whose home page holds a contact form and the placed corpus contact handler."""
    s, data = h.session(extra_env=env)
    try:
        booted(s)
        s.wait_for("const f = document.querySelector('.app-footer'); return f && f.textContent === 'Autosaved to disk.'")
        wait_for_file(os.path.join(project_dir(data), "pages", "home.json"))
    finally:
        s.close()
    time.sleep(0.5)
    shutil.copyfile(FIXTURE, os.path.join(project_dir(data), "pages", "home.json"))
    return data


@test
def the_backend_panel_saves_mysql_migrates_tests_and_binds_a_handler(h):
    keyring = Keyring(h.scratch)
    try:
        env = keyring.app_env()
        data = project_with_contact_page(h, env)
        s, _ = h.session(data_home=data, extra_env=env)
        try:
            open_panel(s)
            wait_text(s, "runs the PHP jobs")
            wait_text(s, "Contact — posts to /contact (POST)")

            # MySQL: bad facts keep the save disabled with their sentences; good ones save, the password once.
            s.run("document.querySelectorAll('input[name=\"backend-driver\"]')[1].id = 'mx-mysql'")
            click(s, "#mx-mysql")
            wait_text(s, "Host")
            # The MySQL fields in their order: Host, Port, Database, User, Password.
            s.run("document.querySelectorAll('.backend-mysql input').forEach((el, i) => el.id = 'mx-fact-' + i)")
            type_text(s, "#mx-fact-0", "db;x")
            type_text(s, "#mx-fact-1", "x")
            type_text(s, "#mx-fact-2", "shop")
            type_text(s, "#mx-fact-3", "site")
            wait_text(s, PORT_SENTENCE)
            wait_text(s, FORGED_HOST)
            assert s.run("return [...document.querySelectorAll('button')].find(b => b.textContent === "
                         "'Save backend configuration').disabled") is True
            type_text(s, "#mx-fact-0", "127.0.0.1")
            type_text(s, "#mx-fact-1", "3306")
            type_text(s, "#mx-fact-4", "pw-e2e-secret")
            wait_text(s, "Password not set")
            click_button(s, "Save backend configuration")
            wait_text(s, "Password saved in the keychain")
            assert s.run("return document.querySelector('#mx-fact-4').value") == ""
            assert keyring.lookup("mysql-default") == "pw-e2e-secret"
            site = os.path.join(project_dir(data), "site.json")
            deadline = time.time() + 60
            while time.time() < deadline:
                record = json.load(open(site))
                if record.get("backend", {}).get("driver") == "mysql":
                    break
                time.sleep(0.2)
            assert record["backend"] == {"driver": "mysql", "schema": {"tables": []},
                                         "mysql": {"host": "127.0.0.1", "port": 3306, "database": "shop", "user": "site"}}, record
            assert "pw-e2e-secret" not in open(site).read()

            # The schema grid, then the local migration into the project's own database.
            click_button(s, "Add table")
            s.run("document.querySelector('.schema-row input').id = 'mx-table';"
                  "document.querySelector('input[aria-label=\"Column name\"]').id = 'mx-col';")
            type_text(s, "#mx-table", "notes")
            type_text(s, "#mx-col", "body")
            click_button(s, "Run migration locally")
            wait_text(s, "Local migration (SQLite): created 1 table(s), 0 already existed and were left as they were.")
            db = sqlite3.connect(os.path.join(project_dir(data), "mx-local.sqlite"))
            assert [r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")] == ["notes"]
            db.close()

            # The handler test of the corpus contact form: the body is seeded from the form, then run twice.
            choose(s, "Choose a placed handler", "POST /contact")
            s.run("document.querySelector('.backend-test textarea').id = 'mx-body'")
            seeded = s.run("return document.querySelector('#mx-body').value")
            assert json.loads(seeded) == {"name": "", "email": "", "phone": "", "message": ""}, seeded
            type_text(s, "#mx-body", '{"name": "Ann", "email": "not-an-address", "message": "Hi"}')
            click_button(s, "Test with PHP runtime")
            wait_text(s, "Handler answered: success=false, message=Please check your email address.")
            type_text(s, "#mx-body", '{"name": "Ann", "email": "ann@example.com", "message": "Hello there."}')
            click_button(s, "Test with PHP runtime")
            wait_text(s, "Handler answered: success=true, message=Thank you.")
            type_text(s, "#mx-body", "{")
            click_button(s, "Test with PHP runtime")
            wait_text(s, "The request body is not valid JSON; fix it before running the test.")

            # Bind the handler to the form: one undoable step that autosave writes to the page.
            choose(s, "Choose a handler", "contact-form-handler")
            click_button(s, "Bind handler")
            s.wait_for("return [...document.querySelectorAll('.backend-badge')].some(b => b.textContent === 'bound')")
            home = os.path.join(project_dir(data), "pages", "home.json")
            deadline = time.time() + 60
            bindings = []
            while time.time() < deadline and not bindings:
                bindings = json.load(open(home))["elements"]["D-1-FORM-1"]["bindings"]
                time.sleep(0.2)
            assert len(bindings) == 1, bindings
            assert bindings[0]["action"] == "contact-form-handler"
            assert bindings[0]["endpoint"] == {"method": "POST", "url": "/contact", "contentType": "multipart/form-data"}
            shots = os.environ.get("MARLIX_E2E_SHOTS")
            if shots:
                s.screenshot(os.path.join(shots, "backend-panel.png"))
        finally:
            s.close()
    finally:
        keyring.stop()


SLOW_PHP = """#!/bin/bash
# Answers like PHP, after a pause long enough to click around in the meantime.
sleep "${MX_SLOW_PHP_SECONDS:-6}"
exec /usr/bin/php "$@"
"""


@test
def the_window_answers_while_a_slow_php_runs(h):
    folder = tempfile.mkdtemp(prefix="slow-php-", dir=h.scratch)
    php = os.path.join(folder, "php")
    with open(php, "w") as f:
        f.write(SLOW_PHP)
    os.chmod(php, 0o755)
    env = {"PATH": folder + ":" + os.environ.get("PATH", "/usr/bin:/bin"), "MX_SLOW_PHP_SECONDS": "8"}
    s, _ = h.session(extra_env=env)
    try:
        open_panel(s)
        # The status probe is running in the slow PHP: the panel says so and the window still answers a click.
        assert "Checking the managed PHP runtime…" in page_text(s)
        click_button(s, "Set up a backend configuration")
        started = time.time()
        click_button(s, "Add table")
        s.wait_for("return !!document.querySelector('.schema-row input')", timeout=30)
        answered = time.time() - started
        assert "Checking the managed PHP runtime…" in page_text(s), "the probe finished before the click was answered"
        assert answered < 5, answered
        wait_text(s, "runs the PHP jobs", timeout=180)

        # A migration through the slow PHP: the button is disabled while it runs, and the grid still answers.
        s.run("document.querySelector('.schema-row input').id = 'mx-table';"
              "document.querySelector('input[aria-label=\"Column name\"]').id = 'mx-col';")
        type_text(s, "#mx-table", "notes")
        type_text(s, "#mx-col", "body")
        click_button(s, "Run migration locally")
        assert s.run("return [...document.querySelectorAll('button')].find(b => b.textContent === "
                     "'Run migration locally').disabled") is True
        click_button(s, "Add column")
        s.wait_for("return document.querySelectorAll('input[aria-label=\"Column name\"]').length === 2", timeout=30)
        assert "No local migration has run in this session." in page_text(s)
        wait_text(s, "Local migration (SQLite): created 1 table(s)", timeout=180)
    finally:
        s.close()
