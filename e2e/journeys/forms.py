"""A site owner's contact form, from the Library to the owner's database: the owner drags the Library's "Contact
form" onto an empty page with the real pointer, accepts every offer the editor makes, exports the whole site
through the export panel, and puts the folder on a PHP host (Debian's Apache with mod_php over HTTPS on
127.0.0.1; the host's set-up is the test's, not the owner's). A visitor in Debian's Chromium fills the fields
and presses the button: the visitor reads the handler's sentence and the row is in the site's SQLite file.
Empty, oversized and wrong-method submissions get their sentences and store nothing, and every page of the
export passes html-validate and has no axe-core finding the site's own rules cover."""
import glob
import json
import os
import signal
import sqlite3
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from user import (STORE, canvas_ready, click_at, element_on_screen, on_screen, press, real_drag,  # noqa: E402
                  screen_offset, shot, type_text, wait, wait_in_frame)
from https_apache import HttpsApache  # noqa: E402
from window_manners import popups  # noqa: E402
from webdriver import free_port  # noqa: E402
from backend import Keyring  # noqa: E402
VISITOR = os.path.join(HERE, "visitor.mjs")
# The axe-core rules the site's own rules answer for: inputs carry a type, controls carry labels.
OWN_RULES = {"label", "select-name", "button-name", "input-button-name", "link-name", "image-alt", "aria-hidden-focus",
             "duplicate-id", "duplicate-id-active", "duplicate-id-aria", "form-field-multiple-labels"}


def text_point(h, s, selector, text, exact=True):
    """The screen point at the middle of the first element matching `selector` whose text is (or holds) `text`."""
    r = wait(s, "const all = [...document.querySelectorAll(arguments[0])];"
                "const el = all.find(e => arguments[2] ? e.textContent.trim() === arguments[1]"
                " : e.textContent.includes(arguments[1]));"
                "if (!el) return null; el.scrollIntoView({block: 'nearest'}); const r = el.getBoundingClientRect();"
                "return r.width > 0 ? [r.left, r.top, r.width, r.height] : null;", selector, text, exact)
    ox, oy = screen_offset(h, s)
    return int(ox + r[0] + r[2] / 2), int(oy + r[1] + r[3] / 2)


def click_text(h, s, selector, text, exact=True):
    click_at(h, text_point(h, s, selector, text, exact))


def visitor(job, timeout=300):
    r = subprocess.run(["node", VISITOR, json.dumps(job)], cwd=ROOT, capture_output=True, text=True, timeout=timeout)
    assert r.returncode == 0, (r.stdout, r.stderr)
    return json.loads(r.stdout.strip().splitlines()[-1])


def drag_from_the_library(h, s, query, snippet_id, taken):
    """The Library tab, a search typed on the keyboard, the found card dragged onto the page with the real pointer
    until the page took it; `taken` is the page script whose truthy answer says it did, and that answer is
    returned."""
    click_at(h, on_screen(h, s, "#rail-tab-library"))
    wait(s, "const p = document.querySelector('[data-testid=library-panel]');"
            "return !!p && p.dataset.status === 'ready'", timeout=90)
    click_at(h, on_screen(h, s, "input[aria-label='Search snippets']"))
    type_text(h, query)
    card = f"[data-testid=library-card][data-snippet-id='{snippet_id}']"
    # A drag the page did not take (a busy machine drops the first moves) is simply made again, as a person would.
    for attempt in range(3):
        # A search still settling can drop the card for a moment: the person waits until it is there again.
        wait(s, "const c = document.querySelector(arguments[0]); if (!c) return false;"
                "c.scrollIntoView({block: 'center'}); return true;", card, timeout=60)
        time.sleep(0.3)
        start = on_screen(h, s, card + " .library-card-where", fx=0.2)
        real_drag(h, start, on_screen(h, s, "[data-testid=canvas-stage]", fy=0.3))
        try:
            return wait(s, taken, timeout=30)
        except AssertionError:
            if attempt == 2:
                raise
    raise AssertionError("unreachable")


def place_contact_form_from_the_library(h, s):
    """The Library tab, a search typed on the keyboard, the card dragged onto the empty page, the offer accepted."""
    offer = drag_from_the_library(h, s, "contact form", "contact-form",
                                  "const o = document.querySelector('[data-testid=dependency-offer]');"
                                  "return o && o.textContent;")
    assert "(contact-form-handler)" in offer and "places it beside Contact form" in offer, offer
    shot(h, "forms-offer")
    click_text(h, s, "[data-testid=dependency-offer] button", "Add and place")
    placed = wait(s, f"const st = {STORE}; const ids = Array.from(st.tree.elements.values()).map(e => e.snippetId)"
                     ".filter(Boolean); return ids.length >= 2 ? ids : null;", timeout=60)
    assert placed == ["contact-form", "contact-form-handler"], placed
    needs = s.run(f"const st = {STORE}; return Array.from(st.tree.elements.values())"
                  ".find(e => e.snippetId === 'contact-form').requires.map(r => [r.role, r.satisfied === true])")
    assert ["contact-form-handler", True] in needs, needs
    wait(s, "const f = document.querySelector('.app-footer'); return f && f.textContent === 'Autosaved to disk.'",
         timeout=120)


def export_the_site(h, s, dest, first=True, handlers=True):
    """File > Export…, every page offer accepted (the first time), the folder typed, Export site pressed; a site
    with form handlers also has its routes file."""
    # Every export of a run goes into a folder of its own: the journeys share one scratch folder, and a folder
    # another journey wrote would rightly make the panel ask before replacing its files.
    assert not os.path.exists(dest), f"{dest} is already taken by another export of this run"
    click_text(h, s, "[role=menubar] [role=menuitem]", "File", exact=False)
    click_text(h, s, "[role=menu] [role=menuitem]", "Export…", exact=False)
    wait(s, "return !!document.querySelector('.export-panel')")
    if first:
        # The offers come with the site gate's reading of the pages.
        wait(s, "return !!document.querySelector('[data-testid=site-gate]')")
        # Every offer the editor makes is accepted, one after the other, until none is left.
        for _ in range(4):
            labels = s.run("return [...document.querySelectorAll('.page-offers button')].map(b => b.textContent.trim())"
                           ".filter(t => t.startsWith('Add '))")
            if not labels:
                break
            click_text(h, s, ".page-offers button", labels[0])
            time.sleep(1.0)
    r = wait(s, "const l = [...document.querySelectorAll('.export-panel label')].find(l => l.firstChild &&"
                " l.firstChild.textContent === 'Destination folder (blank asks)');"
                "if (!l) return null; const i = l.querySelector('input'); i.scrollIntoView({block: 'nearest'});"
                "const r = i.getBoundingClientRect(); return [r.left, r.top, r.width, r.height];")
    ox, oy = screen_offset(h, s)
    click_at(h, (int(ox + r[0] + r[2] / 2), int(oy + r[1] + r[3] / 2)))
    press(h, "ctrl+a")
    type_text(h, dest)
    wait(s, "return [...document.querySelectorAll('.export-panel input')].some(i => i.value === arguments[0])", dest)
    # What the panel showed before the click is marked, so only this export's result or refusal is read.
    s.run("document.querySelectorAll('[data-testid=export-site-result], .export-panel .notice-error,"
          " .export-confirm').forEach(e => e.setAttribute('data-old', '1'))")
    click_text(h, s, ".export-panel button", "Export site")
    # The export ends in its report, or in a refusal or a question the panel shows instead: either is read at
    # once, and a wait that runs out says what the panel showed.
    try:
        ended = wait(s, "const r = document.querySelector('[data-testid=export-site-result]:not([data-old])');"
                        "if (r) return ['report', r.innerText];"
                        "const p = document.querySelector('.export-panel');"
                        "const stop = p && p.querySelector('.notice-error:not([data-old]):not([data-testid]),"
                        " .export-confirm:not([data-old])');"
                        "return stop ? ['stopped', p.innerText] : null;", timeout=300)
    except AssertionError as e:
        panel = s.run("const p = document.querySelector('.export-panel'); return p && p.innerText")
        raise AssertionError(f"{e}; the export panel read: {panel!r}") from None
    assert ended[0] == "report", ended[1]
    result = ended[1]
    assert os.path.isfile(os.path.join(dest, "index.html")), (result, os.listdir(dest))
    if handlers:
        assert os.path.isfile(os.path.join(dest, "mx-routes.php")), (result, sorted(os.listdir(dest)))
    # The owner closes the panel with the keyboard.
    press(h, "Escape")
    wait(s, "return !document.querySelector('.export-panel')")
    return result


class MariaDb:
    """A throw-away MariaDB on 127.0.0.1 with one database and one account, stopped by process id."""

    def __init__(self, scratch):
        self.base = os.path.join(scratch, f"maria-{free_port()}")
        os.makedirs(self.base)
        self.socket = os.path.join(self.base, "mysqld.sock")
        subprocess.run(["mariadb-install-db", "--no-defaults", f"--datadir={self.base}/data", "--user=root",
                        "--auth-root-authentication-method=socket", "--skip-test-db"], check=True,
                       capture_output=True, timeout=120)
        self.port = free_port()
        self.proc = subprocess.Popen(
            ["/usr/sbin/mariadbd", "--no-defaults", f"--datadir={self.base}/data", f"--socket={self.socket}",
             f"--port={self.port}", "--bind-address=127.0.0.1", "--user=root", f"--pid-file={self.base}/mysqld.pid",
             f"--log-error={self.base}/error.log", "--skip-name-resolve", "--innodb-buffer-pool-size=64M"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.time() + 60
        while subprocess.run(["mariadb-admin", "--no-defaults", f"--socket={self.socket}", "-u", "root", "ping"],
                             capture_output=True).returncode != 0:
            if time.time() > deadline or self.proc.poll() is not None:
                raise AssertionError("MariaDB did not start")
            time.sleep(0.1)
        self.password = f"pw{os.getpid()}x{self.port}"
        self.sql(f"CREATE DATABASE site; CREATE USER 'site'@'127.0.0.1' IDENTIFIED BY '{self.password}';"
                 " GRANT ALL ON site.* TO 'site'@'127.0.0.1';")

    def sql(self, statement):
        r = subprocess.run(["mariadb", "--no-defaults", f"--socket={self.socket}", "-u", "root", "-N", "-B",
                            "--default-character-set=utf8mb4", "-e", statement], capture_output=True, text=True,
                           timeout=60)
        assert r.returncode == 0, r.stderr
        return [line.split("\t") for line in r.stdout.splitlines() if line]

    def stop(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.proc.wait(timeout=60)


def field_point(h, s, container, label):
    """The screen point of the input inside the label of `container` whose text starts with `label`."""
    r = wait(s, "const l = [...document.querySelectorAll(arguments[0] + ' label')].find(l =>"
                " l.textContent.trim().startsWith(arguments[1]));"
                "if (!l) return null; const i = l.querySelector('input'); i.scrollIntoView({block: 'nearest'});"
                "const r = i.getBoundingClientRect(); return [r.left, r.top, r.width, r.height];", container, label)
    ox, oy = screen_offset(h, s)
    return int(ox + r[0] + r[2] / 2), int(oy + r[1] + r[3] / 2)


def type_into(h, s, container, label, text):
    click_at(h, field_point(h, s, container, label))
    press(h, "ctrl+a")
    type_text(h, text)
    # A loaded machine delivers the keys after xdotool has returned: the next field waits until they landed.
    wait(s, "const l = [...document.querySelectorAll(arguments[0] + ' label')].find(l =>"
            " l.textContent.trim().startsWith(arguments[1])); return l.querySelector('input').value === arguments[2]",
         container, label, text, timeout=30)


def switch_to_mariadb_and_provision(h, s, db, keyring):
    """The Backend panel set to MySQL with the server's facts and password; the Deploy panel provisions it."""
    click_at(h, on_screen(h, s, "#rail-tab-backend"))
    if s.run("return [...document.querySelectorAll('button')].some(b => b.textContent === "
             "'Set up a backend configuration')"):
        click_text(h, s, "button", "Set up a backend configuration")
    click_at(h, text_point(h, s, ".backend-driver label", "MySQL (production)"))
    wait(s, "return !!document.querySelector('.backend-mysql input')")
    type_into(h, s, ".backend-mysql", "Host", "127.0.0.1")
    type_into(h, s, ".backend-mysql", "Port", str(db.port))
    type_into(h, s, ".backend-mysql", "Database", "site")
    type_into(h, s, ".backend-mysql", "User", "site")
    type_into(h, s, ".backend-mysql", "Password", db.password)
    typed = s.run("const l = [...document.querySelectorAll('.backend-mysql label')].find(l =>"
                  " l.textContent.trim().startsWith('Password')); return l.querySelector('input').value")
    assert typed == db.password, (typed, db.password)
    click_text(h, s, "button", "Save backend configuration")
    wait(s, "return document.body.innerText.includes('Password saved in the keychain')", timeout=60)
    assert keyring.lookup("mysql-default") == db.password, keyring.lookup("mysql-default")
    runtime = s.run("const p = document.querySelector('.backend-runtime-status'); return p && p.textContent")
    assert runtime and "runs the PHP jobs" in runtime, runtime
    click_at(h, on_screen(h, s, "#rail-tab-deploy"))
    click_text(h, s, "button", "Provision the MySQL database")
    report = wait(s, "const r = document.querySelector('[aria-label=\"Provision database\"] .deploy-report');"
                     "return r && r.innerText;", timeout=120)
    shot(h, "forms-provisioned")
    assert "created contact_messages" in report, report
    assert db.sql("SHOW TABLES FROM site") == [["contact_messages"]]


def rows_in_sqlite(dest):
    found = glob.glob(os.path.join(dest, "mx-private-*", "site.sqlite"))
    if not found:
        return []
    with sqlite3.connect(found[0]) as db:
        return db.execute("SELECT name, email, message FROM contact_messages ORDER BY id").fetchall()


def validate_pages(dest):
    pages = sorted(os.path.relpath(p, dest) for p in glob.glob(os.path.join(dest, "**", "*.html"), recursive=True))
    script = ("const { HtmlValidate } = require('html-validate');"
              "const v = new HtmlValidate({ extends: ['html-validate:recommended'], rules: { 'doctype-style': 'off' } });"
              "(async () => { const out = {}; for (const f of process.argv.slice(1)) {"
              " const r = await v.validateFile(f); out[f] = r.results.flatMap(x => x.messages.map(m => m.ruleId + ': ' + m.message)); }"
              " console.log(JSON.stringify(out)); })();")
    r = subprocess.run(["node", "-e", script, *[os.path.join(dest, p) for p in pages]], cwd=ROOT, capture_output=True,
                       text=True, timeout=300)
    assert r.returncode == 0, r.stderr
    found = {os.path.relpath(k, dest): v for k, v in json.loads(r.stdout).items() if v}
    assert found == {}, found
    return pages


def probe_refusals(base, page, form):
    """Empty, oversized and wrong-method submissions, sent from the page without the form's own checks."""
    stamp_free = {"name": "", "email": "", "message": "", "privacy": "yes"}
    answers = visitor({"kind": "probe", "url": f"{base}/{page}", "form": form, "dwellSeconds": 3,
                       "requests": [
        {"method": "POST", "path": "contact", "fields": stamp_free},
        {"method": "POST", "path": "contact", "fields": {"name": "Big", "email": "big@example.com", "privacy": "yes"},
         "big": {"name": "message", "bytes": 7 * 1024 * 1024}},
        {"method": "GET", "path": "contact"},
        {"method": "DELETE", "path": "contact"},
    ]})["answers"]
    empty, big, get, delete = answers
    assert json.loads(empty["body"]) == {"success": False,
                                         "message": "Please fill in your name, email address and message."}, empty
    assert json.loads(big["body"])["success"] is False and "longer than" in json.loads(big["body"])["message"], big
    for wrong in (get, delete):
        assert wrong["status"] == 405 and wrong["allow"] == "POST", wrong
        assert json.loads(wrong["body"])["success"] is False, wrong
    return answers


class Visitor:
    """Where the visitor meets the form on the exported page: the form, the boxes to tick, the line it answers in."""

    def __init__(self, form, status, check=()):
        self.form, self.status, self.check = form, status, list(check)


LIBRARY_FORM = Visitor("form.sn-contact", "form.sn-contact .sn-form-status", check=["privacy"])
SENT = "Thank you. We have your message and will answer within one working day."


def visit_and_send(apache, home, who, name, email, message):
    seen = visitor({"kind": "send", "url": f"{apache.url}/{home}", "form": who.form,
                    "fields": {"name": name, "email": email, "message": message},
                    "check": who.check, "status": who.status, "dwellSeconds": 3})
    assert seen["status"] == SENT, (seen, apache.log()[-3000:])
    assert seen["errors"] == [], seen


class Hosts:
    """The servers a journey starts for the owner's site, stopped by process id whatever happens."""

    def __init__(self):
        self.apache = self.db = None

    def stop(self):
        if self.apache is not None:
            self.apache.stop()
            self.apache = None
        if self.db is not None:
            self.db.stop()
            self.db = None


def serve_on_sqlite_and_send(h, s, hosts, who, dest):
    """The exported folder on Debian's Apache over HTTPS: the visitor writes, the row is in the site's SQLite,
    refusals store nothing, and every page passes html-validate and axe."""
    pages = validate_pages(dest)
    home = "index.html"
    hosts.apache = HttpsApache(h.scratch, dest)
    # The site's ".htaccess" sends plain HTTP to HTTPS.
    plain = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %{redirect_url}",
                            f"http://127.0.0.1:{hosts.apache.plain_port}/{home}"], capture_output=True, text=True)
    code, target = (plain.stdout.split() + ["", ""])[:2]
    assert code in ("301", "302", "308") and target.startswith("https://"), plain.stdout

    # The visitor writes, the owner's database holds the message.
    visit_and_send(hosts.apache, home, who, "Ada Lovelace", "ada@example.com", "Could you bake for forty on Saturday?")
    assert rows_in_sqlite(dest) == [("Ada Lovelace", "ada@example.com", "Could you bake for forty on Saturday?")]
    probe_refusals(hosts.apache.url, home, who.form)
    assert len(rows_in_sqlite(dest)) == 1, rows_in_sqlite(dest)

    audit = visitor({"kind": "audit", "urls": [f"{hosts.apache.url}/{p}" for p in pages],
                     "axe": os.path.join(ROOT, "node_modules", "axe-core", "axe.min.js")})
    own, other = {}, {}
    for url, violations in audit["pages"].items():
        for v in violations:
            (own if v["id"] in OWN_RULES else other).setdefault(url, []).append(v)
    print("axe findings outside the site's own rules:", json.dumps(other, indent=1), flush=True)
    assert own == {}, own
    hosts.apache.stop()
    hosts.apache = None
    return home


def move_to_mariadb_and_export(h, s, hosts, keyring, sqlite_dest):
    """The same site on MySQL: a server the test starts, provisioned from the Deploy panel, exported again into
    a folder beside the SQLite export's."""
    hosts.db = MariaDb(h.scratch)
    switch_to_mariadb_and_provision(h, s, hosts.db, keyring)
    dest = sqlite_dest + "-mysql"
    export_the_site(h, s, dest, first=False)
    return dest


def serve_on_mariadb_and_send(h, hosts, who, dest, home):
    db = hosts.db
    # The host's own set-up: the connection reaches the runtime through the server's environment.
    hosts.apache = HttpsApache(h.scratch, dest, env={"MX_DB_HOST": "127.0.0.1", "MX_DB_PORT": str(db.port),
                                                     "MX_DB_NAME": "site", "MX_DB_USER": "site",
                                                     "MX_DB_PASSWORD": db.password})
    visit_and_send(hosts.apache, home, who, "Grace Hopper", "grace@example.com", "A table for six, please.")
    assert db.sql("SELECT name, email FROM site.contact_messages") == [["Grace Hopper", "grace@example.com"]]
    assert glob.glob(os.path.join(dest, "mx-private-*", "site.sqlite")) == []
    probe_refusals(hosts.apache.url, home, who.form)
    assert len(db.sql("SELECT id FROM site.contact_messages")) == 1


def the_library_contact_form_reaches_the_owners_database(h):
    wm = h.start_window_manager()
    keyring = Keyring(h.scratch)
    hosts = Hosts()
    try:
        s, _ = h.session(extra_env=keyring.app_env())
        try:
            canvas_ready(s)
            place_contact_form_from_the_library(h, s)
            dest = os.path.join(h.scratch, "owner", "site")
            result = export_the_site(h, s, dest)
            shot(h, "forms-exported")
            assert "Skipped" not in result, result
            home = serve_on_sqlite_and_send(h, s, hosts, LIBRARY_FORM, dest)
            dest = move_to_mariadb_and_export(h, s, hosts, keyring, dest)
        finally:
            s.close()
        serve_on_mariadb_and_send(h, hosts, LIBRARY_FORM, dest, home)
    finally:
        hosts.stop()
        keyring.stop()
        h.stop_process(wm)


# The palette form's fields as the owner declares them in the Properties panel: name, label, kind, required.
FIELDS = [("name", "Your name", None, True), ("email", "Email address", "Email", True),
          ("phone", "Phone", None, False), ("message", "Message", "Several", True)]


def open_tab(h, s, tab):
    click_at(h, on_screen(h, s, f"#rail-tab-{tab}"))
    wait(s, f"return document.getElementById('rail-tab-{tab}').getAttribute('aria-selected') === 'true'", timeout=20)


def labelled_point(h, s, container, label, tag="input, select"):
    """The screen point of the control the label (whose text is `label`) of `container` names or holds."""
    r = wait(s, "const l = [...document.querySelectorAll(arguments[0] + ' label')].find(l =>"
                " l.textContent.trim() === arguments[1]); if (!l) return null;"
                "const c = l.htmlFor ? document.getElementById(l.htmlFor) : l.querySelector(arguments[2]);"
                "if (!c) return null; c.scrollIntoView({block: 'nearest'}); const r = c.getBoundingClientRect();"
                "return r.width > 0 ? [r.left, r.top, r.width, r.height] : null;", container, label, tag)
    ox, oy = screen_offset(h, s)
    return int(ox + r[0] + r[2] / 2), int(oy + r[1] + r[3] / 2)


def focused_value(s):
    return s.run("const e = document.activeElement; return e ? e.value : null")


def choose_by_keyboard(h, s, point, text):
    """A select chosen as a person does with the keyboard: pressed (its list opens), the list closed with Escape,
    then the first letters of the choice typed, which the browser answers by choosing it."""
    before = popups(h)
    click_at(h, point)
    # A person closes the list once they see it: on a loaded machine it opens later than the press.
    deadline = time.time() + 5
    while time.time() < deadline and not set(popups(h)) - set(before):
        time.sleep(0.2)
    if set(popups(h)) - set(before):
        press(h, "Escape")
        deadline = time.time() + 5
        while time.time() < deadline and set(popups(h)) - set(before):
            time.sleep(0.2)
    # Only the first word: a space typed on a select opens its list again.
    type_text(h, text.split(" ")[0])
    chosen = ("const e = document.activeElement; return !!e && e.tagName === 'SELECT' &&"
              " e.options[e.selectedIndex].textContent.startsWith(arguments[0])")
    wait(s, chosen, text, timeout=30)


def add_form_field(h, s, form_id, name, label, kind, required):
    """One field declared in the form's Fields section: typed, its kind chosen, Add field pressed."""
    section = "[data-testid=props-form-fields]"
    count = s.run(f"return ({STORE}.tree.elements.get(arguments[0]).schema || []).length", form_id)
    for caption, text in (("Field name", name), ("Label", label)):
        click_at(h, labelled_point(h, s, section, caption))
        press(h, "ctrl+a")
        type_text(h, text)
        wait(s, "return document.activeElement && document.activeElement.value === arguments[0]", text, timeout=30)
    if kind is not None:
        choose_by_keyboard(h, s, labelled_point(h, s, section, "Kind"), kind)
    if required:
        click_at(h, on_screen(h, s, section + " [data-testid=props-form-field-required]"))
        wait(s, "return document.querySelector(arguments[0]).checked", section + " [data-testid=props-form-field-required]")
    click_text(h, s, section + " button", "Add field")
    wait(s, f"return ({STORE}.tree.elements.get(arguments[0]).schema || []).length === {count + 1}", form_id, timeout=30)


def place_a_palette_form_with_its_fields(h, s):
    """A Form pressed in the palette, its fields declared in the Properties panel, a Button dragged into it and
    made its submit button (its label left as placed): the form the owner built by hand. Answers the form's id."""
    open_tab(h, s, "elements")
    before = s.run(f"const t = {STORE}.tree; return t.elements.get(t.root).children")
    click_at(h, on_screen(h, s, "[data-testid=palette-entry][data-element-type=form]"))
    form = wait(s, f"const t = {STORE}.tree; const fresh = t.elements.get(t.root).children"
                   ".filter(i => !arguments[0].includes(i));"
                   "return fresh.length === 1 && t.elements.get(fresh[0]).type === 'form' ? fresh[0] : null", before)
    wait_in_frame(s, "return !!document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')", form)
    # The new form picked in the layers panel, where even an empty one has a row.
    open_tab(h, s, "layers")
    click_at(h, on_screen(h, s, f"[data-layer-id='{form}']"))
    wait(s, f"return JSON.stringify({STORE}.selection) === JSON.stringify([arguments[0]])", form, timeout=20)
    open_tab(h, s, "properties")
    for name, label, kind, required in FIELDS:
        add_form_field(h, s, form, name, label, kind, required)
    wait_in_frame(s, "const f = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                     "return !!f && f.querySelectorAll('input, textarea').length >= 4 &&"
                     " f.getBoundingClientRect().height > 60", form)
    shot(h, "bound-form-fields")

    # The submit button: dragged from the palette into the form, its type set in the Properties panel.
    open_tab(h, s, "elements")
    start = on_screen(h, s, "[data-testid=palette-entry][data-element-type=button]")
    real_drag(h, start, element_on_screen(h, s, form, 0.75, 0.5))
    button = wait(s, f"const t = {STORE}.tree; return t.elements.get(arguments[0]).children"
                     ".find(c => t.elements.get(c).type === 'button') || null", form)
    make_it_submit(h, s, button)
    return form


def make_it_submit(h, s, button):
    """The button, once painted, clicked in the canvas and its type made "Submits" in the Properties panel."""
    wait_in_frame(s, "return !!document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')", button)
    click_at(h, element_on_screen(h, s, button))
    wait(s, f"return JSON.stringify({STORE}.selection) === JSON.stringify([arguments[0]])", button, timeout=20)
    open_tab(h, s, "properties")
    # The type lies far down the panel: the person scrolls to it and chooses by keyboard.
    choose_by_keyboard(h, s, on_screen(h, s, "[data-testid=props-button-type]"), "Submits")
    wait(s, f"return {STORE}.tree.elements.get(arguments[0]).props.buttonType === 'submit'", button, timeout=30)


def place_the_handler_from_the_library(h, s):
    """The Library's "Contact form handler" dragged below the form; any offer the drop makes is accepted."""
    open_tab(h, s, "library")
    wait(s, "const p = document.querySelector('[data-testid=library-panel]');"
            "return !!p && p.dataset.status === 'ready'", timeout=90)
    click_at(h, on_screen(h, s, "input[aria-label='Search snippets']"))
    press(h, "ctrl+a")
    type_text(h, "contact form handler")
    card = "[data-testid=library-card][data-snippet-id='contact-form-handler']"
    wait(s, "return !!document.querySelector(arguments[0])", card, timeout=60)
    # The results settle (a search typed letter by letter reorders them) before the person reaches for the card.
    time.sleep(2.0)
    placed = f"return Array.from({STORE}.tree.elements.values()).some(e => e.snippetId === 'contact-form-handler')"
    for attempt in range(3):
        # A search still settling can drop the card for a moment: the person waits until it is there again.
        wait(s, "const c = document.querySelector(arguments[0]); if (!c) return false;"
                "c.scrollIntoView({block: 'center'}); return true;", card, timeout=60)
        time.sleep(0.3)
        start = on_screen(h, s, card + " .library-card-where", fx=0.2)
        real_drag(h, start, on_screen(h, s, "[data-testid=canvas-stage]", fy=0.95))
        try:
            wait(s, "return !!document.querySelector('[data-testid=dependency-offer]') || (() => {" + placed + "})()",
                 timeout=30)
            break
        except AssertionError:
            if attempt == 2:
                raise
    if s.run("return !!document.querySelector('[data-testid=dependency-offer]')"):
        shot(h, "bound-form-handler-offer")
        click_text(h, s, "[data-testid=dependency-offer] button", "Add and place")
    wait(s, placed, timeout=60)


def bind_the_form_to_the_handler(h, s, form):
    """The Backend panel's row for the form: the handler chosen with the keyboard, Bind handler pressed. The
    binding then stands in the bindings list, and its row opens its configuration."""
    open_tab(h, s, "backend")
    row = f".backend-form[data-form='{form}']"
    wait(s, "return !!document.querySelector(arguments[0] + ' select')", row, timeout=60)
    wait(s, "return [...document.querySelectorAll(arguments[0] + ' option')].some(o => o.value === 'contact-form-handler')",
         row, timeout=90)
    label = s.run("return [...document.querySelectorAll(arguments[0] + ' option')]"
                  ".find(o => o.value === 'contact-form-handler').textContent", row)
    choose_by_keyboard(h, s, on_screen(h, s, row + " select"), label)
    bound = "return [...document.querySelectorAll(arguments[0] + ' .backend-badge')].some(b => b.textContent === 'bound')"
    # The first press after the list closed may only take the focus from it: a person presses again.
    for attempt in range(3):
        click_text(h, s, row + " button", "Bind handler")
        try:
            wait(s, bound, row, timeout=10)
            break
        except AssertionError:
            if attempt == 2:
                shot(h, "bound-form-not-bound")
                raise AssertionError(s.run("const r = document.querySelector(arguments[0]); return [r.innerText,"
                                           " r.querySelector('select').value, r.querySelector('button').disabled]",
                                           row))
    notes = s.run("return [...document.querySelectorAll(arguments[0] + ' .backend-issue')].map(p => p.textContent)", row)
    assert notes == [], notes
    bindings = s.run(f"return {STORE}.tree.elements.get(arguments[0]).bindings", form)
    assert len(bindings) == 1 and bindings[0]["action"] == "contact-form-handler", bindings
    assert bindings[0]["trigger"]["event"] == "submit" and bindings[0]["endpoint"]["url"] == "/contact", bindings
    shot(h, "bound-form-backend")
    # The bindings list names it; its row opens the binding's configuration.
    open_tab(h, s, "layers")
    click_at(h, on_screen(h, s, f".bindings-list-row[data-binding-id='{bindings[0]['id']}']"))
    open_tab(h, s, "properties")
    wait(s, "return document.body.innerText.includes('A linked-action snippet chosen from the library.')", timeout=30)
    shot(h, "bound-form-binding")
    wait(s, "const f = document.querySelector('.app-footer'); return f && f.textContent === 'Autosaved to disk.'",
         timeout=120)


def a_palette_form_bound_to_the_handler_reaches_the_owners_database(h):
    wm = h.start_window_manager()
    keyring = Keyring(h.scratch)
    hosts = Hosts()
    try:
        s, _ = h.session(extra_env=keyring.app_env())
        try:
            canvas_ready(s)
            form = place_a_palette_form_with_its_fields(h, s)
            place_the_handler_from_the_library(h, s)
            bind_the_form_to_the_handler(h, s, form)
            who = Visitor(f"form[data-el-id='{form}']", f"form[data-el-id='{form}'] .mx-form-errors")
            dest = os.path.join(h.scratch, "owner", "bound-site")
            result = export_the_site(h, s, dest)
            shot(h, "bound-form-exported")
            assert "Skipped" not in result, result
            home = serve_on_sqlite_and_send(h, s, hosts, who, dest)
            dest = move_to_mariadb_and_export(h, s, hosts, keyring, dest)
        finally:
            s.close()
        serve_on_mariadb_and_send(h, hosts, who, dest, home)
    finally:
        hosts.stop()
        keyring.stop()
        h.stop_process(wm)


JOURNEYS = [the_library_contact_form_reaches_the_owners_database,
            a_palette_form_bound_to_the_handler_reaches_the_owners_database]
