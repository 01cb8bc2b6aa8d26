"""The timing half of bench/form: Apache serves the site folder over HTTPS; each round fetches a fresh stamp
(untimed, as the page does at load), then times one multipart POST of the form to /contact and one of the same
fields to the bare script, and checks both stored their row."""
import glob
import os
import sqlite3
import ssl
import statistics
import sys
import time
import urllib.request
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from https_apache import HttpsApache  # noqa: E402

GOAL = 1.5


def multipart(fields):
    boundary = uuid.uuid4().hex
    body = b"".join(f'--{boundary}\r\nContent-Disposition: form-data; name="{k}"\r\n\r\n{v}\r\n'.encode()
                    for k, v in fields.items()) + f"--{boundary}--\r\n".encode()
    return body, f"multipart/form-data; boundary={boundary}"


def main():
    work = sys.argv[1]
    smoke = "--smoke" in sys.argv[2:]
    rounds = 3 if smoke else 50
    site = os.path.join(work, "site")
    tls = ssl.create_default_context()
    tls.check_hostname = False
    tls.verify_mode = ssl.CERT_NONE
    apache = HttpsApache(work, site, env={"MX_FORM_MIN_SECONDS": "0", "MX_RATE_MAX": "100000"})
    try:
        def call(path, data=None, headers=None):
            request = urllib.request.Request(apache.url + path, data=data, headers=headers or {},
                                             method="POST" if data is not None else "GET")
            with urllib.request.urlopen(request, context=tls, timeout=60) as response:
                return response.read()

        def timed(path, fields):
            body, kind = multipart(fields)
            headers = {"Content-Type": kind, "Origin": apache.url, "Accept": "application/json"}
            started = time.perf_counter()
            answer = call(path, body, headers)
            elapsed = time.perf_counter() - started
            assert b'"success":true' in answer, answer
            return elapsed

        import json
        form, bare = [], []
        # One warm-up of each: the first request opens the database and writes the form key.
        for i in range(rounds + 1):
            fields = {"name": f"Visitor {i}", "email": f"v{i}@example.com", "message": "A message of some length. " * 8,
                      "privacy": "yes", "mx_website": ""}
            stamp = json.loads(call("/mx-form-stamp"))["stamp"]
            f = timed("/contact", {**fields, "mx_rendered_at": stamp})
            b = timed("/bare.php", fields)
            if i > 0:
                form.append(f)
                bare.append(b)
        with sqlite3.connect(glob.glob(os.path.join(site, "mx-private-*", "site.sqlite"))[0]) as db:
            stored = db.execute("SELECT COUNT(*) FROM contact_messages").fetchone()[0]
        assert stored == rounds + 1, stored
        form_ms, bare_ms = statistics.median(form) * 1000, statistics.median(bare) * 1000
        ratio = form_ms / bare_ms
        print(f"form.submission: {form_ms:.2f} ms (median of {rounds}; bare script {bare_ms:.2f} ms)")
        print(f"form.ratio: {ratio:.2f}x (goal <= {GOAL}x)")
        if not smoke and ratio > GOAL:
            print("form: the goal was missed")
    finally:
        apache.stop()


if __name__ == "__main__":
    main()
