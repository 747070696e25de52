#!/usr/bin/python3
"""Writes the release package: a ZIP of the files given, in the order given, each with
the mode given and all with one time, in seconds since 1970 (package_time.cmake gives
the source tree's). Nothing else of the machine or the run goes in: not the order in
which a file system lists a folder, not the umask, the zone or the owner. Two builds of
one commit give the same bytes wherever they run.
Usage: package_zip.py ZIP EPOCH MODE FILE [MODE FILE]...   (MODE in octal: 755)"""
import pathlib
import struct
import sys
import time
import zipfile


def entry(name, mode, epoch):
    # A ZIP's own (DOS) time has no zone and counts in steps of two seconds, from 1980;
    # it is written in UTC. The extended-time field beside it gives the exact second.
    info = zipfile.ZipInfo(name, date_time=time.gmtime(max(epoch, 315532800))[:6])
    info.create_system = 3  # Unix, so that the mode is read; Python on Windows would say 0
    info.external_attr = (0o100000 | mode) << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    info.extra = struct.pack("<HHBl", 0x5455, 5, 1, min(epoch, 2**31 - 1))
    return info


def main(zip_path, epoch, pairs):
    if len(pairs) % 2 or not pairs:
        sys.exit(__doc__)
    if not epoch.isdigit():
        sys.exit(f"package_zip: the time is {epoch!r}, not a count of seconds (SOURCE_DATE_EPOCH?)")
    epoch = int(epoch)
    files = [(int(mode, 8), pathlib.Path(path)) for mode, path in zip(pairs[::2], pairs[1::2])]
    zip_path = pathlib.Path(zip_path)
    partial = zip_path.with_name(zip_path.name + ".partial")
    with zipfile.ZipFile(partial, "w") as z:
        for mode, path in files:
            z.writestr(entry(path.name, mode, epoch), path.read_bytes(), compresslevel=9)
    partial.replace(zip_path)
    print(f"package: {zip_path} ({', '.join(p.name for _, p in files)}; "
          f"{time.strftime('%Y-%m-%d %H:%M:%S UTC', time.gmtime(epoch))})")


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3:])
