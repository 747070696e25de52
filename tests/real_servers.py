#!/usr/bin/env python3
"""Runs the real program against the RFC 868 time services built into two inetd
implementations: openbsd-inetd (four bytes) and inetutils-inetd (eight). Each runs on
port 37 of a loopback address with a config file of our own, one after the other, and
is stopped afterwards.
Usage: real_servers.py WINE_RUN CHECK_EXE PROGRAM_EXE ADDR"""
import os
import pathlib
import socket
import subprocess
import sys
import tempfile
import time

INETUTILS = pathlib.Path("/opt/tiqora-peers/inetutils-inetd/usr/sbin/inetutils-inetd")


def servers(conf, workdir):
    return [
        ("openbsd-inetd", ["/usr/sbin/inetd", "-i", str(conf)]),
        ("inetutils-inetd", [str(INETUTILS), "-d", "-p", str(workdir / "inetutils.pid"), str(conf)]),
    ]


def wait_listening(addr, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        try:
            socket.create_connection((addr, 37), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.1)
    return False


def main(wine_run, check_exe, program_exe, addr):
    failed = []
    with tempfile.TemporaryDirectory() as tmp:
        workdir = pathlib.Path(tmp)
        conf = workdir / "inetd.conf"
        # Nothing but the built-in time service, and only on this one address.
        conf.write_text(f"{addr}:time stream tcp nowait root internal\n")
        for name, command in servers(conf, workdir):
            if not pathlib.Path(command[0]).exists():
                print(f"{name}: {command[0]} is missing (tools/setup installs it)")
                failed.append(name)
                continue
            if wait_listening(addr, 0.3):
                print(f"{name}: something else already answers on {addr}:37")
                failed.append(name)
                continue
            server = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                if not wait_listening(addr) or server.poll() is not None:
                    print(f"{name}: not listening on {addr}:37")
                    failed.append(name)
                    continue
                env = dict(os.environ, TIQORA_EXE=program_exe)
                # Its lines are in the program's code page: passed on as bytes.
                check = subprocess.run([wine_run, check_exe, name], env=env, check=False,
                                       stdout=subprocess.PIPE)
                sys.stdout.flush()
                sys.stdout.buffer.write(check.stdout)
                sys.stdout.buffer.flush()
                # The check says when it passed: a run that Wine ends under it may
                # still give exit code 0.
                passed = f"{name}: passed".encode() in check.stdout.splitlines()
                if check.returncode != 0 or not passed:
                    failed.append(name)
            finally:
                server.terminate()
                server.wait(10)
    if failed:
        sys.exit(f"failed: {', '.join(failed)}")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
