"""A site owner deploys over SFTP and FTP to real servers on 127.0.0.1 and meets the usual faults, told once and
truly: a mistyped password (each server's own log shows one login attempt for the run, the panel one sentence),
the server's host key changing (one refusal naming both keys, trusted from the result, the next deploy lands and
the files are the same bytes), and a port edited (the form asks for the password again, and the new port hears
nothing until it is typed). Everything is done with the real pointer and keyboard in the real window."""
import os
import re
import shutil
import time

from user import click, on_screen, press, shot, type_text, wait

from backend import Keyring
from deploy import FTP_PASSWORD, FTP_USER, SFTP_PASSWORD, SFTP_USER, Sshd, Vsftpd, tree_hashes
from frame import frame_ready
from first_page import dismiss_welcome

PANEL = "document.querySelector('.deploy-panel')"


# ---- What the person does ---------------------------------------------------------------------------------------

def mark(s, script, *args):
    """Tags the element a script finds (to point the real pointer at it); answers its selector."""
    s.run("document.querySelectorAll('[data-journey]').forEach(e => e.removeAttribute('data-journey'));")
    wait(s, f"const el = (() => {{ {script} }})(); if (!el) return false; el.dataset.journey = 'here'; return true;",
         *args, timeout=120)
    return "[data-journey=here]"


def press_button(h, s, text, within=".deploy-panel"):
    sel = mark(s, "return [...document.querySelectorAll(arguments[0] + ' button')]"
                  ".find(b => b.textContent === arguments[1] && !b.disabled);", within, text)
    click(h, s, sel)


def row_button(h, s, name, text):
    sel = mark(s, "const li = [...document.querySelectorAll('.deploy-target')].find(li => "
                  "li.querySelector('.deploy-target-facts').textContent.startsWith(arguments[0] + ' — '));"
                  "return li ? [...li.querySelectorAll('button')].find(b => b.textContent === arguments[1] && "
                  "!b.disabled) : null;", name, text)
    click(h, s, sel)


def fill(h, s, label, text):
    """Clicks into the form's field, selects what it holds and types over it."""
    sel = mark(s, "const l = [...document.querySelectorAll('.deploy-form label')].find(l => l.firstChild && "
                  "l.firstChild.textContent === arguments[0]); return l ? l.querySelector('input') : null;", label)
    click(h, s, sel)
    press(h, "ctrl+a")
    if text:
        type_text(h, text)
    else:
        press(h, "BackSpace")
    wait(s, "return document.querySelector(arguments[0]).value === arguments[1]", sel, text)


def choose(h, s, label):
    sel = mark(s, "return [...document.querySelectorAll('.deploy-protocol label')]"
                  ".find(l => l.textContent === arguments[0]);", label)
    click(h, s, sel)


def panel_text(s):
    return s.run(f"const p = {PANEL}; return p ? p.innerText : ''")


def wait_text(s, words, timeout=180):
    return wait(s, f"const p = {PANEL}; return !!p && p.innerText.includes(arguments[0])", words, timeout=timeout)


def add_target(h, s, name, protocol, port, user, password, remote):
    press_button(h, s, "Add deploy target")
    wait(s, "return !!document.querySelector('.deploy-form')")
    if protocol == "FTP":
        choose(h, s, "FTP")
    fill(h, s, "Name", name)
    fill(h, s, "Host", "127.0.0.1")
    fill(h, s, "Port", str(port))
    fill(h, s, "Username", user)
    fill(h, s, "Remote path", remote)
    fill(h, s, "Password", password)
    press_button(h, s, "Save target")
    wait(s, "return !document.querySelector('.deploy-form')")
    wait_text(s, f"{name} — {protocol.lower()}://127.0.0.1:{port} — {user} — {remote}")


def deploy(h, s, name, timeout=300):
    """Clicks "Deploy to {name}" and answers the run's section as the person reads it."""
    # What an earlier run left on screen is marked as seen (never removed: the page owns its elements).
    done = ("[data-testid=deploy-report]:not([data-seen]), .deploy-run > .deploy-error[role=alert]:not([data-seen])")
    s.run("document.querySelectorAll(arguments[0]).forEach(e => e.setAttribute('data-seen', ''))", done)
    row_button(h, s, name, f"Deploy to {name}")
    wait(s, "return !!document.querySelector(arguments[0])", done, timeout=timeout)
    time.sleep(0.3)
    return s.run("return document.querySelector('.deploy-run').innerText")


def occurrences(text, words):
    return text.count(words)


def journey_deploy_faults_are_told_once_and_truly(h):
    keyring = Keyring(h.scratch)
    sshd = ftp = moved = None
    remote = f"journey-{os.getpid()}-{int(time.time())}"
    # The real keyboard reaches the window its manager focuses: without one, keys go where the pointer was left.
    wm = h.start_window_manager()
    try:
        sshd = Sshd(h.scratch, verbose=True)
        ftp = Vsftpd(h.scratch, protocol_log=True)
        moved = Vsftpd(h.scratch, protocol_log=True)  # the same host's FTP service on another port
        s, _ = h.session(extra_env=keyring.app_env())
        try:
            frame_ready(s)
            dismiss_welcome(h, s)
            click(h, s, "#rail-tab-deploy")
            wait(s, f"return !!{PANEL}")
            wait_text(s, "No deploy target is saved yet.")

            # A mistyped SFTP password: one attempt in sshd's log, one sentence in the panel.
            add_target(h, s, "Shop SFTP", "SFTP", sshd.port, SFTP_USER, "mistyped-pw", f"{remote}/sftp")
            before = sshd.count("Failed password for")
            report = deploy(h, s, "Shop SFTP")
            assert "The deploy finished with failures." in report, report
            refused = f"the server refused the password for {SFTP_USER}"
            assert occurrences(panel_text(s), refused) == 1, panel_text(s)
            stopped = re.search(r"It stopped (\d+) files; none of them was uploaded\.", report)
            assert stopped and int(stopped.group(1)) >= 2, report
            time.sleep(1)
            assert sshd.count("Failed password for") - before == 1, open(sshd.log).read()[-2000:]
            shot(h, "journey-deploy-wrong-sftp-password")

            # A mistyped FTP password: one USER and one refused PASS in vsftpd's log, one sentence.
            add_target(h, s, "Shop FTP", "FTP", ftp.port, FTP_USER, "mistyped-pw", f"{remote}/ftp")
            report = deploy(h, s, "Shop FTP")
            refused_ftp = f"the server refused the login for {FTP_USER} (its reply: 530 Login incorrect)"
            assert occurrences(panel_text(s), refused_ftp) == 1, panel_text(s)
            time.sleep(1)
            assert ftp.count(f'"USER {FTP_USER}"') == 1, ftp.text()
            assert ftp.count('"530 Login incorrect."') == 1, ftp.text()
            assert ftp.count("CONNECT: Client") == 1, ftp.text()

            # The right passwords, typed into the targets' forms; both deploys land.
            for name, password in (("Shop SFTP", SFTP_PASSWORD), ("Shop FTP", FTP_PASSWORD)):
                row_button(h, s, name, "Edit")
                wait(s, "return !!document.querySelector('.deploy-form')")
                wait_text(s, "Password saved in the keychain")
                fill(h, s, "Password", password)
                press_button(h, s, "Save target")
                wait(s, "return !document.querySelector('.deploy-form')")
            report = deploy(h, s, "Shop SFTP")
            assert "Deployed " in report, report
            live = os.path.join(sshd.home, remote, "sftp")
            first = tree_hashes(live)
            assert "index.html" in first, sorted(first)

            # The server's host key changes: one refusal naming both keys, the site left as it was.
            old_fp, new_fp = sshd.keys["a"][1], sshd.keys["b"][1]
            accepted = sshd.count("Accepted password for")
            sshd.restart("b")
            report = deploy(h, s, "Shop SFTP")
            assert "The deploy finished with failures." in report, report
            text = panel_text(s)
            assert occurrences(text, f"Presented key: {new_fp}") == 1, text
            assert occurrences(text, f"Stored key: {old_fp}") == 1, text
            assert occurrences(text, "The server's host key has changed since the last connection.") == 1, text
            assert tree_hashes(live) == first
            assert sshd.count("Accepted password for") == accepted  # no password went to the changed key
            shot(h, "journey-deploy-host-key-changed")
            # Trusted straight from the result, with no connection test first.
            press_button(h, s, "Trust the presented key")
            wait_text(s, "The presented key is now pinned for this target.")
            report = deploy(h, s, "Shop SFTP")
            assert "Deployed " in report, report
            after = tree_hashes(live)
            # The same bytes; only the README now says that the site was deployed.
            assert {k: v for k, v in after.items() if k != "README.txt"} == \
                   {k: v for k, v in first.items() if k != "README.txt"}, sorted(set(after.items()) ^ set(first.items()))
            report = deploy(h, s, "Shop FTP")
            assert "Deployed " in report, report
            assert tree_hashes(os.path.join(ftp.home, remote, "ftp")) == after

            # The FTP service moves to another port: the form asks for the password again, and until it is
            # typed the new port hears nothing.
            row_button(h, s, "Shop FTP", "Edit")
            wait(s, "return !!document.querySelector('.deploy-form')")
            wait_text(s, "Password saved in the keychain")
            fill(h, s, "Port", str(moved.port))
            destination = f"ftp://{FTP_USER}@127.0.0.1:{moved.port}"
            again = f"The password must be entered again for the new destination {destination}"
            wait_text(s, again)
            assert "Password saved in the keychain" not in panel_text(s)
            on_screen(h, s, ".deploy-badge")  # scrolled into view, as the person reads on
            shot(h, "journey-deploy-port-edited")
            press_button(h, s, "Save target")
            wait(s, "return !document.querySelector('.deploy-form')")
            report = deploy(h, s, "Shop FTP")
            ask = f"No password is stored for the deploy target Shop FTP at {destination}"
            assert occurrences(panel_text(s), ask) == 1, panel_text(s)
            time.sleep(1)
            assert moved.count("CONNECT: Client") == 0, moved.text()
            # Opened again, the form still says so: the host, not the form's memory, knows.
            row_button(h, s, "Shop FTP", "Edit")
            wait(s, "return !!document.querySelector('.deploy-form')")
            wait_text(s, again)
            fill(h, s, "Password", FTP_PASSWORD)
            press_button(h, s, "Save target")
            wait(s, "return !document.querySelector('.deploy-form')")
            report = deploy(h, s, "Shop FTP")
            assert "Deployed " in report, report
            assert moved.count(f'"USER {FTP_USER}"') == 1, moved.text()
            assert tree_hashes(os.path.join(moved.home, remote, "ftp")) == after

            # The history keeps one line per run, with every file the failed runs stopped.
            history = panel_text(s).split("History")[1]
            assert history.count("Shop SFTP (sftp) — ") == 4, history
            body = s.run("return document.body.innerText")
            for password in (SFTP_PASSWORD, FTP_PASSWORD):
                assert password not in body
        finally:
            s.close()
    finally:
        for server in (sshd, ftp, moved):
            if server is not None:
                shutil.rmtree(os.path.join(server.home, remote), ignore_errors=True)
                server.stop()
        keyring.stop()
        h.stop_process(wm)


JOURNEYS = [journey_deploy_faults_are_told_once_and_truly]
