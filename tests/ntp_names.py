#!/usr/bin/env python3
"""Runs tiqora-ntp.exe, built for a name under .test, against the platform's real
resolver: each row in a network and a mount namespace of its own, where files of this
run's are bound over /etc/hosts, /etc/resolv.conf, /etc/host.conf (multi on: every
address of the name, in the file's order) and /etc/nsswitch.conf (hosts: files dns).
Only loopback is there, and the one name server is a socket of this run's that never
answers (in the late row, one that answers the name's first lookup "no such name" and
every later one after 2.5 s). The servers, all native (Wine would bind a loopback UDP socket to every
address): chronyd through tools/ntp-server on LIVE, a socket that drops every request
on SILENT, and nothing on DEAD. tests/ntp_name_check.cpp drives the program's window.
The IPv6 rows put chronyd on ::1 (LIVE6), or nothing there (DEAD6), serving a clock an
hour ahead, so that what the program asks to set shows to the millisecond; both-live has a
counting server of this run's on each family; ipv6-literal runs LITERAL_EXE, the program
built for ::1 itself. Datagrams to DEAD and DEAD6 are counted by Linux (NoPorts), in the
row's own network namespace.
The renewal rows run RENEWAL_EXE instead of the checker: the program's source on a dialog
of its own, with an elapsed clock that it moves on past the addresses' age.
Needs root, for the namespaces (exit code 77 without it).
Usage: ntp_names.py WINE_RUN CHECK_EXE PROGRAM_EXE NAME PORT LITERAL_EXE RENEWAL_EXE [ROW...]"""
import os
import pathlib
import socket
import subprocess
import sys
import tempfile
import threading
import time

from resolver_files import ResolverFiles, bring_loopback_up, only_loopback

NTP_SERVER = pathlib.Path(__file__).resolve().parent.parent / "tools" / "ntp-server"
DEAD = "127.0.0.2"  # nothing listens: a request gets ICMP port unreachable
SILENT = "127.0.0.3"  # reads every request and drops it
# chronyd. Not 127.0.0.1: getaddrinfo sorts the addresses (glibc, RFC 6724), and puts
# that one, the source of every request to loopback, first whatever the file says;
# gethostbyname keeps the file's order.
LIVE = "127.0.0.4"
LIVE6 = "::1"  # chronyd, where the row has it there; DEAD6 where nothing is
DEAD6 = "::1"
NAMESERVER = "127.0.0.53"
# The clock of the IPv6 rows' servers, ahead of this machine's.
AHEAD_S = 3600
# gai.conf's table with IPv4 put before every IPv6 address (RFC 6724's, but for that line).
PREFER_IPV4 = """precedence ::1/128 50
precedence ::/0 40
precedence 2002::/16 30
precedence ::/96 20
precedence ::ffff:0:0/96 100
"""
# glibc's longest wait for a name server (RES_MAXRETRANS): one try of 30 s.
RESOLV_OPTIONS = "options timeout:30 attempts:1"
LOOKUP_TIMEOUT_S = 30

# row: the checker's row, what the hosts file gives the name (None: nothing, so that
# the lookup goes to the name server), and what it gives once the checker asks.
ROWS = [
    ("refused-sync", [DEAD, LIVE], None),
    ("refused-refresh", [DEAD, LIVE], None),
    ("silent-first", [SILENT, LIVE], None),
    ("silent-lookup", None, None),
    ("silent-lookup-closed", None, None),
    ("relookup", [DEAD], [LIVE]),
    ("late-lookup", None, None),
    ("late-refused", None, None),
    ("ipv6-only", [LIVE6], None),
    ("ipv4-dead", [DEAD, LIVE6], None),
    ("ipv6-dead", [DEAD6, LIVE], None),
    ("both-live", [LIVE, LIVE6], None),
    ("ipv6-literal", None, None),
    ("renewal", [LIVE], [SILENT]),
    ("renewal-fails", [LIVE], []),
]
# Rows whose name server answers late (LateNameServer) rather than never: after how long,
# and with what. late-lookup's answer leaves less of the 3 s bound than a reply is given;
# late-refused's leaves a little more, for the first address alone.
LATE_ROWS = {"late-lookup": (2.5, [SILENT]), "late-refused": (1.9, [DEAD, SILENT])}
# The rows of the IPv6 work: their live servers keep a clock AHEAD_S ahead. Where chronyd
# runs on each family, and where a counting server of this run's does (both-live).
CHRONY_AT = {"ipv6-only": [LIVE6], "ipv4-dead": [LIVE6], "ipv6-dead": [LIVE], "ipv6-literal": [LIVE6]}
COUNTED_AT = {"both-live": [LIVE, LIVE6]}
# The rows whose lookup is to put IPv4 first (gai.conf), so that the dead address is asked.
IPV4_FIRST = {"ipv4-dead"}
# The rows that run the program built for ::1 itself, and those that run the renewal's check.
LITERAL_ROWS = {"ipv6-literal"}
RENEWAL_ROWS = {"renewal", "renewal-fails"}

failed = False


def check(ok, what):
    global failed
    print(f"{'ok' if ok else 'FAILED'}: {what}", flush=True)
    failed = failed or not ok


def dns_name(message):
    """The first question's name of a DNS message, or None."""
    labels, at = [], 12
    try:
        while message[at]:
            labels.append(message[at + 1:at + 1 + message[at]].decode("ascii"))
            at += 1 + message[at]
    except (IndexError, UnicodeDecodeError):
        return None
    return ".".join(labels).lower()


class SilentNameServer:
    """Reads every DNS query on UDP and TCP port 53 and never answers; notes each one's
    time, its sender (one socket a lookup) and its name."""

    def __init__(self, addr):
        self.queries = []  # (monotonic time, sender, name)
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind((addr, 53))
        self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.tcp.bind((addr, 53))
        self.tcp.listen()
        self.held = []  # TCP connections, kept open and unanswered
        threading.Thread(target=self.read_udp, daemon=True).start()
        threading.Thread(target=self.accept_tcp, daemon=True).start()

    def read_udp(self):
        while True:
            message, sender = self.udp.recvfrom(4096)
            self.queries.append((time.monotonic(), ("udp",) + sender, dns_name(message)))

    def accept_tcp(self):
        while True:
            conn, sender = self.tcp.accept()
            self.held.append(conn)
            message = conn.recv(4096)
            self.queries.append((time.monotonic(), ("tcp",) + sender, dns_name(message[2:])))


def dns_answer(query, addresses):
    """The reply to a DNS query: for an A question, those addresses, in their order; for
    any other, no answer (NOERROR); for none at all (addresses None), the name does not
    exist."""
    qdcount = int.from_bytes(query[4:6], "big")
    end = 12
    while end < len(query) and query[end]:
        end += 1 + query[end]
    end += 5  # the root label, the type and the class
    question = query[12:end]
    is_a = qdcount == 1 and query[end - 4:end - 2] == b"\x00\x01"
    flags = b"\x81\x83" if addresses is None else b"\x81\x80"  # NXDOMAIN, or no error
    records = addresses if addresses and is_a else []
    header = query[:2] + flags + qdcount.to_bytes(2, "big") + len(records).to_bytes(2, "big") + b"\x00\x00\x00\x00"
    body = question
    for address in records:
        body += b"\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04" + socket.inet_aton(address)
    return header + body


class LateNameServer:
    """On UDP port 53, for the name: its first lookup (the queries from the first socket that
    asks for it, the program's at its start) gets "no such name" at once; every later one
    gets the addresses `late` seconds after each query came. Any other name (Wine 10 looks
    up the machine's own as it starts) is no such name, at once. Notes the queries as
    SilentNameServer does."""

    def __init__(self, addr, name, addresses, late):
        self.queries = []
        self.name = name
        self.addresses = addresses
        self.late = late
        self.first_sender = None
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind((addr, 53))
        threading.Thread(target=self.read_udp, daemon=True).start()

    def read_udp(self):
        while True:
            message, sender = self.udp.recvfrom(4096)
            asked = dns_name(message)
            self.queries.append((time.monotonic(), ("udp",) + sender, asked))
            if asked == self.name and self.first_sender is None:
                self.first_sender = sender
            if asked != self.name or sender == self.first_sender:
                self.udp.sendto(dns_answer(message, None), sender)
            else:
                threading.Timer(self.late, self.udp.sendto, (dns_answer(message, self.addresses), sender)).start()


def family(addr):
    return socket.AF_INET6 if ":" in addr else socket.AF_INET


class SilentNtpServer:
    """Reads every request on the NTP port and drops it; counts them."""

    def __init__(self, addr, port):
        self.requests = 0
        self.socket = socket.socket(family(addr), socket.SOCK_DGRAM)
        self.socket.bind((addr, port))
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        while True:
            self.socket.recvfrom(512)
            self.requests += 1


def ntp_stamp(t):
    """Unix seconds as an NTP timestamp's 8 bytes."""
    seconds = int(t)
    return (seconds + 2208988800).to_bytes(4, "big") + int((t - seconds) * 2**32).to_bytes(4, "big")


class CountingNtpServer:
    """Answers every request on the NTP port as a stratum 2 server on a clock AHEAD_S ahead
    of this machine's, its cookie copied; counts them."""

    def __init__(self, addr, port):
        self.requests = 0
        self.socket = socket.socket(family(addr), socket.SOCK_DGRAM)
        self.socket.bind((addr, port))
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            request, sender = self.socket.recvfrom(512)
            received = time.time() + AHEAD_S
            self.requests += 1
            if len(request) < 48:
                continue
            reply = (bytes([0x24, 2, 6, 0xEC]) + bytes(8) + b"GPS\0" + ntp_stamp(received) + request[40:48] +
                     ntp_stamp(received) + ntp_stamp(time.time() + AHEAD_S))
            self.socket.sendto(reply, sender)


def no_ports():
    """Datagrams that Linux found no socket for so far, in this network namespace: IPv4's
    and IPv6's."""
    udp = [line.split() for line in pathlib.Path("/proc/net/snmp").read_text().splitlines() if line.startswith("Udp:")]
    v4 = int(udp[1][udp[0].index("NoPorts")])
    v6 = next(int(line.split()[1]) for line in pathlib.Path("/proc/net/snmp6").read_text().splitlines()
              if line.startswith("Udp6NoPorts"))
    return v4, v6


def judge_lookups(row, name, queries):
    """What reached the name server: nothing for a name that the hosts file gives; for
    one that it does not, one lookup that is left to run its time-out, not one a query."""
    asked = [q for q in queries if q[2] == name]
    others = sorted({q[2] for q in queries if q[2] != name and q[2]})
    if others:
        print(f"the name server was also asked for: {', '.join(others)}")
    if row in LATE_ROWS:
        check(len({q[1] for q in asked}) >= 2, "a lookup at the start, and another at a query")
        return
    if row in LITERAL_ROWS:
        check(not asked, "an address is no name: nothing reached the name server")
        return
    if row not in ("silent-lookup", "silent-lookup-closed", "renewal-fails"):
        check(not asked, "the hosts file answered: no query for the name reached the name server")
        return
    check(bool(asked), "the lookup asked the name server")
    if asked:
        first = asked[0][0]
        senders = {q[1] for q in asked if q[0] - first < LOOKUP_TIMEOUT_S - 1}
        print(f"{len(asked)} queries for the name, from {len(senders)} sockets within "
              f"{LOOKUP_TIMEOUT_S - 1} s of the first")
        check(len(senders) == 1, "one lookup, left to run: none started again within its time-out")


def run_check(wine_run, check_exe, program_exe, name, row, addresses, later, files):
    """The checker's run under Wine, its lines passed on as they come (bytes: they are in
    the program's code page); it asks for the hosts file's change on a line of its own."""
    # A Wine server of this row's: it makes the program's sockets, in its own network
    # namespace, where the servers are.
    env = dict(os.environ, TIQORA_EXE=program_exe, TIQORA_WINE_NEW_SERVER="1")
    args = [wine_run, check_exe, row, name] + [",".join(a) for a in (addresses, later) if a is not None]
    check_run = subprocess.Popen(args, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    passed = False
    for line in check_run.stdout:
        sys.stdout.buffer.write(line)
        sys.stdout.buffer.flush()
        if line.strip() == b"names: give the name its live address" and later is not None:
            files.rewrite_hosts(name, later)
            print(f"the hosts file now gives {name} {', '.join(later)} (the same file, rewritten)", flush=True)
            check_run.stdin.write(b"given\n")
            check_run.stdin.flush()
        passed = passed or line.strip() == f"{row}: passed".encode()
    return check_run.wait() == 0 and passed


def in_namespaces(wine_run, check_exe, program_exe, name, port, literal_exe, renewal_exe, row):
    """One row, in the namespaces that unshare made for it."""
    _, addresses, later = next(r for r in ROWS if r[0] == row)
    bring_loopback_up()
    with tempfile.TemporaryDirectory(prefix="tiqora-names-") as folder:
        files = ResolverFiles(pathlib.Path(folder), f"nameserver {NAMESERVER}\n{RESOLV_OPTIONS}\n",
                              PREFER_IPV4 if row in IPV4_FIRST else None)
        files.write_hosts(name, addresses or [])
        refusal = files.bind() or only_loopback() or files.in_place()
        if refusal:
            print(f"{row}: refused to run: {refusal}")
            return 1
        # Bound before anything asks: no other server can hold these.
        if row in LATE_ROWS:
            late, answer = LATE_ROWS[row]
            nameserver = LateNameServer(NAMESERVER, name.lower(), answer, late)
        else:
            nameserver = SilentNameServer(NAMESERVER)
        silent = SilentNtpServer(SILENT, int(port))
        counted = {addr: CountingNtpServer(addr, int(port)) for addr in COUNTED_AT.get(row, [])}
        # chronyd: on LIVE, serving this machine's clock, for the rows of before; where the
        # row says, on either family, an hour ahead.
        chrony = [(addr, AHEAD_S) for addr in CHRONY_AT.get(row, [])]
        if row not in CHRONY_AT and row not in COUNTED_AT:
            chrony = [(LIVE, 0)]
        servers = []
        try:
            for addr, ahead in chrony:
                server = subprocess.Popen([str(NTP_SERVER), "--addr", addr, "--port", port, "--ready"] +
                                          (["--offset", str(ahead)] if ahead else []),
                                          stdout=subprocess.PIPE, text=True)
                servers.append(server)
                if not server.stdout.readline():
                    print(f"{row}: chronyd does not serve on {addr}:{port} (exit code {server.wait(10)})")
                    return 1
            refused_before = no_ports()
            exe = literal_exe if row in LITERAL_ROWS else program_exe
            checker = renewal_exe if row in RENEWAL_ROWS else check_exe
            ok = run_check(wine_run, checker, exe, name, row, addresses, later, files)
            check(ok, f"the checker's row {row} passed")
            judge_lookups(row, name, list(nameserver.queries))
            refused = [after - before for after, before in zip(no_ports(), refused_before)]
            if row in LATE_ROWS:
                # The refresh whose lookup answered too late for a reply sent nothing; the
                # press after it asked the address at once. Where the lookup left a second
                # for the first address, the silent second was sent nothing.
                print(f"the late lookup's silent address got {silent.requests} requests; "
                      f"{refused[0]} went to a closed IPv4 port")
                if row == "late-lookup":
                    check(silent.requests == 1, "one request, the press's, and none from the query whose lookup came late")
                else:
                    check(silent.requests == 0, "the second address was sent nothing: too little was left of the bound")
                    check(refused[0] <= 1, "the first address was asked once at most")
            if row == "renewal":
                print(f"the address that the name was given later got {silent.requests} requests")
                check(silent.requests == 1, "one request, once the addresses were old, and none before")
            if SILENT in (addresses or []):
                # The checker's time-out box tells that the first request went there;
                # where the lookup gave the live address first, none need have.
                print(f"the silent address got {silent.requests} requests")
            if DEAD in (addresses or []) or row == "ipv6-dead":
                print(f"closed ports got {refused[0]} IPv4 and {refused[1]} IPv6 datagrams")
            if row == "ipv4-dead":
                check(refused[0] == 1, "the dead IPv4 address, first, was asked once and gave way")
            if row == "ipv6-dead":
                check(refused[1] == 1, "the dead IPv6 address, first, was asked once and gave way")
            if counted:
                asked = {addr: server.requests for addr, server in counted.items()}
                print(f"requests at each live address: {asked}")
                check(sorted(asked.values()) == [0, 1], "the first address answered, and the second was never asked")
        finally:
            for server in servers:
                server.terminate()
                server.wait(20)
    return 1 if failed else 0


def main(wine_run, check_exe, program_exe, name, port, literal_exe, renewal_exe, *rows):
    if os.geteuid() != 0:
        print("names: skipped: the namespaces need root")
        sys.exit(77)
    if not name.endswith(".test"):
        sys.exit(f"names: {name} is not under .test, which no real resolver knows")
    known = [r[0] for r in ROWS]
    unknown = [r for r in rows if r not in known]
    if unknown:
        sys.exit(f"names: no such row: {', '.join(unknown)}")
    failed_rows = []
    for row in rows or known:
        print(f"--- {row}", flush=True)
        rc = subprocess.run(["unshare", "--net", "--mount", "--propagation", "private",
                             sys.executable, __file__, "__row", wine_run, check_exe, program_exe, name, port,
                             literal_exe, renewal_exe, row],
                            check=False).returncode
        if rc != 0:
            failed_rows.append(row)
    if failed_rows:
        sys.exit(f"names: FAILED: {', '.join(failed_rows)}")
    print("names: passed")


if __name__ == "__main__":
    if len(sys.argv) == 10 and sys.argv[1] == "__row":
        sys.exit(in_namespaces(*sys.argv[2:]))
    if len(sys.argv) < 8:
        sys.exit(__doc__)
    main(*sys.argv[1:])
