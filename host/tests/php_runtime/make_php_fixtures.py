"""Writes the PHP runtime archives the install tests serve: a working one (its "php" answers --version and
hands every other call to the system's PHP), one with a zip-slip entry, and one without an "ext" folder.
Fixed dates, so the digests the test build compiles in stay the same from one configure to the next."""
import sys
import zipfile

WHEN = (2026, 1, 2, 3, 4, 6)
PHP = "#!/bin/sh\nfor a in \"$@\"; do if [ \"$a\" = \"--version\" ]; then echo 'PHP 8.5.12 (cli) (fixture)'; exit 0; fi; done\nexec /usr/bin/php \"$@\"\n"


def entry(archive, name, data, mode=0o644):
    info = zipfile.ZipInfo(name, WHEN)
    info.create_system = 3
    info.external_attr = ((0o40755 if name.endswith("/") else 0o100000 | mode) << 16)
    archive.writestr(info, data)


def write(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for args in entries:
            entry(archive, *args)


out = sys.argv[1]
write(f"{out}/good.zip", [("ext/", b""), ("ext/README", b"extensions\n"), ("php", PHP.encode(), 0o755)])
write(f"{out}/slip.zip", [("php", PHP.encode(), 0o755), ("../escaped.txt", b"outside\n")])
write(f"{out}/noext.zip", [("php", PHP.encode(), 0o755)])
