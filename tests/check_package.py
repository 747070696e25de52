#!/usr/bin/python3
"""Builds the release package of a build tree into a scratch folder and checks what a
user unpacks from it: the program as built, a read-me in Chinese, and the SHA-256 sums of both.
Usage: check_package.py CPACK BUILD_TREE VERSION"""
import hashlib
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
            names = z.namelist()
            # In a fixed order, with fixed modes: the same bytes from every build.
            assert names == ["tiqora.exe", "README.txt", "SHA256SUMS"], names
            modes = [i.external_attr >> 16 for i in z.infolist()]
            assert modes == [0o100755, 0o100644, 0o100644], [oct(m) for m in modes]
            assert z.read("tiqora.exe") == (tree / "tiqora.exe").read_bytes(), "the packed program is not the built one"
            readme = z.read("README.txt")
            sums = z.read("SHA256SUMS").decode("ascii")
            expected = "".join(f"{hashlib.sha256(z.read(n)).hexdigest()}  {n}\n" for n in ("tiqora.exe", "README.txt"))
            assert sums == expected, f"SHA256SUMS says\n{sums}not\n{expected}"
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
