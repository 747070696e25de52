#!/usr/bin/python3
"""Builds the program and its package once more, from the same sources with the same
settings, into a scratch folder on another file system than the build tree's (a tmpfs
where there is one), under another time zone, umask and locale, and checks that both
give the same bytes as the build tree's own. File systems list a folder's entries in
orders of their own (a tmpfs newest first, ext4 by hash), so nothing that packs a
folder as it is listed comes through.
Usage: check_reproducible.py CMAKE SOURCE_DIR BUILD_TREE"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import zipfile

SETTINGS = ["CMAKE_BUILD_TYPE", "CMAKE_TOOLCHAIN_FILE", "TIQORA_TIME_SERVER_ADDR", "TIQORA_TIME_PORT",
            "TIQORA_NTP_SERVER", "TIQORA_NTP_PORT", "TIQORA_CONTACT_MAILBOX"]
# What a build gives that a user gets: both programs, the sums and the ZIP.
BUILT = ["tiqora.exe", "tiqora-ntp.exe", "SHA256SUMS"]
# Where the second build may go, best first; TIQORA_OTHER_FS names another.
CANDIDATES = ["/dev/shm", "/run/shm", "/var/tmp", "/tmp"]


def cache_value(tree, name):
    match = re.search(rf"^{name}:\w+=(.*)$", (tree / "CMakeCache.txt").read_text(), re.M)
    if not match:
        sys.exit(f"{tree}: no {name} in the cache")
    return match.group(1)


def fs_type(path):
    return subprocess.run(["stat", "-f", "-c", "%T", str(path)], capture_output=True, text=True,
                          check=True).stdout.strip()


def other_file_system(tree):
    """A writable folder on a file system of another type than the tree's, or failing
    that on another file system."""
    tree_type, tree_dev = fs_type(tree), os.stat(tree).st_dev
    places = [p for p in [os.environ.get("TIQORA_OTHER_FS"), *CANDIDATES]
              if p and os.path.isdir(p) and os.access(p, os.W_OK)]
    for same_type_too in (False, True):
        for place in places:
            if os.stat(place).st_dev != tree_dev and (same_type_too or fs_type(place) != tree_type):
                return pathlib.Path(place)
    sys.exit(f"not reproducible: no writable folder on another file system than {tree}'s "
             f"({tree_type}) among {', '.join(CANDIDATES)}; name one in TIQORA_OTHER_FS")


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def main(cmake, source, tree):
    tree = pathlib.Path(tree)
    settings = [f"-D{name}={cache_value(tree, name)}" for name in SETTINGS]
    # Another place, another zone (UTC+14), umask and locale than any build of ours.
    env = dict(os.environ, TZ="XYZ-14", LC_ALL="C", LANG="C")
    failures = []
    elsewhere = other_file_system(tree)
    with tempfile.TemporaryDirectory(prefix="tiqora-rebuild-", dir=elsewhere) as scratch:
        other = pathlib.Path(scratch) / "a" / "much" / "longer" / "path"

        def run(*command, env=env, umask=0o077):
            subprocess.run(command, check=True, env=env, stdout=subprocess.DEVNULL,
                           preexec_fn=lambda: os.umask(umask))

        run(cmake, "-S", source, "-B", str(other), *settings)
        run(cmake, "--build", str(other), "--target", "package")
        run(cmake, "--build", str(tree), "--target", "package", env=None, umask=0o022)
        (zip_path,) = tree.glob("tiqora-*-win32.zip")
        for name in BUILT + [zip_path.name]:
            ours, theirs = (tree / name).read_bytes(), (other / name).read_bytes()
            if ours != theirs:
                failures.append(f"{name} differs from byte {first_difference(ours, theirs)} on")
        with zipfile.ZipFile(other / zip_path.name) as z:
            print(f"built on {fs_type(tree)} and on {fs_type(other)} ({elsewhere}); "
                  f"{zip_path.name} from {elsewhere}: {', '.join(z.namelist())}")
    if failures:
        sys.exit("not reproducible: " + "; ".join(failures))
    print("reproducible: passed")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
