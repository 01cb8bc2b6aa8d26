"""Debian's Apache with mod_php serving one exported folder on 127.0.0.1, for the tests that judge a site where
its visitors meet it: started from its own configuration as the test's own process, stopped by process id.

    with Apache(scratch, folder) as apache:
        seen, broken = crawl(apache.url, [apache.url + "/"])

`get` asks as a visitor does, by default as one behind a host's TLS proxy (the proxy header says https);
`via_https=False` asks as a visitor over plain HTTP, so a redirect to https shows as a 301."""
import html.parser
import os
import re
import signal
import subprocess
import time
import urllib.error
import urllib.parse
import urllib.request

import services
from webdriver import free_port

MODULES = "/usr/lib/apache2/modules"


class Apache:
    """Apache with mod_php serving one folder on 127.0.0.1, from its own configuration, stopped by process id."""

    def __init__(self, scratch, docroot, tls=False, env=None):
        """With `tls`, the folder is served over HTTPS with a test certificate (the visitor's browser is told to
        accept it) and over plain HTTP beside it on `plain_port`; `env` becomes the site's server environment."""
        self.base = os.path.join(scratch, f"apache-{free_port()}")
        os.makedirs(self.base)
        self.port = free_port()
        self.plain_port = free_port() if tls else self.port
        modules = ["mpm_prefork", "authz_core", "authz_host", "access_compat", "mime", "dir", "alias", "rewrite",
                   "headers", "expires", "filter", "deflate", "env", "setenvif"]
        if tls:
            modules += ["socache_shmcb", "ssl"]
            cert, key = os.path.join(self.base, "cert.pem"), os.path.join(self.base, "key.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                            "-days", "2", "-keyout", key, "-out", cert], check=True, capture_output=True)
        lines = [f"LoadModule {m}_module {MODULES}/mod_{m}.so" for m in modules]
        lines.append(f"LoadModule php_module {MODULES}/libphp8.2.so")
        if os.geteuid() == 0:
            # Apache will not serve as root: its children run as www-data, which must reach the folder.
            lines += ["User www-data", "Group www-data"]
            subprocess.run(["chown", "-R", "www-data:www-data", docroot], check=True)
            parent = os.path.dirname(docroot)
            while parent not in ("/", ""):
                os.chmod(parent, os.stat(parent).st_mode | 0o001)
                parent = os.path.dirname(parent)
            os.chmod(self.base, 0o755)
        lines += [
            f"ServerRoot {self.base}", "ServerName 127.0.0.1",
            f"PidFile {self.base}/apache.pid", f"ErrorLog {self.base}/error.log", "LogLevel warn",
            f"DefaultRuntimeDir {self.base}", f"Mutex file:{self.base} default", "TypesConfig /etc/mime.types",
            "StartServers 2", "MinSpareServers 1", "MaxSpareServers 4",
            f"DocumentRoot {docroot}",
            "<Directory />", "  AllowOverride None", "  Require all denied", "</Directory>",
            f"<Directory {docroot}>", "  AllowOverride All", "  Require all granted", "</Directory>",
            '<FilesMatch "\\.php$">', "  SetHandler application/x-httpd-php", "</FilesMatch>",
            "php_admin_flag display_errors off",
        ]
        if tls:
            lines += [
                f"Listen 127.0.0.1:{self.port} https", f"Listen 127.0.0.1:{self.plain_port} http",
                f"SSLSessionCache shmcb:{self.base}/ssl_scache(512000)",
                f"<VirtualHost 127.0.0.1:{self.port}>", "  SSLEngine on", f"  SSLCertificateFile {cert}",
                f"  SSLCertificateKeyFile {key}", "</VirtualHost>",
                f"<VirtualHost 127.0.0.1:{self.plain_port}>", "</VirtualHost>",
            ]
        else:
            lines.append(f"Listen 127.0.0.1:{self.port}")
        lines += [f"SetEnv {name} {value}" for name, value in (env or {}).items()]
        conf = os.path.join(self.base, "apache.conf")
        with open(conf, "w") as f:
            f.write("\n".join(lines) + "\n")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C"}
        self.proc = subprocess.Popen(["/usr/sbin/apache2", "-f", conf, "-DFOREGROUND"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
        self.url = f"{'https' if tls else 'http'}://127.0.0.1:{self.port}"
        plain_url = f"http://127.0.0.1:{self.plain_port}"
        deadline = time.time() + 90
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError(f"Apache {services.exit_words(self.proc.returncode)} at start: "
                                     + self.proc.stderr.read().decode(errors="replace").strip())
            try:
                get(plain_url + "/robots.txt")
                if not services.holds_listener(self.proc.pid, self.port):
                    raise AssertionError(f"Apache could not take port {self.port}: another program already "
                                         "listens there")
                services.watch("Apache", self.proc, log=os.path.join(self.base, "error.log"))
                return
            except OSError:
                time.sleep(0.1)
        raise AssertionError("Apache did not answer within 90 s; "
                             + services.log_tail(os.path.join(self.base, "error.log")))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        services.forget(self.proc)
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()

    def log(self):
        path = os.path.join(self.base, "error.log")
        return open(path).read() if os.path.exists(path) else ""


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


OPENER = urllib.request.build_opener(NoRedirect)


def get(url, via_https=True):
    """(status, content type, body), redirects not followed. With `via_https` the proxy header says the visitor
    came over HTTPS, as a host's TLS proxy does."""
    # A browser sends a blank in a path (a font file's name) as %20.
    url = urllib.parse.quote(url, safe="/:%?=&#")
    request = urllib.request.Request(url, headers={"X-Forwarded-Proto": "https"} if via_https else {})
    try:
        with OPENER.open(request, timeout=60) as r:
            return r.status, r.headers.get("Content-Type", ""), r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.headers.get("Content-Type", ""), e.read()


class References(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.found = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        for key in ("href", "src", "poster"):
            if a.get(key) and not (tag == "form"):
                self.found.append(a[key])


def references(body, content_type):
    """The same-site references of an HTML or CSS body: links, sources and stylesheet urls."""
    text = body.decode("utf-8", errors="replace")
    out = []
    if "html" in content_type:
        parser = References()
        parser.feed(text)
        out += parser.found
        text = " ".join(m for m in text.split("<style>")[1:])
    out += re.findall(r"url\(\s*['\"]?([^'\")]+)", text)
    return [r for r in out if not r.startswith(("data:", "mailto:", "#", "javascript:")) and
            not (r.startswith("http") and not r.startswith("http://127.0.0.1"))]


def crawl(base, starts, via_https=True):
    """Every reference reachable from the start pages on the same site, and the ones that failed."""
    seen, broken, queue = set(), [], list(starts)
    while queue:
        url = queue.pop()
        path = urllib.parse.urldefrag(url)[0]
        if path in seen:
            continue
        seen.add(path)
        status, ctype, body = get(path, via_https)
        if status != 200:
            broken.append((path, status))
            continue
        if "html" in ctype or "css" in ctype:
            for ref in references(body, ctype):
                target = urllib.parse.urljoin(path, ref)
                if target.startswith(base):
                    queue.append(target)
    return seen, broken
