"""The Deploy panel in the real window against sshd and vsftpd on 127.0.0.1, with a real gnome-keyring on a private
bus: targets added through the form (SFTP by default, FTP one click away with its warning), the export's fixture
site deployed with live progress to 100 % and found on the server byte for byte as the export writes it, a changed
host key refused with its fingerprint and trusted from the panel, and the bad inputs: a host holding a shell
character, a port out of range, a remote folder that climbs out, a server that never answers and one that closes
mid-upload, each refused or reported with its sentence, no password in any message, the live site left whole."""
import contextlib
import fcntl
import hashlib
import json
import os
import resource
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from app import booted, invoke
from backend import Keyring
from export import fixture, snapshot, type_destination, wait_panel
from frame import close_welcome, frame_ready
import services

TESTS = []

SFTP_USER, SFTP_PASSWORD = "sftptest", "Deploy-test-pw-4711"
FTP_USER, FTP_PASSWORD = "ftptest", "Deploy-ftp-pw-4711"
PORT_SENTENCE = "The port must be a whole number between 1 and 65535."
FTP_WARNING = "FTP sends the password in cleartext by the protocol's own design; prefer SFTP when your host supports it."
SHOTS = os.environ.get("MARLIX_E2E_SHOTS")


def test(fn):
    TESTS.append(fn)
    return fn


# ---- Servers on loopback --------------------------------------------------------------------------------------

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ensure_user(name, password):
    # The journeys and the host's tests make the same accounts side by side: one at a time, under the lock the
    # host's tests take too, or a useradd or chpasswd fails on the other's lock of the account files.
    with open("/tmp/marlix-test-users.lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        return _ensure_user(name, password)


def _ensure_user(name, password):
    if subprocess.run(["id", name], capture_output=True).returncode != 0:
        made = subprocess.run(["/usr/sbin/useradd", "-m", "-s", "/bin/bash", name], capture_output=True, text=True)
        # The journeys run beside the end-to-end suite: the other may have made the user a moment before.
        if made.returncode != 0 and subprocess.run(["id", name], capture_output=True).returncode != 0:
            raise AssertionError(f"useradd {name} failed: {made.stderr.strip()}")
    # The same passwords as the host's deploy tests, so runs side by side never replace each other's.
    subprocess.run(["/usr/sbin/chpasswd", "-c", "SHA512", "-s", "1000"], input=f"{name}:{password}\n", text=True,
                   check=True, capture_output=True)
    return os.path.expanduser(f"~{name}")


def wait_port(port, proc, what, timeout=60, log=None):
    """Waits until the server itself listens on the port; names the server and why when it does not."""
    deadline = time.time() + timeout
    answered = False
    tail = (lambda: "; " + services.log_tail(log)) if log else (lambda: "")
    while time.time() < deadline:
        if proc.poll() is not None:
            raise AssertionError(f"{what} {services.exit_words(proc.returncode)} at start, before it listened on "
                                 f"127.0.0.1:{port}{tail()}")
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                if services.holds_listener(proc.pid, port):
                    services.watch(what, proc, log=log)
                    return
                answered = True  # someone answers, but not this server (yet)
        time.sleep(0.05)
    if answered:
        raise AssertionError(f"{what} could not take port {port}: another program already listens there{tail()}")
    raise AssertionError(f"{what} did not listen on 127.0.0.1:{port} within {timeout} s{tail()}")


def fingerprint(pub):
    out = subprocess.run(["/usr/bin/ssh-keygen", "-l", "-E", "sha256", "-f", pub], capture_output=True, text=True,
                         check=True).stdout.split()
    return out[1]


def end_server(proc):
    """Stops a server this test started: its end is no news, and one that does not go in 30 s is killed."""
    services.forget(proc)
    proc.terminate()
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class Sshd:
    """OpenSSH's sshd for the SFTP account on 127.0.0.1, started by its absolute path and stopped by its own pid.
    `restart` brings it back on the same port, with another host key or a cap on the size of a written file.
    `verbose` logs every password attempt (LogLevel VERBOSE), which `count` counts."""

    def __init__(self, scratch, verbose=False):
        self.dir = tempfile.mkdtemp(prefix="sshd-", dir=scratch)
        os.makedirs("/run/sshd", exist_ok=True)
        self.home = ensure_user(SFTP_USER, SFTP_PASSWORD)
        self.port = free_port()
        self.log = os.path.join(self.dir, "sshd.log")
        self.verbose = verbose
        self.keys = {}
        for name in ("a", "b"):
            key = os.path.join(self.dir, f"host_key_{name}")
            subprocess.run(["/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
            self.keys[name] = (key, fingerprint(key + ".pub"))
        self.proc = None
        self.start("a")

    def start(self, key, file_size_limit=None):
        config = os.path.join(self.dir, "sshd.conf")
        with open(config, "w") as f:
            f.write(f"Port {self.port}\nListenAddress 127.0.0.1\nHostKey {self.keys[key][0]}\n"
                    f"PidFile {self.dir}/sshd.pid\nUsePAM no\nPasswordAuthentication yes\n"
                    "KbdInteractiveAuthentication no\nPubkeyAuthentication no\n"
                    + ("LogLevel VERBOSE\n" if self.verbose else "") +
                    f"AllowUsers {SFTP_USER}\nSubsystem sftp internal-sftp\nMaxStartups 50\n")

        def limit():
            if file_size_limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

        self.proc = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", config], stdout=subprocess.DEVNULL,
                                     stderr=open(self.log, "ab"), preexec_fn=limit)
        wait_port(self.port, self.proc, "sshd", log=self.log)

    def children(self):
        found, parents = [], [self.proc.pid]
        while parents:
            parent = parents.pop()
            for entry in os.listdir("/proc"):
                if not entry.isdigit():
                    continue
                try:
                    stat = open(f"/proc/{entry}/stat").read()
                except OSError:
                    continue
                if int(stat[stat.rfind(")") + 2:].split()[1]) == parent:
                    found.append(int(entry))
                    parents.append(int(entry))
        return found

    def stop(self):
        if self.proc is None:
            return
        for child in self.children():
            try:
                os.kill(child, signal.SIGTERM)
            except ProcessLookupError:
                pass
        end_server(self.proc)
        self.proc = None

    def restart(self, key, file_size_limit=None):
        self.stop()
        self.start(key, file_size_limit)

    def count(self, words):
        return open(self.log, errors="replace").read().count(words)


class Vsftpd:
    """vsftpd for the FTP account on 127.0.0.1. `protocol_log` logs every request and reply (log_ftp_protocol) into
    its own file, which `count` counts from after the start's own probe."""

    def __init__(self, scratch, protocol_log=False):
        self.dir = tempfile.mkdtemp(prefix="vsftpd-", dir=scratch)
        self.home = ensure_user(FTP_USER, FTP_PASSWORD)
        os.makedirs(os.path.join(self.dir, "empty"))
        self.port = free_port()
        self.log = os.path.join(self.dir, "vsftpd.log")
        logging = (f"xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\nvsftpd_log_file={self.log}\n"
                   if protocol_log else "xferlog_enable=NO\n")
        conf = os.path.join(self.dir, "vsftpd.conf")
        with open(conf, "w") as f:
            f.write(f"listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port={self.port}\nbackground=NO\n"
                    "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\npasv_enable=YES\n"
                    "pasv_address=127.0.0.1\nport_enable=NO\npam_service_name=vsftpd\n"
                    f"secure_chroot_dir={self.dir}/empty\nseccomp_sandbox=NO\ndelay_failed_login=0\n" + logging)
        self.base = ""
        if protocol_log:
            open(self.log, "w").close()
            self.proc = subprocess.Popen(["/usr/sbin/vsftpd", conf], stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
            wait_port(self.port, self.proc, "vsftpd")
            # The probe above made one connection of its own: the counts start after it.
            time.sleep(0.3)
            self.base = self.text()
        else:
            self.proc = subprocess.Popen(["/usr/sbin/vsftpd", conf], stdout=subprocess.DEVNULL,
                                         stderr=open(self.log, "ab"))
            wait_port(self.port, self.proc, "vsftpd", log=self.log)

    def text(self):
        return open(self.log, errors="replace").read()

    def count(self, words):
        return self.text()[len(self.base):].count(words)

    def stop(self):
        end_server(self.proc)


class Silent:
    """A listener whose connections the kernel completes and that never says a word."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]

    def stop(self):
        self.sock.close()


# ---- The panel ---------------------------------------------------------------------------------------------------

def panel_text(s):
    return s.run("const p = document.querySelector('.deploy-panel'); return p ? p.innerText : ''")


def wait_text(s, words, timeout=180):
    s.wait_for(f"const p = document.querySelector('.deploy-panel'); return !!p && p.innerText.includes({json.dumps(words)})",
               timeout=timeout)


def click_button(s, text, nth=0):
    """A real click on the enabled button of the panel whose text is exactly `text`."""
    index = s.wait_for(
        "const all = [...document.querySelectorAll('.deploy-panel button')];"
        f"const hits = all.map((b, i) => [b, i]).filter(([b]) => b.textContent === {json.dumps(text)} && !b.disabled);"
        f"return hits.length > {nth} ? String(hits[{nth}][1]) : null;", timeout=120)
    s.run("document.querySelectorAll('.deploy-panel button')[arguments[0]].scrollIntoView({block: 'center'})", int(index))
    els = s._call("POST", "/elements", {"using": "css selector", "value": ".deploy-panel button"})
    s._call("POST", f"/element/{list(els[int(index)].values())[0]}/click", {})


def form_field(s, label):
    """Marks the form's field under `label` with an id and answers its WebDriver element."""
    s.run("const l = [...document.querySelectorAll('.deploy-form label')].find(l => l.firstChild && "
          "l.firstChild.textContent === arguments[0]); l.querySelector('input').id = 'mx-deploy-field';"
          "document.getElementById('mx-deploy-field').scrollIntoView({block: 'center'});", label)
    el = s.find("#mx-deploy-field")
    s.run("document.getElementById('mx-deploy-field').removeAttribute('id')")
    return el


def type_field(s, label, text):
    el = form_field(s, label)
    s._call("POST", f"/element/{el}/clear", {})
    if text:
        s._call("POST", f"/element/{el}/value", {"text": text})


def choose_protocol(s, label):
    s.run("const l = [...document.querySelectorAll('.deploy-protocol label')].find(l => l.textContent === arguments[0]);"
          "l.querySelector('input').id = 'mx-deploy-protocol'; l.scrollIntoView({block: 'center'});", label)
    el = s.find("#mx-deploy-protocol")
    s.run("document.getElementById('mx-deploy-protocol').removeAttribute('id')")
    s._call("POST", f"/element/{el}/click", {})


def open_panel(s):
    frame_ready(s)
    close_welcome(s)
    s.wait_for("return !!document.getElementById('rail-tab-deploy')")
    s.run("document.getElementById('rail-tab-deploy').click()")
    s.wait_for("return !!document.querySelector('.deploy-panel')")


def add_target(s, name, protocol, port, user, password, remote, host="127.0.0.1"):
    click_button(s, "Add deploy target")
    s.wait_for("return !!document.querySelector('.deploy-form')")
    if protocol == "FTP":
        choose_protocol(s, "FTP")
        wait_text(s, FTP_WARNING)
    type_field(s, "Name", name)
    type_field(s, "Host", host)
    type_field(s, "Port", str(port))
    type_field(s, "Username", user)
    type_field(s, "Remote path", remote)
    type_field(s, "Password", password)
    click_button(s, "Save target")


def target_id(s, name):
    return s.wait_for("const li = [...document.querySelectorAll('.deploy-target')].find(li => "
                      f"li.querySelector('.deploy-target-facts').textContent.startsWith({json.dumps(name + ' — ')}));"
                      "return li ? li.dataset.target : null;")


def row_click(s, name, text):
    """A real click on a button of the row of the target named `name`."""
    s.run("const li = [...document.querySelectorAll('.deploy-target')].find(li => "
          "li.querySelector('.deploy-target-facts').textContent.startsWith(arguments[0] + ' — '));"
          "[...li.querySelectorAll('button')].find(b => b.textContent === arguments[1]).id = 'mx-row-button';", name, text)
    s.run("document.getElementById('mx-row-button').scrollIntoView({block: 'center'})")
    el = s.find("#mx-row-button")
    s.run("document.getElementById('mx-row-button').removeAttribute('id')")
    s._call("POST", f"/element/{el}/click", {})


# Records the highest percent the progress line showed during a run, and every progress row seen.
WATCH = """
window.__deployWatch = {max: -1, rows: 0};
new MutationObserver(() => {
  const p = document.querySelector('.deploy-percent');
  if (p) window.__deployWatch.max = Math.max(window.__deployWatch.max, parseInt(p.textContent, 10));
  window.__deployWatch.rows = Math.max(window.__deployWatch.rows, document.querySelectorAll('.deploy-progress li').length);
}).observe(document.body, {subtree: true, childList: true, characterData: true});
"""


def deploy(s, name, timeout=300):
    """Deploys to the named target through its button; answers the report's text."""
    s.run("const r = document.querySelector('[data-testid=deploy-report]'); if (r) r.removeAttribute('data-testid');")
    s.run(WATCH)
    row_click(s, name, f"Deploy to {name}")
    s.wait_for("return !!document.querySelector('[data-testid=deploy-report]') || "
               "!!document.querySelector('.deploy-run .deploy-error[role=alert]')", timeout=timeout)
    return s.run("const r = document.querySelector('[data-testid=deploy-report]');"
                 "return r ? r.innerText : document.querySelector('.deploy-run').innerText")


def tree_hashes(folder):
    out = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            out[os.path.relpath(path, folder)] = hashlib.sha256(open(path, "rb").read()).hexdigest()
    return out


def harbour_project(h, env, image_png):
    """A project holding the export's fixture site, its font and image imported through the host."""
    s, data = h.session(extra_env=env)
    try:
        frame_ready(s)
        s.wait_for("const f = document.querySelector('.app-footer'); return f && f.textContent === 'Autosaved to disk.'",
                   timeout=120)
        root = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
        font = os.path.join(root, "node_modules", "@fontsource-variable", "inter", "files", "inter-latin-wght-normal.woff2")
        staged = os.path.join(h.scratch, "harbour-sans.woff2")
        shutil.copyfile(font, staged)
        stored_font = invoke(s, "asset_import", {"projectId": "default", "kind": "font", "sourcePath": staged,
                                                 "licence": "SIL Open Font License 1.1"})
        stored_image = invoke(s, "asset_import", {"projectId": "default", "kind": "image", "sourcePath": image_png,
                                                  "licence": ""})
        assert "ok" in stored_font and "ok" in stored_image, (stored_font, stored_image)
    finally:
        s.close()
    time.sleep(0.5)
    project = os.path.join(data, "Tolvane", "projects", "default")
    site, trees = fixture(stored_image["ok"]["fileName"], stored_font["ok"]["fileName"])
    with open(os.path.join(project, "site.json"), "w") as f:
        json.dump(site, f)
    for pid, t in trees.items():
        with open(os.path.join(project, "pages", f"{pid}.json"), "w") as f:
            json.dump(t, f)
    return data, project


def loaded(s):
    s.wait_for("const st = window.__marlixAutomation.store.getState(); return st.site.name === 'Harbour Books' &&"
               " !!st.snippets['contact-form-handler'] && !!st.snippets['web-app-manifest']", timeout=120)


def export_site(s, dest):
    """The same site through the export panel into `dest`, as a user exports it."""
    s.run("[...document.querySelectorAll('[role=menubar] [role=menuitem]')].find(b => b.textContent.includes('File')).click()")
    s.wait_for("return [...document.querySelectorAll('[role=menu] [role=menuitem]')].some(b => b.textContent.includes('Export…'))")
    s.run("[...document.querySelectorAll('[role=menu] [role=menuitem]')].find(b => b.textContent.includes('Export…')).click()")
    s.wait_for("return !!document.querySelector('.export-panel')")
    wait_panel(s, "Gate passed")
    type_destination(s, dest)
    s.run("[...document.querySelectorAll('.export-panel button')].find(b => b.textContent === 'Export site').click()")
    s.wait_for("return !!document.querySelector('[data-testid=export-site-result]')", timeout=300)
    s.run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))")
    s.wait_for("return !document.querySelector('.export-panel')")


def set_theme(s, theme):
    s.run("const st = JSON.parse(localStorage.getItem('quindel.chrome') || '{}');"
          "localStorage.setItem('quindel.chrome', JSON.stringify(Object.assign(st, {version: 1, themeId: arguments[0]})));"
          "window.dispatchEvent(new CustomEvent('quindel:chrome-settings', {detail: {}}));", theme)
    expected = "#16181d" if theme == "graphite" else "#f2f4f8"
    s.wait_for(f"return getComputedStyle(document.documentElement).getPropertyValue('--ui-surface').trim() === '{expected}'")


def shoot(s, name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        time.sleep(0.3)
        s.screenshot(os.path.join(SHOTS, name))


def no_password_anywhere(s, h, project, passwords):
    text = s.run("return document.body.innerText")
    log = open(h.log_path, "rb").read().decode(errors="replace")
    for password in passwords:
        assert password not in text, "a password reached the window"
        assert password not in log, "a password reached the log"
        for base, _, names in os.walk(project):
            for name in names:
                path = os.path.join(base, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    assert password.encode() not in open(path, "rb").read(), f"a password is stored in {path}"


@contextlib.contextmanager
def deploy_panel(h, remote, starts, image, convert):
    """A keyring, the servers `starts` make, a saved project holding the image `convert` draws, and a window showing
    its Deploy panel; the window, the `remote` folder on each server's home, the servers and the keyring are ended
    however the test ends. Yields the session, the project folder, the servers, the keyring and the image's path."""
    keyring = Keyring(h.scratch)
    servers = []
    try:
        for start in starts:
            servers.append(start())
        env = keyring.app_env()
        png = os.path.join(h.scratch, image)
        subprocess.run(["convert", *convert, png], check=True)
        data, project = harbour_project(h, env, png)
        s, _ = h.session(data_home=data, extra_env=env)
        try:
            open_panel(s)
            loaded(s)
            yield s, project, servers, keyring, png
        finally:
            s.close()
    finally:
        for server in servers:
            if getattr(server, "home", None):
                shutil.rmtree(os.path.join(server.home, remote), ignore_errors=True)
            server.stop()
        keyring.stop()


@test
def the_deploy_panel_uploads_the_site_over_sftp_and_ftp_and_trusts_a_changed_key(h):
    remote = f"e2e-{os.getpid()}-{int(time.time())}"
    servers = (lambda: Sshd(h.scratch), lambda: Vsftpd(h.scratch))
    with deploy_panel(h, remote, servers, "shop-front.png", ["-size", "64x48", "xc:#3a6ea5"]) as opened:
        s, project, (sshd, vsftpd), keyring, _ = opened
        wait_text(s, "No deploy target is saved yet.")
        wait_text(s, "No deploy has run yet.")

        # A new target starts on SFTP and port 22; FTP is one click away, with its warning.
        click_button(s, "Add deploy target")
        s.wait_for("return !!document.querySelector('.deploy-form')")
        assert s.run("return [...document.querySelectorAll('.deploy-protocol input')].map(i => i.checked)") == [False, True]
        assert s.run("return [...document.querySelectorAll('.deploy-form input')].find(i => i.inputMode === 'numeric').value") == "22"
        assert FTP_WARNING not in panel_text(s)
        shoot(s, "deploy-form-new.png")
        click_button(s, "Cancel")
        add_target(s, "Loopback SFTP", "SFTP", sshd.port, SFTP_USER, SFTP_PASSWORD, f"{remote}/site")
        wait_text(s, f"Loopback SFTP — sftp://127.0.0.1:{sshd.port} — {SFTP_USER} — {remote}/site")
        sftp_id = target_id(s, "Loopback SFTP")
        assert keyring.lookup(f"deploy-target-default/{sftp_id}") is not None

        # The export of the same site first (its README tells whether the site was deployed yet).
        dest = os.path.join(h.scratch, "harbour-export")
        export_site(s, dest)
        exported = snapshot(dest)

        # The connection test, then the whole site with progress to 100 %.
        row_click(s, "Loopback SFTP", "Test connection")
        wait_text(s, f"Connection ok. Connected to 127.0.0.1:{sshd.port} and logged in as {SFTP_USER}.")
        report = deploy(s, "Loopback SFTP")
        assert "Deployed " in report, report
        watch = s.run("return window.__deployWatch")
        assert watch["max"] == 100, watch
        live = os.path.join(sshd.home, remote, "site")
        deployed = tree_hashes(live)
        count = int(report.split("Deployed ")[1].split(" file(s)")[0])
        assert len(deployed) == count, (count, sorted(deployed))
        for line in report.splitlines()[1:]:
            assert line in deployed, (line, sorted(deployed))
        # Byte for byte the files the export wrote.
        assert exported == deployed, sorted(set(exported.items()) ^ set(deployed.items()))
        wait_text(s, "Loopback SFTP (sftp) — ")
        assert "— ok" in panel_text(s).split("History")[1]
        assert s.run("return !!window.__marlixAutomation.store.getState().site.delivery.deployedAt")
        shoot(s, "deploy-after-run.png")


        # The server's key changes: the deploy is refused with the presented fingerprint, the site stays.
        sshd.restart("b")
        report = deploy(s, "Loopback SFTP")
        assert "The deploy finished with failures." in report, report
        assert "The server's host key has changed" in report, report
        # The refusal with both keys is shown once, with the target, where it can be trusted.
        assert panel_text(s).count(f"Presented key: {sshd.keys['b'][1]}") == 1, panel_text(s)
        assert tree_hashes(live) == deployed
        row_click(s, "Loopback SFTP", "Test connection")
        wait_text(s, "Trust the presented key")
        assert f"Presented key: {sshd.keys['b'][1]}" in panel_text(s)
        shoot(s, "deploy-host-key-changed.png")
        set_theme(s, "paper")
        shoot(s, "deploy-host-key-changed-paper.png")
        set_theme(s, "graphite")
        click_button(s, "Trust the presented key")
        wait_text(s, "The presented key is now pinned for this target. Test the connection to continue.")
        assert keyring.lookup(f"deploy-hostkey-default/{sftp_id}") == sshd.keys["b"][1]
        report = deploy(s, "Loopback SFTP")
        assert "Deployed " in report, report

        # FTP, chosen in the form, with its warning shown.
        add_target(s, "Loopback FTP", "FTP", vsftpd.port, FTP_USER, FTP_PASSWORD, f"{remote}/ftp-site")
        wait_text(s, f"Loopback FTP — ftp://127.0.0.1:{vsftpd.port} — {FTP_USER} — {remote}/ftp-site")
        report = deploy(s, "Loopback FTP")
        assert "Deployed " in report, report
        # The same files as the SFTP site now holds (its README now tells that the site was deployed).
        ftp_site, sftp_site = tree_hashes(os.path.join(vsftpd.home, remote, "ftp-site")), tree_hashes(live)
        assert ftp_site == sftp_site, sorted(set(ftp_site.items()) ^ set(sftp_site.items()))

        history = panel_text(s).split("History")[1].strip().splitlines()
        assert history[0].startswith("Loopback FTP (ftp) — ") and history[0].endswith("— ok"), history
        assert "failed: " in history[2], history

        # A narrow window: the rows wrap, nothing leaves the rail.
        s._call("POST", "/window/rect", {"width": 1024, "height": 760})
        time.sleep(0.5)
        shoot(s, "deploy-narrow.png")
        overflow = s.run("const p = document.querySelector('.deploy-panel');"
                         "return [...p.querySelectorAll('*')].filter(e => e.getBoundingClientRect().right > "
                         "p.getBoundingClientRect().right + 1).map(e => e.className || e.tagName).slice(0, 5)")
        assert overflow == [], overflow

        # Deleting a target removes its keychain entries.
        row_click(s, "Loopback FTP", "Delete")
        wait_text(s, "Delete the deploy target “Loopback FTP”?")
        click_button(s, "Delete it")
        s.wait_for("return !document.querySelector('.deploy-panel').innerText.includes('Loopback FTP —')")
        ftp_id_gone = json.load(open(os.path.join(project, "deploy.json")))["targets"]
        assert [t["name"] for t in ftp_id_gone] == ["Loopback SFTP"], ftp_id_gone
        no_password_anywhere(s, h, project, [SFTP_PASSWORD, FTP_PASSWORD])


@test
def the_deploy_panel_refuses_bad_input_and_a_failing_server_leaves_the_live_site_whole(h):
    remote = f"e2e-bad-{os.getpid()}-{int(time.time())}"
    # An image of about 3 MB: larger than the cap the failing server gets below.
    noise = ["-size", "1000x1000", "xc:", "+noise", "Random"]
    with deploy_panel(h, remote, (lambda: Sshd(h.scratch), Silent), "big.png", noise) as opened:
        s, project, (sshd, silent), _, png = opened
        assert os.path.getsize(png) > 2_000_000, os.path.getsize(png)

        # A port out of range is refused in the form; nothing is saved.
        click_button(s, "Add deploy target")
        s.wait_for("return !!document.querySelector('.deploy-form')")
        type_field(s, "Name", "Bad port")
        type_field(s, "Host", "127.0.0.1")
        type_field(s, "Port", "70000")
        type_field(s, "Username", SFTP_USER)
        type_field(s, "Remote path", "site")
        type_field(s, "Password", SFTP_PASSWORD)
        click_button(s, "Save target")
        wait_text(s, PORT_SENTENCE)
        assert not os.path.exists(os.path.join(project, "deploy.json"))

        # A remote folder that climbs out is refused by the host with its sentence; the form stays.
        type_field(s, "Port", str(sshd.port))
        type_field(s, "Remote path", "../../")
        click_button(s, "Save target")
        wait_text(s, 'The remote path "../../" must be a plain path of folders, without empty, ., or .. segments.')
        assert s.run("return !!document.querySelector('.deploy-form')")
        click_button(s, "Cancel")

        # A host holding a shell character is only ever a name to resolve: the test reports it, nothing runs.
        add_target(s, "Semicolon", "SFTP", sshd.port, SFTP_USER, SFTP_PASSWORD, "site", host="localhost;rm")
        wait_text(s, "Semicolon — sftp://localhost;rm:")
        row_click(s, "Semicolon", "Test connection")
        wait_text(s, "Connection failed. Could not connect to localhost;rm: ")

        # A server that never answers: the deploy reports the connect sentence for every file.
        add_target(s, "Silent", "SFTP", silent.port, SFTP_USER, SFTP_PASSWORD, "site")
        wait_text(s, "Silent — sftp://")
        report = deploy(s, "Silent", timeout=240)
        assert "The deploy finished with failures." in report, report
        assert report.count(f"Could not connect to 127.0.0.1: {silent.port}: ") == 1, report
        assert "It stopped " in report, report

        # A good deploy makes the live site.
        add_target(s, "Live", "SFTP", sshd.port, SFTP_USER, SFTP_PASSWORD, f"{remote}/site")
        wait_text(s, "Live — sftp://")
        report = deploy(s, "Live")
        assert "Deployed " in report, report
        live = os.path.join(sshd.home, remote, "site")
        before = tree_hashes(live)

        # A server that closes mid-upload (it may write no file over 1 MB, and its session ends on the large
        # image): the failures are reported file by file, and every live file is still whole.
        sshd.restart("a", file_size_limit=1_000_000)
        report = deploy(s, "Live")
        assert "The deploy finished with failures." in report, report
        assert "failed: The server refused " in report or "The server refused " in report, report
        after = {k: v for k, v in tree_hashes(live).items() if not k.endswith(".upload")}
        assert sorted(after) == sorted(before), sorted(set(after) ^ set(before))
        # The README now tells that the site was deployed, and was replaced whole before the failure; every
        # other file, the interrupted image first, is the one the good deploy left.
        changed = sorted(k for k in after if after[k] != before[k])
        assert changed in ([], ["README.txt"]), changed
        image = [k for k in after if k.startswith("assets/images/")]
        assert len(image) == 1 and os.path.getsize(os.path.join(live, image[0])) == os.path.getsize(png), image
        shoot(s, "deploy-failed-mid-upload.png")
        no_password_anywhere(s, h, project, [SFTP_PASSWORD])
