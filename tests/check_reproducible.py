#!/usr/bin/python3
"""Builds the program and its package once more, from the same sources with the same
settings, into a scratch folder elsewhere, under another time zone, umask and locale,
and checks that both give the same bytes as the build tree's own.
Usage: check_reproducible.py CMAKE CPACK SOURCE_DIR BUILD_TREE"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import zipfile

SETTINGS = ["CMAKE_BUILD_TYPE", "CMAKE_TOOLCHAIN_FILE", "TIQORA_TIME_SERVER_ADDR", "TIQORA_TIME_PORT",
            "TIQORA_CONTACT_MAILBOX"]


def cache_value(tree, name):
    match = re.search(rf"^{name}:\w+=(.*)$", (tree / "CMakeCache.txt").read_text(), re.M)
    if not match:
        sys.exit(f"{tree}: no {name} in the cache")
    return match.group(1)


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def package(cpack, tree, into, env=None):
    subprocess.run([cpack, "--config", str(tree / "CPackConfig.cmake"), "-B", str(into)], check=True,
                   stdout=subprocess.DEVNULL, env=env)
    (zip_path,) = into.glob("*.zip")
    return zip_path


def main(cmake, cpack, source, tree):
    tree = pathlib.Path(tree)
    settings = [f"-D{name}={cache_value(tree, name)}" for name in SETTINGS]
    # Another place, another zone (UTC+14), umask and locale than any build of ours.
    env = dict(os.environ, TZ="XYZ-14", LC_ALL="C", LANG="C")
    failures = []
    with tempfile.TemporaryDirectory(prefix="tiqora-rebuild-") as scratch:
        scratch = pathlib.Path(scratch)
        other = scratch / "a" / "much" / "longer" / "path"

        def run(*command):
            subprocess.run(command, check=True, env=env, stdout=subprocess.DEVNULL, preexec_fn=lambda: os.umask(0o077))

        run(cmake, "-S", source, "-B", str(other), *settings)
        run(cmake, "--build", str(other), "--target", "checksums")
        for name in ("tiqora.exe", "SHA256SUMS"):
            ours, theirs = (tree / name).read_bytes(), (other / name).read_bytes()
            if ours != theirs:
                failures.append(f"{name} differs from byte {first_difference(ours, theirs)} on")
        ours = package(cpack, tree, scratch / "ours").read_bytes()
        zip_path = package(cpack, other, scratch / "theirs", env)
        theirs = zip_path.read_bytes()
        if ours != theirs:
            failures.append(f"{zip_path.name} differs from byte {first_difference(ours, theirs)} on")
        else:
            with zipfile.ZipFile(zip_path) as z:
                print(f"{zip_path.name}: {', '.join(z.namelist())}")
    if failures:
        sys.exit("not reproducible: " + "; ".join(failures))
    print("reproducible: passed")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
