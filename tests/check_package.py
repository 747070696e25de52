#!/usr/bin/python3
"""Builds the release package of a build tree (its target package) and checks what a
user unpacks from it: both programs as built, a read-me in Chinese that names the servers
this build asks, and the SHA-256 sums of all three, in a fixed order with fixed modes, all with the time of SOURCE_DATE_EPOCH or,
without it, of the source tree's commit. With CONFIG, the tree is a multi-config one
and the package that of CONFIG, in CONFIG's folder.
Usage: check_package.py CMAKE SOURCE_DIR BUILD_TREE VERSION [CONFIG]"""
import hashlib
import os
import pathlib
import re
import struct
import subprocess
import sys
import time
import zipfile

FALLBACK_EPOCH = 1767225600  # 2026-01-01 00:00:00 UTC, for a tree that is no git checkout
PROGRAMS = ["tiqora-ntp.exe", "tiqora.exe"]  # the ZIP's order: the one users start with first
# Each program's server in the read-me, as the build's cache has it: (address or name, port) keys.
SERVERS = {"tiqora.exe": ("TIQORA_TIME_SERVER_ADDR", "TIQORA_TIME_PORT", "TCP"),
           "tiqora-ntp.exe": ("TIQORA_NTP_SERVER", "TIQORA_NTP_PORT", "UDP")}


def commit_time(source):
    top = subprocess.run(["git", "-C", str(source), "rev-parse", "--show-toplevel"], capture_output=True, text=True)
    if top.returncode != 0 or pathlib.Path(top.stdout.strip()).resolve() != pathlib.Path(source).resolve():
        return FALLBACK_EPOCH
    return int(subprocess.run(["git", "-C", str(source), "log", "-1", "--format=%ct"],
                              capture_output=True, text=True, check=True).stdout)


def extended_time(info):
    """The modification time of an entry's extended-time field (0x5455), or None."""
    extra = info.extra
    while len(extra) >= 4:
        tag, size = struct.unpack("<HH", extra[:4])
        if tag == 0x5455 and size >= 5 and extra[4] & 1:
            return struct.unpack("<l", extra[5:9])[0]
        extra = extra[4 + size:]
    return None


def check_servers(text, cache):
    """The read-me names each program's own server and port, as this build was made for,
    tells which to start with, and names no server that the build does not ask."""
    def setting(name):
        match = re.search(rf"^{name}:\w+=(.*)$", cache, re.M)
        assert match, f"no {name} in the build's cache"
        return match.group(1)
    servers = {program: (setting(host), setting(port), transport)
               for program, (host, port, transport) in SERVERS.items()}
    for program, (host, port, transport) in servers.items():
        assert f"{program} 向 {host} 的 {transport} {port} 端口" in text, \
            f"the read-me does not say that {program} asks {host}, {transport} port {port}"
    assert "先运行 tiqora-ntp.exe" in text and "改用 tiqora.exe" in text, "the read-me does not say which program to run"
    # Any other address or server name is one that this build never asks.
    named = set(re.findall(r"\b\d{1,3}(?:\.\d{1,3}){3}\b|\b(?:[a-z0-9-]+\.)+(?:cn|com|org|net)\b", text))
    own = {host for host, _, _ in servers.values()} | {setting("TIQORA_CONTACT_MAILBOX").split("@")[1]}
    assert named <= own, f"the read-me names {sorted(named - own)}, which this build does not ask"


def run(command, env=None):
    """Runs a build command, quietly unless it fails: then with what it said."""
    done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        sys.exit(f"{done.stdout}{' '.join(map(str, command))}: exit code {done.returncode}")


def build_package(cmake, tree, config, env):
    run([cmake, "--build", str(tree), "--target", "package"] + (["--config", config] if config else []), env)


def check(cmake, source, tree, version, config=None):
    tree = pathlib.Path(tree)
    folder = tree / config if config else tree
    name = f"tiqora-{version}-win32.zip"
    zip_path = folder / name
    # The entries' time, given and not given. The time given is on the commit's own day,
    # so that the release day that the program holds, and with it the program, stays as
    # built; an odd second, which the ZIP's own time cannot hold.
    own = commit_time(source)
    given = own // 86400 * 86400 + (1 if own % 86400 != 1 else 3)
    without = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    times = [(f"SOURCE_DATE_EPOCH={given}", dict(without, SOURCE_DATE_EPOCH=str(given)), given),
             ("no SOURCE_DATE_EPOCH: the commit's time", without, own)]
    # The programs as built, which other tests may be running: packing must not link them anew.
    def program_state():
        return [(exe.read_bytes(), exe.stat().st_mtime_ns) if exe.exists() else None
                for exe in (folder / name for name in PROGRAMS)]
    program = program_state()
    for what, env, epoch in times:
        zip_path.unlink(missing_ok=True)
        build_package(cmake, tree, config, env)
        assert zip_path.exists(), f"{what}: no {name} in {folder}"
        dos = time.gmtime(epoch)[:5] + (time.gmtime(epoch).tm_sec // 2 * 2,)  # two-second steps
        with zipfile.ZipFile(zip_path) as z:
            for info in z.infolist():
                assert info.date_time == dos, f"{what}: {info.filename} is dated {info.date_time}, not {dos}"
                assert extended_time(info) == epoch, f"{what}: {info.filename}'s extended time is not {epoch}"
    if any(program):
        assert program_state() == program, "packing built a program anew"
    with zipfile.ZipFile(zip_path) as z:
        names = z.namelist()
        # In a fixed order, with fixed modes: the same bytes from every build.
        assert names == PROGRAMS + ["README.txt", "SHA256SUMS"], names
        modes = [i.external_attr >> 16 for i in z.infolist()]
        assert modes == [0o100755] * len(PROGRAMS) + [0o100644, 0o100644], [oct(m) for m in modes]
        for program in PROGRAMS:
            assert z.read(program) == (folder / program).read_bytes(), f"the packed {program} is not the built one"
        readme = z.read("README.txt")
        sums = z.read("SHA256SUMS").decode("ascii")
        expected = "".join(f"{hashlib.sha256(z.read(n)).hexdigest()}  {n}\n" for n in PROGRAMS + ["README.txt"])
        assert sums == expected, f"SHA256SUMS says\n{sums}not\n{expected}"
        assert sums.encode() == (folder / "SHA256SUMS").read_bytes(), "the packed SHA256SUMS is not the built one"
    assert readme.startswith(b"\xef\xbb\xbf"), "the read-me has no byte-order mark"
    text = readme[3:].decode("utf-8")
    assert "\r\n" in text and "\n" not in text.replace("\r\n", ""), "the read-me's lines do not end in CRLF"
    assert version in text, "the read-me does not name the version"
    assert "对时" in text and "管理员" in text, "the read-me is not the Chinese one"
    assert "@" in text and "@TIQORA" not in text, "the read-me's settings were not filled in"
    check_servers(text, (tree / "CMakeCache.txt").read_text())
    print(f"{zip_path.relative_to(tree)}: {', '.join(names)}; ok")


if __name__ == "__main__":
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__)
    check(*sys.argv[1:])
