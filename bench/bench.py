#!/usr/bin/env python3
"""Runs the benchmarks side by side and prints their figures as one table, each beside its
target; exits with 1 when a figure misses its target (with --print-only, 0 whatever they
are), 2 when the run itself could not be made.
Usage: bench.py TEST_TREE RELEASE_TREE [--queries N] [--starts N] [--cpu-seconds N] [--clock-seconds N]
                [--syncs N] [--silent-seconds N] [--print-only]
TEST_TREE is a build for 127.0.0.1 with the benchmarks in it; RELEASE_TREE's .exe is
only weighed, never run. The table is also written to TEST_TREE/bench/results.md."""
import argparse
import collections
import os
import pathlib
import re
import contextlib
import signal
import socket
import subprocess
import sys
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The start-up steps (bench/startup_step.cpp), in order, and what each adds to the one before.
STEPS = [
    ("message_box_only", "a message box, nothing else"),
    ("step_manifest", "the manifest, with Common Controls 6"),
    ("step_common_controls", "InitCommonControls"),
    ("step_sockets", "the socket library (ws2_32) among the imports"),
    ("step_dialog", "the main dialog in place of the message box"),
    ("dialog_only", "the same manifest and dialog, and nothing else"),
]
TICKS = os.sysconf("SC_CLK_TCK")
# The NTP clients run in turns of this many processes each, in the order AB BA AB ...:
# neither always follows the other, nor has the machine to itself.
NTP_TURNS = 10
# Each benchmark program bounds its own waits; these bounds are for what it cannot bound:
# Wine itself, whose server or a program of which may hang, and would hold the benchmark
# for ever. So each bound is the longest that the program's own waits allow, never a
# guess of how long a run takes, which grows with the counts asked for.
WINE_START_S = 120  # a fresh prefix, or one that Wine brings up to date, before any figure
# startup_bench.cpp's StartOnce waits up to 20 s for the dialog and 5 s for the end, then
# 0.2 s; a start with its close takes about 2 s under Wine, where hiding the window alone
# takes most of it.
START_BOUND_S = 20 + 5 + 0.2
QUERY_BOUND_S = 3  # every query's own bound; the plain clients have none, but answer as fast
# silent_bench.cpp, for each of its three servers: the watch, with a last probe of up to
# 15 s, and the program's start, its field's first tick and its end (the driver's own
# bounds: 60 s, 10 s and 5 s).
SILENT_ROWS = 3


def silent_bound_s(seconds):
    return SILENT_ROWS * (seconds + 15 + 60 + 10 + 5)


# sync_bench.cpp, for each sync: the driver's 60 s for the dialog, 10 s for Wine's refusal,
# 5 s for the end.
SYNC_BOUND_S = 60 + 10 + 5
# The shift of the clock that chronyd serves for the set clock's error: far past Wine's
# half second, so that every setting is refused with its difference.
SYNC_OFFSET_S = 3600

# The targets. Each query within 1.2 times its plain client's time, at the median and at
# the 99th percentile; the start-up within 1.1 times the least program with the same
# manifest and dialog, at the median; each program within its size budget; and what is
# met already, kept so.
# The size budgets are the build's (CMakeLists.txt), which the release check holds them to.
QUERY_RATIO = 1.2
STARTUP_RATIO = 1.1
SIZE_BUDGET_KEYS = {"tiqora.exe": "TIQORA_SIZE_BUDGET_TIQORA", "tiqora-ntp.exe": "TIQORA_SIZE_BUDGET_TIQORA_NTP"}
CPU_PERCENT = 1
LATENESS_P90_MS = 50
# The longest the window may take to answer while a silent server is asked: a tenth of a
# second, which a person does not see as a stall.
FREEZE_MS = 100
# The silent servers' names in the table, as silent_bench.cpp and silent_cpu name them.
SILENT_NAMES = {"accepts_never_sends": "accepts, never sends", "never_accepts": "connect never completes",
                "ntp_never_replies": "NTP, never replies"}
SET_ERROR_MEDIAN_MS = 1


def fail(message):
    """The run itself could not be made: no figure stands."""
    print(message, file=sys.stderr)
    sys.exit(2)


def figures(line):
    """{'name': ..., key: float} from a line 'name key=value ...'."""
    name, *pairs = line.split()
    out = {"name": name}
    for pair in pairs:
        key, value = pair.split("=")
        out[key] = float(value)
    return out


class Bench:
    def __init__(self, tree):
        self.tree = tree
        cache = (tree / "CMakeCache.txt").read_text()
        self.port = int(re.search(r"^TIQORA_TIME_PORT:\w+=(\d+)$", cache, re.M).group(1))
        # The benchmarks' own chronyd: the tests' servers may be on theirs.
        self.ntp_port = int(re.search(r"^TIQORA_BENCH_NTP_PORT:\w+=(\d+)$", cache, re.M).group(1))
        # The port that the test build's tiqora-ntp.exe asks: the silent NTP server's.
        self.test_ntp_port = int(re.search(r"^TIQORA_NTP_PORT:\w+=(\d+)$", cache, re.M).group(1))
        self.prefix = tree / "wineprefix"
        self.budgets = {name: int(re.search(rf"^{key}:\w+=(\d+)$", cache, re.M).group(1))
                        for name, key in SIZE_BUDGET_KEYS.items()}

    def wine(self, *args, timeout):
        """stdout lines of a Windows program run in the test tree's prefix, which must end
        within WINE_START_S and timeout seconds."""
        with open(self.tree / "bench" / "wine-stderr.log", "ab") as err:
            try:
                done = subprocess.run([str(ROOT / "tools" / "wine-run"), *map(str, args)], cwd=self.tree,
                                      stdout=subprocess.PIPE, stderr=err, timeout=WINE_START_S + timeout,
                                      check=False)
            except subprocess.TimeoutExpired:
                fail(f"bench: {pathlib.Path(str(args[0])).name} did not end within "
                         f"{WINE_START_S + timeout:.0f} s, the longest its own waits allow: Wine hangs? "
                         f"(bench/wine-stderr.log)")
        lines = done.stdout.decode("utf-8", "replace").split("\n")
        return [line.strip() for line in lines if "=" in line]

    def time_server(self):
        server = subprocess.Popen([str(ROOT / "tools" / "time-server"), "--addr", "127.0.0.1",
                                   "--port", str(self.port)])
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return server
            except OSError:
                time.sleep(0.05)
        server.kill()
        fail(f"bench: the time server did not start on port {self.port}")


@contextlib.contextmanager
def chronyd(port, offset=0):
    """Debian's chronyd on 127.0.0.1:port, serving its own clock (local stratum 10), shifted
    by offset seconds, and never setting the machine's (-x), through tools/ntp-server;
    ended on leaving."""
    server = subprocess.Popen([str(ROOT / "tools" / "ntp-server"), "--port", str(port), "--offset", str(offset),
                               "--ready"], stdout=subprocess.PIPE, text=True)
    try:
        if not server.stdout.readline():
            fail(f"bench: chronyd did not serve on port {port} (exit code {server.wait(10)})")
        yield
    finally:
        server.terminate()
        server.wait(20)


@contextlib.contextmanager
def silent_server(bench, name):
    """A server on the port that the test build asks, which takes every request and never
    answers: for accepts_never_sends, a TCP listener that accepts each connection and holds
    it; for ntp_never_replies, a UDP socket that reads each datagram and drops it. Yields a
    function that gives the requests so far; ended on leaving."""
    stop, requests, held = [False], [0], []
    if name == "ntp_never_replies":
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind(("127.0.0.1", bench.test_ntp_port))
    else:
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(("127.0.0.1", bench.port))
        sock.listen(16)
    sock.settimeout(0.2)

    def serve():
        while not stop[0]:
            try:
                if sock.type == socket.SOCK_DGRAM:
                    sock.recvfrom(2048)
                else:
                    held.append(sock.accept()[0])
                requests[0] += 1
            except OSError:
                continue

    thread = threading.Thread(target=serve)
    thread.start()
    try:
        yield lambda: requests[0]
    finally:
        stop[0] = True
        thread.join()
        for s in held + [sock]:
            s.close()


def latency(samples):
    """Median and 99th percentile, as the query benchmark's own Report takes them."""
    us = sorted(samples)
    n = len(us)
    return {"median_us": us[n // 2], "p99_us": us[min(n - 1, n * 99 // 100)], "count": n}


def ntp_latency(bench, out, queries):
    """The NTP program's query and the plain Winsock client against one chronyd, in turns;
    beside them, for the table's text only, the plain client holding the socket library for
    its run, as the program's source does."""
    clients = {"tiqora_sntp": [out / "sntp_bench.exe"], "winsock_sntp": [out / "winsock_sntp_client.exe"],
               "winsock_sntp_held": [out / "winsock_sntp_client.exe", "held"]}
    samples = {name: [] for name in clients}
    failures = 0
    per_turn = -(-queries // NTP_TURNS)
    names = list(clients)
    with chronyd(bench.ntp_port):
        # Each client once in every three turns, each in every place in turn: ABC BCA CAB ...
        for turn in range(len(names) * NTP_TURNS):
            name = names[(turn + turn // len(names)) % len(names)]
            exe, *mode = clients[name]
            for line in bench.wine(exe, "127.0.0.1", bench.ntp_port, per_turn, *mode,
                                   timeout=(per_turn + 50) * QUERY_BOUND_S):
                f = figures(line)
                samples[f["name"]].append(f["us"])
                failures += f["ok"] != 1
    if any(len(v) < queries for v in samples.values()):
        fail(f"bench: the NTP clients gave {', '.join(f'{k} {len(v)}' for k, v in samples.items())} "
                 f"of {queries} queries (bench/wine-stderr.log)")
    return {name: latency(v) for name, v in samples.items()}, failures


def set_error(bench, out, syncs):
    """How far from chronyd's time the NTP program's 对时 sets the clock, in ms: chronyd
    serves this machine's clock SYNC_OFFSET_S ahead, and Wine, which refuses the setting,
    gives the difference asked for, less which the offset is the error. Wine cuts the
    difference to whole ms toward zero, down for a shift ahead: a reading of r ms is an
    error from r to r + 1 ms, taken as its middle, r + 0.5, good to half a millisecond."""
    errors, readings, failures = [], collections.Counter(), 0
    with chronyd(bench.ntp_port, SYNC_OFFSET_S):
        for line in bench.wine(out / "sync_bench.exe", out / "tiqora-ntp-bench.exe", syncs, SYNC_OFFSET_S * 1000,
                               timeout=syncs * SYNC_BOUND_S):
            f = figures(line)
            if f["ok"] == 1:
                readings[int(f["ms"])] += 1
                errors.append(f["ms"] + 0.5)
            else:
                failures += 1
    if not errors:
        fail("bench: no sync of the NTP program gave a setting (bench/wine-stderr.log)")
    size = sorted(abs(e) for e in errors)
    n = len(size)
    return {"median_ms": size[n // 2], "p99_ms": size[min(n - 1, n * 99 // 100)], "max_ms": size[-1],
            "signed_median_ms": sorted(errors)[n // 2], "low_ms": min(errors), "high_ms": max(errors),
            "count": n, "readings": readings}, failures


def linux_processes(comm_prefix, prefix=None):
    """Pids of processes whose name starts so (and, if given, in that Wine prefix)."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if not (entry / "comm").read_text().strip().startswith(comm_prefix):
                continue
            if prefix and f"WINEPREFIX={prefix}".encode() not in (entry / "environ").read_bytes().split(b"\0"):
                continue
        except OSError:
            continue
        found.append(int(entry.name))
    return found


def cpu_seconds(pid):
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


def peak_rss_kib(pid):
    return int(re.search(r"^VmHWM:\s+(\d+) kB", pathlib.Path(f"/proc/{pid}/status").read_text(), re.M).group(1))


def wait_for(pred, seconds):
    end = time.time() + seconds
    while time.time() < end:
        value = pred()
        if value:
            return value
        time.sleep(0.1)
    return None


def run_alone(bench, exe, seconds):
    """Runs a program by itself for a while: (its CPU s, the Wine server's CPU s, its peak RSS KiB)."""
    name = pathlib.Path(exe).name[:15]
    # Only this tree's prefix: other trees and roots on the machine run programs of the
    # same name, which are none of this run's to measure or to end.
    mine = str(bench.prefix)
    # One of an earlier run may still be on its way out: only a new one is this run's.
    earlier = set(linux_processes(name, mine))
    program = subprocess.Popen([str(ROOT / "tools" / "wine-run"), exe], cwd=bench.tree,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        pid = wait_for(lambda: [p for p in linux_processes(name, mine) if p not in earlier], 30)
        if not pid:
            fail(f"bench: {exe} did not start")
        pid = pid[0]
        time.sleep(3)  # past start-up
        servers = linux_processes("wineserver", str(bench.prefix))
        before = cpu_seconds(pid), sum(cpu_seconds(s) for s in servers)
        time.sleep(seconds)
        after = cpu_seconds(pid), sum(cpu_seconds(s) for s in servers)
        return after[0] - before[0], after[1] - before[1], peak_rss_kib(pid)
    finally:
        for pid in linux_processes(name, mine):
            os.kill(pid, signal.SIGTERM)
        program.wait(30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tree", type=pathlib.Path)
    parser.add_argument("release", type=pathlib.Path)
    parser.add_argument("--queries", type=int, default=1000)
    parser.add_argument("--starts", type=int, default=20)
    parser.add_argument("--cpu-seconds", type=int, default=60)
    parser.add_argument("--clock-seconds", type=int, default=60)
    parser.add_argument("--syncs", type=int, default=200)
    parser.add_argument("--silent-seconds", type=int, default=60,
                        help="how long the window is watched against each silent server")
    parser.add_argument("--print-only", action="store_true", help="exit 0 whatever the figures")
    args = parser.parse_args()
    bench = Bench(args.tree.resolve())
    out = bench.tree / "bench"
    (out / "wine-stderr.log").write_bytes(b"")

    native = out / "native_client"
    subprocess.run(["cc", "-O2", "-o", str(native), str(ROOT / "bench" / "native_client.c")], check=True)

    server = bench.time_server()
    try:
        print(f"bench: {args.queries} queries per client ...", file=sys.stderr)
        q = {f["name"]: f for f in map(figures, bench.wine(out / "query_bench.exe", args.queries,
                                                            timeout=(2 * args.queries + 100) * QUERY_BOUND_S))}
        q["native"] = figures(subprocess.run([str(native), "127.0.0.1", str(bench.port), str(args.queries)],
                                             stdout=subprocess.PIPE, text=True, check=False).stdout)
        print(f"bench: {args.starts} starts per program ...", file=sys.stderr)
        programs = [out / f"{name}.exe" for name, _ in STEPS] + [bench.tree / "tiqora.exe"]
        # One start of each first, which is not counted, then N of each.
        s = {f["name"]: f for f in map(figures, bench.wine(out / "startup_bench.exe", args.starts, *programs,
                                                            timeout=(args.starts + 1) * len(programs) * START_BOUND_S))}
        print(f"bench: {args.cpu_seconds} s of running ...", file=sys.stderr)
        cpu, server_cpu, rss = run_alone(bench, "./tiqora.exe", args.cpu_seconds)
        _, _, box_rss = run_alone(bench, "bench/message_box_only.exe", 2)
        print(f"bench: {args.clock_seconds} s of the local field ...", file=sys.stderr)
        c = [figures(line) for line in bench.wine(out / "clock_bench.exe", bench.tree / "tiqora.exe",
                                                  args.clock_seconds, timeout=args.clock_seconds + 60)]
        if not c:
            fail("bench: the local field could not be watched (bench/wine-stderr.log)")
        c = c[0]
    finally:
        server.terminate()
        server.wait()
    print(f"bench: {args.queries} NTP queries per client, against chronyd ...", file=sys.stderr)
    n, ntp_failures = ntp_latency(bench, out, args.queries)
    print(f"bench: {args.syncs} syncs of the NTP program, against chronyd {SYNC_OFFSET_S:+d} s ...", file=sys.stderr)
    e, sync_failures = set_error(bench, out, args.syncs)
    # The CPU while the server is silent: each program by itself, as with a server that
    # answers, its refresh asking as its pace lets it; a wait that spins would take a core.
    quiet_cpu = {}
    for name, exe in (("accepts_never_sends", "./tiqora.exe"), ("ntp_never_replies", "./tiqora-ntp.exe")):
        print(f"bench: {args.cpu_seconds} s of {exe[2:]} running, its server silent ...", file=sys.stderr)
        with silent_server(bench, name) as asked:
            program_cpu, wineserver_cpu, _ = run_alone(bench, exe, args.cpu_seconds)
            quiet_cpu[name] = (program_cpu, wineserver_cpu, asked())
    print(f"bench: {args.silent_seconds} s of the window against each of three silent servers ...", file=sys.stderr)
    f = {x["name"]: x for x in map(figures, bench.wine(out / "silent_bench.exe", bench.tree / "tiqora.exe",
                                                        bench.tree / "tiqora-ntp.exe", args.silent_seconds,
                                                        timeout=silent_bound_s(args.silent_seconds)))}
    if set(f) != set(SILENT_NAMES) or any(x["requests"] == 0 for x in f.values()):
        fail(f"bench: the window was watched against {', '.join(f) or 'no server'} of the three silent servers, "
             "or one of them was asked nothing (bench/wine-stderr.log)")

    sizes = {name: (args.release / name).stat().st_size for name in ("tiqora.exe", "tiqora-ntp.exe")}
    ours, floor, nat = q["tiqora"], q["winsock"], q["native"]
    ntp_ours, ntp_floor, ntp_held = n["tiqora_sntp"], n["winsock_sntp"], n["winsock_sntp_held"]
    up, box, least = s["tiqora.exe"], s["message_box_only.exe"], s["dialog_only.exe"]
    worst = max(x["worst_answer_ms"] for x in f.values())
    # A field that showed no second during the waits has stopped for them: no lateness
    # stands for it, and the row is not met.
    stopped = [k for k, x in f.items() if x["seconds_in_waits"] == 0]
    worst_p90 = max(x["p90_ms"] for x in f.values())

    def lateness_of(k, v):
        if k in stopped:
            return f"{SILENT_NAMES[k]}: no second shown in {v['requests']:.0f} waits"
        return (f"{SILENT_NAMES[k]} {v['median_ms']:.0f} / {v['p90_ms']:.0f} / {v['max_ms']:.0f} ms over "
                f"{v['seconds_in_waits']:.0f} seconds in {v['requests']:.0f} waits")
    quiet_faults = sum(x["skipped"] + x["repeated"] for x in f.values())
    share = 100 * (cpu + server_cpu) / args.cpu_seconds

    missed = []

    def met(ok, figure):
        if not ok:
            missed.append(figure)
        return "met" if ok else "**not met**"

    def ratio_row(figure, ours_us, plain_us, plain_text):
        return (figure, f"{ours_us / 1000:.2f} ms", plain_text, f"{ours_us / plain_us:.2f}× Winsock",
                f"≤ {QUERY_RATIO}×", met(ours_us <= QUERY_RATIO * plain_us, figure))

    rows = [
        ratio_row("Query latency (RFC 868), median", ours["median_us"], floor["median_us"],
                  f"Winsock {floor['median_us'] / 1000:.2f} ms, native {nat['median_us'] / 1000:.2f} ms"),
        ratio_row("Query latency (RFC 868), 99th percentile", ours["p99_us"], floor["p99_us"],
                  f"Winsock {floor['p99_us'] / 1000:.2f} ms, native {nat['p99_us'] / 1000:.2f} ms"),
        ("Start-up to visible dialog, median", f"{up['median_ms']:.0f} ms",
         f"same manifest and dialog only {least['median_ms']:.0f} ms", f"{up['median_ms'] / least['median_ms']:.2f}×",
         f"≤ {STARTUP_RATIO}×", met(up["median_ms"] <= STARTUP_RATIO * least["median_ms"], "start-up")),
        ("Start-up to visible dialog, median, beside a message box", f"{up['median_ms']:.0f} ms",
         f"message box only {box['median_ms']:.0f} ms", f"{up['median_ms'] / box['median_ms']:.2f}×", "", ""),
        (f"Start-up to visible dialog, best of {args.starts}", f"{up['min_ms']:.0f} ms",
         f"same manifest and dialog only {least['min_ms']:.0f} ms", f"{up['min_ms'] / least['min_ms']:.2f}×", "", ""),
        ratio_row("NTP query latency, median", ntp_ours["median_us"], ntp_floor["median_us"],
                  f"plain Winsock SNTP {ntp_floor['median_us'] / 1000:.2f} ms; holding the socket library "
                  f"{ntp_held['median_us'] / 1000:.2f} ms ({ntp_ours['median_us'] / ntp_held['median_us']:.2f}×)"),
        ratio_row("NTP query latency, 99th percentile", ntp_ours["p99_us"], ntp_floor["p99_us"],
                  f"plain Winsock SNTP {ntp_floor['p99_us'] / 1000:.2f} ms; holding the socket library "
                  f"{ntp_held['p99_us'] / 1000:.2f} ms ({ntp_ours['p99_us'] / ntp_held['p99_us']:.2f}×)"),
        ("Set clock's error against chronyd (NTP 对时), median", f"{e['median_ms']:.1f} ms",
         f"NTP query latency, median {ntp_ours['median_us'] / 1000:.2f} ms; {e['count']} syncs, each a fresh start",
         "", f"≤ {SET_ERROR_MEDIAN_MS} ms", met(e["median_ms"] <= SET_ERROR_MEDIAN_MS, "set clock's error")),
        ("Set clock's error against chronyd (NTP 对时), 99th percentile / max",
         f"{e['p99_ms']:.1f} / {e['max_ms']:.1f} ms",
         f"signed: median {e['signed_median_ms']:+.1f} ms, from {e['low_ms']:+.1f} to {e['high_ms']:+.1f} ms; "
         "each ±0.5 ms", "", "", ""),
    ] + [
        (f"{name} size (release build)", f"{size} B ({size / 1024:.1f} KiB)", "", "",
         f"≤ {bench.budgets[name] // 1024} KiB", met(size <= bench.budgets[name], f"{name} size"))
        for name, size in sizes.items()
    ] + [
        (f"Peak working set over {args.cpu_seconds} s", f"{rss / 1024:.1f} MiB",
         f"message box only {box_rss / 1024:.1f} MiB", f"{rss / box_rss:.2f}×", "", ""),
        (f"CPU over {args.cpu_seconds} s, program + Wine server",
         f"{share:.2f} % of one core", f"program {cpu:.2f} s, wineserver {server_cpu:.2f} s", "",
         f"< {CPU_PERCENT} %", met(share < CPU_PERCENT, "CPU")),
        (f"Local field, lateness of each second, median / 90th percentile / max over {args.clock_seconds} s",
         f"{c['median_ms']:.0f} / {c['p90_ms']:.0f} / {c['max_ms']:.0f} ms", f"{c['seconds']:.0f} seconds seen", "",
         f"90th percentile ≤ {LATENESS_P90_MS} ms", met(c["p90_ms"] <= LATENESS_P90_MS, "the local field's lateness")),
        ("Local field, seconds skipped or shown again", f"{c['skipped']:.0f} skipped, {c['repeated']:.0f} again",
         "", "", "none skipped", met(c["skipped"] == 0 and c["repeated"] == 0, "the local field's seconds")),
    ] + [
        (f"CPU over {args.cpu_seconds} s, program + Wine server, the server silent ({SILENT_NAMES[name]})",
         f"{100 * (p + w) / args.cpu_seconds:.2f} % of one core",
         f"program {p:.2f} s, wineserver {w:.2f} s; {n} request{'s' * (n != 1)}, each waited for {QUERY_BOUND_S} s",
         "",
         f"< {CPU_PERCENT} %", met(100 * (p + w) / args.cpu_seconds < CPU_PERCENT, f"CPU, {SILENT_NAMES[name]}"))
        for name, (p, w, n) in quiet_cpu.items()
    ] + [
        ("Local field while a silent server is asked, lateness of each second, median / 90th percentile / max",
         f"{max(x['median_ms'] for x in f.values()):.0f} / {worst_p90:.0f} / {max(x['max_ms'] for x in f.values()):.0f} ms",
         "; ".join(lateness_of(k, v) for k, v in f.items()), "", f"90th percentile ≤ {LATENESS_P90_MS} ms",
         met(worst_p90 <= LATENESS_P90_MS and not stopped, "the local field's lateness, a silent server")),
        ("Local field while a silent server is asked, seconds skipped or shown again",
         f"{sum(x['skipped'] for x in f.values()):.0f} skipped, {sum(x['repeated'] for x in f.values()):.0f} again",
         f"{sum(x['seconds'] for x in f.values()):.0f} seconds seen in {len(f)} watches of {args.silent_seconds} s",
         "", "none skipped", met(quiet_faults == 0, "the local field's seconds, a silent server")),
        ("Worst freeze: the slowest answer of the window while a silent server is asked", f"{worst:.0f} ms",
         ", ".join(f"{SILENT_NAMES[k]} {v['worst_answer_ms']:.0f} ms of {v['probes']:.0f} probes, "
                   f"{v['waited_ms'] / 1000:.0f} s waiting" for k, v in f.items()), "",
         f"≤ {FREEZE_MS} ms", met(worst <= FREEZE_MS, "the worst freeze")),
    ]
    failures = sum(int(x[name].get("failures", 0)) for x in (q,) for name in x)
    table = ["| Figure | Tiqora | Beside it | Ratio | Target | |", "|---|---|---|---|---|---|"]
    table += ["| " + " | ".join(row) + " |" for row in rows]
    text = "\n".join(table) + "\n"
    # Where start-up goes: each program adds one thing to the one above it.
    steps = [("message_box_only", "a message box, nothing else")] + STEPS[1:] + [("tiqora", "Tiqora itself")]
    text += (f"\nStart-up to a visible window, step by step ({args.starts} starts each, taking turns):\n\n"
             "| Program | Adds | Best | Median | Best vs message box |\n|---|---|---|---|---|\n")
    for name, adds in steps:
        f = s[f"{name}.exe"]
        text += (f"| {name} | {adds} | {f['min_ms']:.0f} ms | {f['median_ms']:.0f} ms | "
                 f"{f['min_ms'] / box['min_ms']:.2f}× |\n")
    if failures:
        text += f"\n{failures} queries failed during the latency run.\n"
    if ntp_failures:
        text += f"\n{ntp_failures} NTP queries failed during the NTP latency run.\n"
    shown = (f"{r:+d} ms {k} times" if r else f"0 ms {k} times" for r, k in sorted(e["readings"].items()))
    text += ("\nThe set clock's error as Wine reads it, the difference less the offset in whole ms cut toward "
             "zero: " + ", ".join(shown) + ".\n")
    if sync_failures:
        text += f"\n{sync_failures} of {args.syncs} syncs gave no setting during the set clock's error run.\n"
    if missed:
        text += "\nNot met: " + ", ".join(missed) + ".\n"
    (out / "results.md").write_text(text)
    print(text)
    if missed and not args.print_only:
        print(f"bench: {len(missed)} figure(s) not met: {', '.join(missed)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
