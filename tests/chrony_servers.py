#!/usr/bin/env python3
"""Runs tiqora-ntp.exe against Debian's chronyd on loopback: once serving this machine's
clock (local stratum 10), once with no time to give (no reference: LI 3, stratum 0).
tools/ntp-server runs chronyd, unpacked from tools/setup's folder, with -x (it never
touches this machine's clock) and a config file of its own, and is stopped afterwards.
Usage: chrony_servers.py WINE_RUN CHECK_EXE PROGRAM_EXE ADDR PORT"""
import os
import pathlib
import subprocess
import sys

NTP_SERVER = pathlib.Path(__file__).resolve().parent.parent / "tools" / "ntp-server"


def main(wine_run, check_exe, program_exe, addr, port):
    failed = []
    for mode, flags in (("synchronized", []), ("unsynchronized", ["--unsynchronized"])):
        server = subprocess.Popen([str(NTP_SERVER), "--addr", addr, "--port", port, "--ready"] + flags,
                                  stdout=subprocess.PIPE, text=True)
        try:
            if not server.stdout.readline():
                print(f"{mode}: chronyd does not serve on {addr}:{port} (exit code {server.wait(10)})")
                failed.append(mode)
                continue
            env = dict(os.environ, TIQORA_EXE=program_exe)
            check = subprocess.run([wine_run, check_exe, mode], env=env, check=False, stdout=subprocess.PIPE)
            sys.stdout.flush()
            sys.stdout.buffer.write(check.stdout)
            sys.stdout.buffer.flush()
            if check.returncode != 0 or f"{mode}: passed".encode() not in check.stdout.splitlines():
                failed.append(mode)
        finally:
            server.terminate()
            server.wait(20)
    if failed:
        sys.exit(f"failed: {', '.join(failed)}")
    print("chrony: passed")


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
