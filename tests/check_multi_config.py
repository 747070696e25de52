#!/usr/bin/python3
"""Configures a fresh tree of the sources with a multi-config generator (Ninja
Multi-Config, which lays a tree out as Visual Studio does) with Visual Studio's four
configurations and the settings of a single-config build tree, builds MinSizeRel alone
and its package, and checks the package as check_package.py does, and that its programs
are the ones that the single-config build makes.
Usage: check_multi_config.py CMAKE SOURCE_DIR BUILD_TREE VERSION"""
import pathlib
import sys
import tempfile

import check_package
from check_reproducible import cache_value

CONFIGURATIONS = ["Debug", "Release", "MinSizeRel", "RelWithDebInfo"]
SETTINGS = ["CMAKE_TOOLCHAIN_FILE", "TIQORA_TIME_SERVER_ADDR", "TIQORA_TIME_PORT", "TIQORA_NTP_SERVER",
            "TIQORA_NTP_PORT", "TIQORA_CONTACT_MAILBOX"]


def main(cmake, source, tree, version):
    tree = pathlib.Path(tree)
    if cache_value(tree, "CMAKE_BUILD_TYPE") != "MinSizeRel":
        sys.exit(f"{tree} is no MinSizeRel build, whose program this one could be compared with")
    settings = [f"-D{name}={cache_value(tree, name)}" for name in SETTINGS]
    with tempfile.TemporaryDirectory(prefix="tiqora-multi-config-") as scratch:
        multi = pathlib.Path(scratch)
        check_package.run([cmake, "-S", source, "-B", str(multi), "-G", "Ninja Multi-Config",
                           f"-DCMAKE_CONFIGURATION_TYPES={';'.join(CONFIGURATIONS)}", *settings])
        check_package.run([cmake, "--build", str(multi), "--config", "MinSizeRel"])
        check_package.check(cmake, source, multi, version, "MinSizeRel")
        others = [c for c in CONFIGURATIONS if c != "MinSizeRel" and (multi / c / "tiqora.exe").exists()]
        assert not others, f"building MinSizeRel built {', '.join(others)} too"
        for program in check_package.PROGRAMS:
            assert (multi / "MinSizeRel" / program).read_bytes() == (tree / program).read_bytes(), \
                f"the multi-config MinSizeRel {program} differs from the single-config one"
    print("multi-config: passed")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
