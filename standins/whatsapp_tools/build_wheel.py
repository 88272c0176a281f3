"""Packs the stand-in tools package into a wheel with the standard library alone (no pip, no
network). Entries are written in a fixed order with a fixed time, so the same sources always give
the same bytes and so the same SHA-256.

    python3 build_wheel.py SOURCE_DIR OUTPUT_WHEEL
"""

import base64
import hashlib
import os
import sys
import zipfile

NAME = "whatsapp_mcp"
VERSION = "0.6.0"
ENTRY = "whatsapp-mcp = whatsapp_mcp.server:main"
FIXED_TIME = (2020, 1, 1, 0, 0, 0)


def digest(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")


def main(source, output):
    files = []
    package = os.path.join(source, NAME)
    for name in sorted(os.listdir(package)):
        if name.endswith(".py"):
            with open(os.path.join(package, name), "rb") as f:
                files.append((NAME + "/" + name, f.read()))
    info = "%s-%s.dist-info" % (NAME, VERSION)
    files.append((info + "/METADATA", ("Metadata-Version: 2.1\nName: whatsapp-mcp\nVersion: %s\n"
                                      "Summary: Stand-in WhatsApp tools server\n" % VERSION).encode()))
    files.append((info + "/WHEEL", b"Wheel-Version: 1.0\nGenerator: build_wheel.py\nRoot-Is-Purelib: true\n"
                                   b"Tag: py3-none-any\n"))
    files.append((info + "/entry_points.txt", ("[console_scripts]\n%s\n" % ENTRY).encode()))
    record = "".join("%s,%s,%d\n" % (path, digest(data), len(data)) for path, data in files)
    record += info + "/RECORD,,\n"
    files.append((info + "/RECORD", record.encode()))
    partial = output + ".tmp"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data in files:
            entry = zipfile.ZipInfo(path, FIXED_TIME)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = 0o644 << 16
            wheel.writestr(entry, data)
    os.replace(partial, output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
