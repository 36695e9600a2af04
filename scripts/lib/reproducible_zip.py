#!/usr/bin/env python3
"""Writes a zip archive of a folder that depends only on the files' names and
bytes: members in sorted order, every time stamp set to SOURCE_DATE_EPOCH, no
owners, no permissions beyond "executable" and no extra fields."""

import argparse
import os
import sys
import time
import zipfile

# The earliest time a zip archive can record.
ZIP_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("archive", help="the zip file to write")
    parser.add_argument("folder", help="the folder whose contents become the archive's members")
    args = parser.parse_args()

    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch is None:
        sys.exit("reproducible_zip.py: SOURCE_DATE_EPOCH is not set")
    date_time = time.gmtime(max(int(epoch), ZIP_EPOCH))[:6]

    members = []
    for directory, _, files in os.walk(args.folder):
        for name in files:
            path = os.path.join(directory, name)
            members.append((os.path.relpath(path, args.folder).replace(os.sep, "/"), path))
    members.sort()

    partial = args.archive + ".partial"
    with zipfile.ZipFile(partial, "w") as archive:
        for name, path in members:
            info = zipfile.ZipInfo(name, date_time)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, so that the mode below means something
            mode = 0o755 if os.access(path, os.X_OK) else 0o644
            info.external_attr = (0o100000 | mode) << 16
            with open(path, "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
    os.replace(partial, args.archive)


if __name__ == "__main__":
    main()
