"""The resolver files of a test's own, bound over the machine's in a mount namespace that
the test made (unshare --mount), and the checks that they, and nothing else, answer:
the name of a test then reaches no resolver but the test's. Linux only, as root."""
import fcntl
import os
import pathlib
import socket
import struct
import subprocess

HOSTS = pathlib.Path("/etc/hosts")
NSSWITCH = pathlib.Path("/etc/nsswitch.conf")
# glibc asks nscd, where one runs, before it reads any file: nscd would answer from the
# machine's resolver.
NSCD_SOCKETS = [pathlib.Path("/run/nscd/socket"), pathlib.Path("/var/run/nscd/socket")]


def local_hosts_lines():
    """The machine's own lines of /etc/hosts: those that name only localhost or this
    machine (Wine looks its own name up; a name server that never answers would hold it)."""
    own = {"localhost", "localhost.localdomain", "ip6-localhost", "ip6-loopback", socket.gethostname()}
    lines = []
    for line in HOSTS.read_text().splitlines():
        fields = line.split("#")[0].split()
        if len(fields) >= 2 and set(fields[1:]) <= own:
            lines.append(" ".join(fields))
    return lines or ["127.0.0.1 localhost"]


def nsswitch_text():
    """The machine's nsswitch.conf with hosts from the files and DNS alone: no module that
    asks a resolver of its own (systemd-resolved, mDNS)."""
    lines = [line for line in NSSWITCH.read_text().splitlines() if not line.startswith("hosts:")]
    return "\n".join(lines + ["hosts: files dns"]) + "\n"


GAI_CONF = pathlib.Path("/etc/gai.conf")


class ResolverFiles:
    """gai_conf, where given, is the table by which getaddrinfo sorts the addresses (glibc's
    /etc/gai.conf, which Debian's libc-bin brings), bound over the machine's."""

    def __init__(self, folder, resolv_conf, gai_conf=None):
        self.own = {
            HOSTS: folder / "hosts",
            pathlib.Path("/etc/resolv.conf"): folder / "resolv.conf",
            pathlib.Path("/etc/host.conf"): folder / "host.conf",
            NSSWITCH: folder / "nsswitch.conf",
        }
        if gai_conf is not None:
            self.own[GAI_CONF] = folder / "gai.conf"
            self.own[GAI_CONF].write_text(gai_conf)
        self.local = local_hosts_lines()
        self.own[HOSTS].write_text("")
        self.own[pathlib.Path("/etc/resolv.conf")].write_text(resolv_conf)
        self.own[pathlib.Path("/etc/host.conf")].write_text("multi on\n")
        self.own[NSSWITCH].write_text(nsswitch_text())

    def hosts_text(self, name, addresses):
        return "\n".join(self.local + [f"{a} {name}" for a in addresses]) + "\n"

    def write_hosts(self, name, addresses):
        self.own[HOSTS].write_text(self.hosts_text(name, addresses))

    def rewrite_hosts(self, name, addresses):
        """The same file, rewritten where it is: a bind mount holds its inode, so a new
        file put in its place would never be seen through /etc/hosts."""
        with open(self.own[HOSTS], "r+") as f:
            f.truncate()
            f.write(self.hosts_text(name, addresses))

    def bind(self):
        """Binds each file over the machine's; what went wrong, or None."""
        for target, own in self.own.items():
            if not target.exists():
                return f"{target} is missing: there is nothing to bind over"
            done = subprocess.run(["mount", "--bind", str(own), str(target)], check=False,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if done.returncode != 0:
                return f"cannot bind over {target}: {done.stdout.strip()}"
        return None

    def in_place(self):
        """Why the files that a lookup reads might not be these, or None."""
        for target, own in self.own.items():
            seen, ours = os.stat(target), os.stat(own)
            if (seen.st_dev, seen.st_ino) != (ours.st_dev, ours.st_ino) or target.read_bytes() != own.read_bytes():
                return f"{target} is not this run's own"
        for nscd in NSCD_SOCKETS:
            if nscd.exists():
                return f"nscd runs ({nscd}), and would answer from the machine's resolver"
        return None


def bring_loopback_up():
    """lo in a new network namespace is down; up, it has all of 127.0.0.0/8."""
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sh22x", b"lo", 0)
        flags = struct.unpack("16sh", fcntl.ioctl(s, siocgifflags, request)[:18])[1]
        fcntl.ioctl(s, siocsifflags, struct.pack("16sh22x", b"lo", flags | iff_up))


def only_loopback():
    """Why this network namespace might reach beyond the machine, or None."""
    others = [name for _, name in socket.if_nameindex() if name != "lo"]
    return f"network interfaces besides loopback: {', '.join(others)}" if others else None
