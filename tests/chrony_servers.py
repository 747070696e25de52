#!/usr/bin/env python3
"""Runs tiqora-ntp.exe against Debian's chronyd on loopback: once serving this machine's
clock (local stratum 10), once with no time to give (no reference: LI 3, stratum 0).
chronyd runs unpacked from tools/setup's folder, with -x (it never touches this
machine's clock) and a config file of our own, and is stopped afterwards.
Usage: chrony_servers.py WINE_RUN CHECK_EXE PROGRAM_EXE ADDR PORT"""
import os
import pathlib
import socket
import subprocess
import sys
import tempfile
import time

CHRONYD = pathlib.Path("/opt/tiqora-peers/chrony/usr/sbin/chronyd")


def answers(addr, port, seconds):
    """Whether an NTP server answers a request on the port within the seconds."""
    end = time.time() + seconds
    request = bytes([0x23]) + bytes(39) + os.urandom(8)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(0.2)
        while time.time() < end:
            try:
                s.sendto(request, (addr, port))
                reply, _ = s.recvfrom(512)
                if len(reply) >= 48 and reply[24:32] == request[40:48]:
                    return True
            except OSError:
                time.sleep(0.1)
    return False


def main(wine_run, check_exe, program_exe, addr, port):
    port = int(port)
    if not CHRONYD.exists():
        sys.exit(f"{CHRONYD} is missing (tools/setup unpacks it)")
    failed = []
    with tempfile.TemporaryDirectory() as tmp:
        workdir = pathlib.Path(tmp)
        for mode, local in (("synchronized", "local stratum 10\n"), ("unsynchronized", "")):
            if answers(addr, port, 0.3):
                print(f"{mode}: something else already answers on {addr}:{port}")
                failed.append(mode)
                continue
            conf = workdir / f"{mode}.conf"
            conf.write_text(f"port {port}\nbindaddress {addr}\nallow {addr}\n{local}cmdport 0\n"
                            f"pidfile {workdir / (mode + '.pid')}\n")
            server = subprocess.Popen([str(CHRONYD), "-x", "-d", "-u", "root", "-f", str(conf)],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                if not answers(addr, port, 10) or server.poll() is not None:
                    print(f"{mode}: chronyd does not answer on {addr}:{port}")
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
                server.wait(10)
    if failed:
        sys.exit(f"failed: {', '.join(failed)}")
    print("chrony: passed")


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
