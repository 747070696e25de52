#!/usr/bin/python3
"""Points a linked program's load configuration directory (data directory 10) at its
_load_config_used (ui/load_config.cpp), found in the link's map, where the linker left the
directory empty: Debian 12's GNU ld (binutils 2.40) looks for no such symbol, lld fills the
directory itself. The size is the structure's own, which must be 64 for an x86 image that
Windows XP loads. A directory already there must be the same, and is left as it is. The
header's checksum, where the linker wrote one, is made anew.
Usage: load_config_directory.py PROGRAM.exe LINK.map"""
import re
import struct
import sys

LOAD_CONFIG = 10
XP_SIZE = 64
# A symbol's line in GNU ld's map: its address, then its C name.
MAP_LINE = re.compile(r"^\s+0x([0-9a-fA-F]+)\s+_?_load_config_used\s*$", re.M)


def checksum(data, at):
    """The PE header's checksum of the file, its own four bytes at `at` taken as 0."""
    total = 0
    for i in range(0, len(data) - 1, 2):
        if at <= i < at + 4:
            continue
        total += data[i] | data[i + 1] << 8
        total = (total & 0xFFFF) + (total >> 16)
    if len(data) % 2:
        total += data[-1]
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def file_offset(data, sections_at, count, rva):
    """Where the RVA lies in the file, or None outside every section's raw data."""
    for n in range(count):
        _, _, address, raw_size, raw_at = struct.unpack_from("<8sIIII", data, sections_at + 40 * n)
        if address <= rva < address + raw_size:
            return raw_at + rva - address
    return None


def main(exe, link_map):
    with open(link_map, encoding="utf-8", errors="replace") as f:
        found = MAP_LINE.findall(f.read())
    if len(found) != 1:
        sys.exit(f"{link_map}: {len(found)} lines of _load_config_used, not one")
    data = bytearray(open(exe, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{exe}: not a PE image")
    sections, header_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic, = struct.unpack_from("<H", data, optional)
    if magic != 0x10B:
        sys.exit(f"{exe}: not a 32-bit image")
    image_base, = struct.unpack_from("<I", data, optional + 28)
    sum_at = optional + 64
    directories, = struct.unpack_from("<I", data, optional + 92)
    if directories <= LOAD_CONFIG:
        sys.exit(f"{exe}: {directories} data directories, none for a load configuration")
    entry_at = optional + 96 + 8 * LOAD_CONFIG
    rva = int(found[0], 16) - image_base
    at = file_offset(data, optional + header_size, sections, rva)
    if at is None or rva % 4:
        sys.exit(f"{exe}: _load_config_used at RVA {rva:#x}: not in a section's data, or not on 4 bytes")
    size, = struct.unpack_from("<I", data, at)
    if size != XP_SIZE:
        sys.exit(f"{exe}: _load_config_used is {size} bytes, not the {XP_SIZE} that Windows XP loads")
    there = struct.unpack_from("<II", data, entry_at)
    if there == (rva, size):
        return
    if there != (0, 0):
        sys.exit(f"{exe}: the load configuration directory is {there[0]:#x}, {there[1]}: not _load_config_used's")
    struct.pack_into("<II", data, entry_at, rva, size)
    if struct.unpack_from("<I", data, sum_at)[0]:
        struct.pack_into("<I", data, sum_at, checksum(data, sum_at))
    with open(exe, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
