#!/usr/bin/env python3
"""Pack the built interface (dist/) into one Brotli blob linked into the executable.

Writes <out>/assets.bin (the concatenated Brotli streams), <out>/assets_blob.S (which .incbin's the blob) and
<out>/assets_table.cpp (the sorted path table and the script hash sources of the boot page's policy).
Usage: embed_assets.py DIST_DIR OUT_DIR
"""
import base64
import concurrent.futures
import hashlib
import mimetypes
import os
import re
import subprocess
import sys

MIME = {
    ".html": "text/html", ".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css",
    ".map": "application/json", ".json": "application/json", ".woff2": "font/woff2", ".woff": "font/woff",
    ".ttf": "font/ttf", ".png": "image/png", ".webp": "image/webp", ".svg": "image/svg+xml", ".ico": "image/x-icon",
    ".jpg": "image/jpeg", ".txt": "text/plain", ".wasm": "application/wasm",
}


def brotli(data: bytes) -> bytes:
    # Window of 22 bits; quality 9 keeps the build quick on two cores.
    return subprocess.run(["brotli", "-c", "-q", "9", "-w", "22"], input=data, stdout=subprocess.PIPE,
                          check=True).stdout


def cstr(s: str) -> str:
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def sha_source(data: bytes) -> str:
    return "'sha256-" + base64.b64encode(hashlib.sha256(data).digest()).decode() + "'"


def main() -> None:
    dist, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    files = []
    for root, _, names in os.walk(dist):
        for n in names:
            full = os.path.join(root, n)
            files.append(("/" + os.path.relpath(full, dist).replace(os.sep, "/"), full))
    files.sort()
    raw = {p: open(f, "rb").read() for p, f in files}
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as ex:
        packed = dict(zip(raw.keys(), ex.map(brotli, raw.values())))

    hashes = []
    index = raw.get("/index.html")
    if index is not None:
        for m in re.finditer(rb"<script(?![^>]*\bsrc=)[^>]*>(.*?)</script>", index, re.S):
            hashes.append(sha_source(m.group(1)))
    for p, data in raw.items():
        if p.endswith(".js") or p.endswith(".mjs"):
            hashes.append(sha_source(data))

    blob = bytearray()
    rows = []
    for p, _ in files:
        offset = len(blob)
        blob += packed[p]
        ext = os.path.splitext(p)[1].lower()
        mime = MIME.get(ext) or mimetypes.guess_type(p)[0] or "application/octet-stream"
        rows.append((p, mime, offset, len(packed[p])))
    with open(os.path.join(out, "assets.bin"), "wb") as f:
        f.write(blob)
    with open(os.path.join(out, "assets_blob.S"), "w") as f:
        f.write('    .section .rodata\n    .balign 16\n    .global marlix_assets_blob\n'
                'marlix_assets_blob:\n    .incbin "%s"\n    .byte 0\n'
                '    .section .note.GNU-stack,"",@progbits\n' % os.path.join(os.path.abspath(out), "assets.bin"))
    lines = ['#include "platform/embedded_assets.hpp"', "", 'extern "C" const unsigned char marlix_assets_blob[];', "",
             "namespace marlix {", "", "const EmbeddedAsset kEmbeddedAssets[] = {"]
    for p, mime, off, size in rows:
        lines.append("    {%s, %s, marlix_assets_blob + %d, %d}," % (cstr(p), cstr(mime), off, size))
    if not rows:
        lines.append("    {\"\", \"\", nullptr, 0},")
    lines += ["};", "const std::size_t kEmbeddedAssetCount = %d;" % len(rows), "",
              "const std::string_view kEmbeddedScriptHashes[] = {"]
    lines += ["    %s," % cstr(h) for h in hashes] or ['    "",']
    lines += ["};", "const std::size_t kEmbeddedScriptHashCount = %d;" % len(hashes), "", "}  // namespace marlix", ""]
    with open(os.path.join(out, "assets_table.cpp"), "w") as f:
        f.write("\n".join(lines))
    print("embedded %d files, %d bytes compressed, %d script hashes" % (len(rows), len(blob), len(hashes)))


if __name__ == "__main__":
    main()
