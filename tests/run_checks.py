#!/usr/bin/python3
"""What tools/run and its time server answer before anything is built: the second the
server sends, a taken port, and the --server values that the run takes and refuses (the
same verdicts as the configure step's own check).
Usage: run_checks.py SOURCE_DIR CMAKE"""
import math
import pathlib
import socket
import struct
import subprocess
import sys
import time

SECONDS_1900_TO_1970 = 2208988800
RUN_PORT = 10037  # tools/run's own time server
BOUND_S = 300     # a bound on each command, never a measure

# value|taken (1) or refused (0). Taken values are followed by an unknown argument, which
# ends the run there: nothing is installed, built or reached.
SERVER_VALUES = [
    ("127.0.0.1", 1),
    ("127.0.0.1:37", 1),
    ("0.0.0.0:1", 1),
    ("127.255.255.255:65535", 1),
    ("127.0.0.010", 0),          # octal 8 to inet_addr
    ("127.0.08.1", 0),
    ("127.0.0.256", 0),
    ("127.0.1", 0),
    ("time.example", 0),
    ("127.0.0.1:0", 0),
    ("127.0.0.1:037", 0),        # octal 31 in C
    ("127.0.0.1:65536", 0),
    ("127.0.0.1:99999999999999999999", 0),
    ("127.0.0.1:", 0),
    (":37", 0),
    ("127.0.0.1:37:1", 0),
    ("127.0.0.1:+37", 0),
    ("", 0),
]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print(f"run checks: {what}", file=sys.stderr)


def run(args, cwd):
    done = subprocess.run(args, cwd=cwd, capture_output=True, text=True, timeout=BOUND_S)
    return done.returncode, done.stdout, done.stderr.splitlines()


def held(port):
    """A listening socket on 127.0.0.1:port, as another program would hold it."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # past the connections of a server before
    s.bind(("127.0.0.1", port))
    s.listen(1)
    return s


def served_second(port):
    with socket.create_connection(("127.0.0.1", port), timeout=BOUND_S) as c:
        data = b""
        while len(data) < 4:
            part = c.recv(4 - len(data))
            if not part:
                break
            data += part
    return struct.unpack("!I", data)[0] - SECONDS_1900_TO_1970


def time_server_sends_the_begun_second(src):
    server = subprocess.Popen([str(src / "tools/time-server"), "--port", str(RUN_PORT), "--ready"],
                              stdout=subprocess.PIPE, text=True)
    try:
        check(server.stdout.readline() != "", "tools/time-server --ready printed nothing")
        for _ in range(2):
            # Late in a second, where the nearest second is the next one and inetd's the
            # one that has begun.
            while time.time() % 1 < 0.6:
                time.sleep(0.6 - time.time() % 1)
            before = time.time()
            got = served_second(RUN_PORT)
            after = time.time()
            check(math.floor(before) <= got <= math.floor(after),
                  f"tools/time-server sent {got}, between {before:.3f} and {after:.3f}: not the second that began")
    finally:
        server.kill()
        server.wait()


def taken_port_said_in_one_line(src):
    with held(RUN_PORT):
        for name, args in (("tools/time-server", [str(src / "tools/time-server"), "--port", str(RUN_PORT)]),
                           ("tools/run", [str(src / "tools/run")])):
            rc, out, err = run(args, src)
            check(rc == 3, f"{name} with its port taken: exit code {rc}, not 3")
            check(len(err) == 1 and str(RUN_PORT) in err[0],
                  f"{name} with its port taken said {err!r}, not one line naming port {RUN_PORT}")
            check("run:" not in out, f"{name} with its port taken went on: {out!r}")


def server_values_checked(src, cmake):
    for value, taken in SERVER_VALUES:
        for args in (["--server", value], [f"--server={value}"]):
            rc, _, err = run([str(src / "tools/run"), *args, "--no-such-argument"], src)
            if taken:
                ok = rc == 2 and len(err) == 1 and "no-such-argument" in err[0]
            else:
                ok = rc == 2 and len(err) == 1 and "--server" in err[0] and "no-such-argument" not in err[0]
            check(ok, f"tools/run {' '.join(args)!r}: exit code {rc}, said {err!r}; "
                      f"wanted it {'taken' if taken else 'refused in one line naming --server'}")
        # The configure step's verdict on the same value.
        addr, _, port = value.partition(":")
        rc = subprocess.run([cmake, f"-DTIQORA_TIME_SERVER_ADDR={addr}",
                             f"-DTIQORA_TIME_PORT={port if ':' in value else 37}",
                             "-DTIQORA_NTP_SERVER=localhost", "-DTIQORA_NTP_PORT=123",
                             "-DTIQORA_CONTACT_MAILBOX=a@b.cn", "-P", str(src / "cmake/check_settings.cmake")],
                            capture_output=True, timeout=BOUND_S).returncode
        check((rc == 0) == bool(taken), f"the configure step {'refused' if rc else 'took'} {value!r}")
    rc, _, err = run([str(src / "tools/run"), "--server"], src)
    check(rc == 2 and len(err) == 1 and "--server" in err[0], f"tools/run --server alone: {rc}, {err!r}")


def main(src, cmake):
    src = pathlib.Path(src)
    time_server_sends_the_begun_second(src)
    taken_port_said_in_one_line(src)
    server_values_checked(src, cmake)
    print("run checks: " + ("FAILED" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
