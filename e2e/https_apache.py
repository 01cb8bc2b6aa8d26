"""Debian's Apache with mod_php and mod_ssl serving one folder on 127.0.0.1, for the journeys and the form
benchmark: the host a site owner puts the exported folder on. Server set-up, not part of the application."""
import os
import signal
import subprocess
import time

from webdriver import free_port

MODULES = "/usr/lib/apache2/modules"


class HttpsApache:
    """Debian's Apache with mod_php and mod_ssl serving one folder on 127.0.0.1 over HTTPS with a test
    certificate (the visitor's browser is told to accept it), and plain HTTP beside it. Stopped by process id."""

    def __init__(self, scratch, docroot, env=None):
        self.base = os.path.join(scratch, f"apache-{free_port()}")
        os.makedirs(self.base)
        self.port, self.plain_port = free_port(), free_port()
        cert, key = os.path.join(self.base, "cert.pem"), os.path.join(self.base, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                        "-days", "2", "-keyout", key, "-out", cert], check=True, capture_output=True)
        modules = ["mpm_prefork", "authz_core", "authz_host", "access_compat", "mime", "dir", "alias", "rewrite",
                   "headers", "expires", "filter", "deflate", "env", "setenvif", "socache_shmcb", "ssl"]
        lines = [f"LoadModule {m}_module {MODULES}/mod_{m}.so" for m in modules]
        lines.append(f"LoadModule php_module {MODULES}/libphp8.2.so")
        if os.geteuid() == 0:
            # Apache will not serve as root: its children run as www-data, which must reach and write the folder.
            lines += ["User www-data", "Group www-data"]
            subprocess.run(["chown", "-R", "www-data:www-data", docroot], check=True)
            parent = os.path.dirname(docroot)
            while parent not in ("/", ""):
                os.chmod(parent, os.stat(parent).st_mode | 0o001)
                parent = os.path.dirname(parent)
            os.chmod(self.base, 0o755)
        lines += [
            f"ServerRoot {self.base}", "ServerName 127.0.0.1",
            f"Listen 127.0.0.1:{self.port} https", f"Listen 127.0.0.1:{self.plain_port} http",
            f"PidFile {self.base}/apache.pid", f"ErrorLog {self.base}/error.log", "LogLevel warn",
            f"DefaultRuntimeDir {self.base}", f"Mutex file:{self.base} default", "TypesConfig /etc/mime.types",
            f"SSLSessionCache shmcb:{self.base}/ssl_scache(512000)",
            "StartServers 2", "MinSpareServers 1", "MaxSpareServers 4",
            f"DocumentRoot {docroot}",
            "<Directory />", "  AllowOverride None", "  Require all denied", "</Directory>",
            f"<Directory {docroot}>", "  AllowOverride All", "  Require all granted", "</Directory>",
            '<FilesMatch "\\.php$">', "  SetHandler application/x-httpd-php", "</FilesMatch>",
            "php_admin_flag display_errors off",
            f"<VirtualHost 127.0.0.1:{self.port}>", "  SSLEngine on", f"  SSLCertificateFile {cert}",
            f"  SSLCertificateKeyFile {key}", "</VirtualHost>",
            f"<VirtualHost 127.0.0.1:{self.plain_port}>", "</VirtualHost>",
        ]
        lines += [f"SetEnv {name} {value}" for name, value in (env or {}).items()]
        conf = os.path.join(self.base, "apache.conf")
        with open(conf, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.proc = subprocess.Popen(["/usr/sbin/apache2", "-f", conf, "-DFOREGROUND"],
                                     env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C"},
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
        self.url = f"https://127.0.0.1:{self.port}"
        deadline = time.time() + 90
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError("Apache stopped at start: " + self.proc.stderr.read().decode(errors="replace"))
            if subprocess.run(["curl", "-ks", "-o", "/dev/null", self.url + "/robots.txt"]).returncode == 0:
                return
            time.sleep(0.1)
        raise AssertionError("Apache did not answer within 90 s")

    def stop(self):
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
        with open(os.path.join(self.base, "error.log"), errors="replace") as f:
            return f.read()
