#!/usr/bin/python3
"""Builds the release build (the release preset's settings: the real servers) in a scratch
folder and checks both of its programs as a user gets them: every check of check_exe.py,
their size within the budget among them. A size is the same on every build of a commit,
so it is checked here rather than measured by the benchmark.
Usage: check_release.py CMAKE SOURCE_DIR VERSION NM tiqora.exe=BUDGET tiqora-ntp.exe=BUDGET"""
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
# What the version resource of each program must say it is.
DESCRIPTIONS = {"tiqora.exe": "Tiqora 网络对时", "tiqora-ntp.exe": "Tiqora 网络对时 (NTP)"}


def main(cmake, source, version, nm, *budgets):
    budgets = dict(b.split("=", 1) for b in budgets)
    if set(budgets) != set(DESCRIPTIONS):
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory(prefix="tiqora-release-") as scratch:
        tree = pathlib.Path(scratch)
        subprocess.run([cmake, "-S", source, "--preset", "release", "-B", str(tree)], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run([cmake, "--build", str(tree), "--target", "tiqora", "tiqora-ntp"], check=True,
                       stdout=subprocess.DEVNULL)
        failed = []
        for name, budget in budgets.items():
            exe = tree / name
            print(f"{name}: {exe.stat().st_size} B, budget {budget} B", flush=True)
            done = subprocess.run([sys.executable, str(HERE / "check_exe.py"), f"--version={version}",
                                   f"--description={DESCRIPTIONS[name]}", f"--budget={budget}", str(exe), nm,
                                   str(tree / "libtiqora_nettime.a"), str(tree / "libtiqora_ui.a")])
            if done.returncode != 0:
                failed.append(name)
    if failed:
        sys.exit("release: FAILED: " + ", ".join(failed))
    print("release: passed")


if __name__ == "__main__":
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    main(*sys.argv[1:])
