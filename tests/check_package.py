#!/usr/bin/env python3
"""Builds the release package of a build tree into a scratch folder and checks what a
user unpacks from it: the program as built, and a read-me in Chinese.
Usage: check_package.py CPACK BUILD_TREE VERSION"""
import pathlib
import subprocess
import sys
import tempfile
import zipfile


def main(cpack, tree, version):
    tree = pathlib.Path(tree)
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run([cpack, "--config", str(tree / "CPackConfig.cmake"), "-B", scratch],
                       check=True, stdout=subprocess.DEVNULL)
        name = f"tiqora-{version}-win32.zip"
        zip_path = pathlib.Path(scratch) / name
        assert zip_path.exists(), f"no {name} in {sorted(p.name for p in pathlib.Path(scratch).iterdir())}"
        with zipfile.ZipFile(zip_path) as z:
            names = sorted(z.namelist())
            assert names == ["README.txt", "tiqora.exe"], names
            assert z.read("tiqora.exe") == (tree / "tiqora.exe").read_bytes(), "the packed program is not the built one"
            readme = z.read("README.txt")
    assert readme.startswith(b"\xef\xbb\xbf"), "the read-me has no byte-order mark"
    text = readme[3:].decode("utf-8")
    assert "\r\n" in text and "\n" not in text.replace("\r\n", ""), "the read-me's lines do not end in CRLF"
    assert version in text, "the read-me does not name the version"
    assert "对时" in text and "管理员" in text, "the read-me is not the Chinese one"
    assert "@" in text and "@TIQORA" not in text, "the read-me's settings were not filled in"
    print(f"{name}: {', '.join(names)}; ok")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
