"""Runs every benchmark against the fake server and prints one Markdown table.

    python3 benchmarks/run_bench.py BUILD_DIR [--quick] [--rounds N]
                                    [--server-cpu CPU] [--client-cpu CPU]

scripts/bench.sh builds what this needs and calls it. BUILD_DIR holds the native
programs (BUILD_DIR/benchmarks); the Python clients run in .venv-cpython and .venv-pypy.

The flow: the server starts once, pinned to its CPU, with a lifetime that bounds the
whole run. Each round runs every measurement once, and within a measurement each client
once, in an order that rotates from round to round; each client run is one process,
pinned, with a count and a time limit of its own. A figure is the median over rounds
with its min-max; its ratio to the plain client is taken within each round, then the
median of those ratios, so that the machine's drift from minute to minute cancels.
System calls per operation are the difference between a run of N operations and one of
2N, divided by N, so that start-up cancels; they too are counted in every round, as
how often a read finds nothing yet to read depends on timing.
"""

import argparse
import json
import os
import re
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
KIB, MIB = 1 << 10, 1 << 20
MAX_PACKET = 523264  # the largest payload a packet may carry: 512 KiB less 1 KiB


def python_client(venv, kind):
    return [str(ROOT / venv / "bin/python"), str(HERE / "bench_client.py"), kind]


# name: (label in the table, command before the task arguments; {b} is the build dir)
CLIENTS = {
    "plain": ("plain C++", ["{b}/plain_bench", "reuse"]),
    "plain-reuse": ("plain C++, reused buffer", ["{b}/plain_bench", "reuse"]),
    "plain-fresh": ("plain C++, fresh memory", ["{b}/plain_bench", "fresh"]),
    "cpp": ("C++ BlockingHdcClient", ["{b}/quillet_bench"]),
    "quillet-cpython": ("quillet_py CPython", python_client(".venv-cpython", "quillet")),
    "quillet-pypy": ("quillet_py PyPy", python_client(".venv-pypy", "quillet")),
    "stdlib-cpython": ("pure Python, CPython", python_client(".venv-cpython", "stdlib")),
    "stdlib-pypy": ("pure Python, PyPy", python_client(".venv-pypy", "stdlib")),
}
PURE_PYTHON = {"quillet-cpython": "stdlib-cpython", "quillet-pypy": "stdlib-pypy"}
OTHERS = ["cpp", "quillet-cpython", "quillet-pypy", "stdlib-cpython", "stdlib-pypy"]
SMALL = ["plain"] + OTHERS  # round trips, connects, idle clients
BULK = ["plain-reuse", "plain-fresh"] + OTHERS  # outputs: the plain client in its two forms


def bulk_key(total, packet):
    return "bulk-%d-%d" % (total, packet)


MAIN_BULK = bulk_key(64 * MIB, 64 * KIB)
PACKET_SWEEP = [(64 * MIB, 4 * KIB), (64 * MIB, 64 * KIB), (64 * MIB, MAX_PACKET)]
SIZE_SWEEP = [(64 * KIB, 64 * KIB), (1 * MIB, 64 * KIB), (16 * MIB, 64 * KIB), (64 * MIB, 64 * KIB)]
BULK_CONFIGS = list(dict.fromkeys(PACKET_SWEEP + SIZE_SWEEP))


class Settings:
    """Counts and limits of a full run, or of a quick smoke run."""

    def __init__(self, quick):
        self.rounds = 1 if quick else 7
        self.rtt = (200, 2000) if quick else (1000, 10000)  # warm-up, measured
        self.connect = (20, 200) if quick else (100, 1000)
        self.idle = 200 if quick else 1000
        # measured and warm-up bytes per bulk run, roughly, and the fewest measured outputs
        self.bulk_budget, self.warm_budget, self.min_repeats = (64 * MIB, 16 * MIB, 1) if quick else (256 * MIB, 64 * MIB, 3)
        self.calls = {"rtt": 500, "connect": 100, "bulk": 1} if quick else {"rtt": 2000, "connect": 500, "bulk": 1}
        self.run_timeout = 60 if quick else 180
        self.server_lifetime = 600 if quick else 3600

    def bulk(self, total, packet):
        repeats = max(self.min_repeats, min(2000, self.bulk_budget // total))
        warmup = max(1, min(500, self.warm_budget // total))
        return ["bulk", warmup, repeats, total, packet]

    def measurements(self):
        """(key, task arguments after the port, clients, whether the client shares the server's CPU)"""
        out = [
            ("rtt", ["rtt", *self.rtt], SMALL, False),
            ("rtt-1cpu", ["rtt", *self.rtt], SMALL, True),
            ("connect", ["connect", *self.connect], SMALL, False),
            ("connect-1cpu", ["connect", *self.connect], SMALL, True),
            ("idle", ["idle", self.idle], SMALL, False),
        ]
        return out + [(bulk_key(*c), self.bulk(*c), BULK, False) for c in BULK_CONFIGS]

    def call_plans(self):
        """key: (clients, task arguments for k times the operations, operations in k = 1)"""
        n = self.calls
        return {
            "calls-rtt": (SMALL, lambda k: ["rtt", 100, k * n["rtt"]], n["rtt"]),
            "calls-connect": (SMALL, lambda k: ["connect", 10, k * n["connect"]], n["connect"]),
            # outputs of 64 MiB in 1024 packets each: an output's own calls are spread over its packets
            "calls-bulk": (BULK, lambda k: ["bulk", 1, k * n["bulk"], 64 * MIB, 64 * KIB], n["bulk"] * 1024),
        }


class Target:
    """A performance target: a bound on the median of one client's figure, or of its ratio
    to the plain client ("plain") or to the pure-Python client on the same interpreter
    ("python")."""

    TESTS = {"≤": float.__le__, "<": float.__lt__, "≥": float.__ge__, ">": float.__gt__}

    def __init__(self, client, op, threshold, basis="value"):
        self.client, self.op, self.threshold, self.basis = client, op, threshold, basis

    def judge(self, median):
        basis = {"value": "", "plain": " × plain", "python": " × pure Python"}[self.basis]
        met = median == median and self.TESTS[self.op](float(median), float(self.threshold))
        return "%s %s%s: %s (%s)" % (self.op, number(self.threshold), basis, "met" if met else "missed", number(median))


class Row:
    """One figure: its label, the measurement and metric it comes from, the client its
    ratios are taken against, and its targets. The key "spread" is derived from the
    packet-size sweep."""

    def __init__(self, label, key, metric, reference, *targets):
        self.label, self.key, self.metric, self.reference, self.targets = label, key, metric, reference, targets


CPY, PYPY, CPP = "quillet-cpython", "quillet-pypy", "cpp"
ROWS = [
    Row("round trip, 2 CPUs, µs ↓", "rtt", "us", "plain",
        Target(CPP, "≤", 1.05, "plain"), Target(CPY, "≤", 1.05, "plain"), Target(CPY, "<", 1, "python"),
        Target(PYPY, "<", 1, "python")),
    Row("CPU per round trip, 2 CPUs, µs ↓", "rtt", "cpu_us", "plain"),
    Row("round trip, 1 CPU, µs ↓", "rtt-1cpu", "us", "plain", Target(CPP, "≤", 1.05, "plain"),
        Target(CPY, "≤", 1.05, "plain")),
    Row("CPU per round trip, 1 CPU, µs ↓", "rtt-1cpu", "cpu_us", "plain"),
    Row("64 MiB output in 64 KiB packets, MB/s ↑", MAIN_BULK, "mb_s", "plain-fresh", Target(CPP, "≥", 0.9, "plain"),
        Target(CPY, "≥", 0.9, "plain"), Target(CPY, "≥", 3, "python"), Target(PYPY, ">", 1, "python")),
    # one pass over fresh memory is 16,384 faults of 4 KiB pages, and a few more
    Row("page faults per 64 MiB output ↓", MAIN_BULK, "faults", "plain-fresh", Target(CPY, "≤", 16400)),
    Row("peak memory ÷ 64 MiB output ↓", MAIN_BULK, "peak", "plain-fresh", Target(CPY, "≤", 1.1), Target(PYPY, "≤", 2)),
    Row("64 MiB in 4 KiB packets, MB/s ↑", bulk_key(64 * MIB, 4 * KIB), "mb_s", "plain-fresh"),
    Row("64 MiB in 511 KiB packets, MB/s ↑", bulk_key(64 * MIB, MAX_PACKET), "mb_s", "plain-fresh"),
    Row("rate spread over those packet sizes, max/min ↓", "spread", None, "plain-fresh", Target(CPY, "≤", 1.15)),
    Row("64 KiB output, MB/s ↑", bulk_key(64 * KIB, 64 * KIB), "mb_s", "plain-fresh"),
    Row("1 MiB output, MB/s ↑", bulk_key(1 * MIB, 64 * KIB), "mb_s", "plain-fresh"),
    Row("16 MiB output, MB/s ↑", bulk_key(16 * MIB, 64 * KIB), "mb_s", "plain-fresh"),
    Row("connect+handshake+close, 2 CPUs, /s ↑", "connect", "per_s", "plain", Target(CPP, "≥", 0.95, "plain"),
        Target(CPY, "≥", 0.95, "plain")),
    Row("connect+handshake+close, 1 CPU, /s ↑", "connect-1cpu", "per_s", "plain", Target(CPP, "≥", 0.95, "plain"),
        Target(CPY, "≥", 0.95, "plain")),
    Row("idle client, KiB resident ↓", "idle", "kib", "plain", Target(CPP, "≤", 1.5), Target(CPY, "≤", 1.5)),
    Row("idle client, descriptors ↓", "idle", "fds", "plain", Target(CPP, "≤", 1), Target(CPY, "≤", 1)),
    Row("system calls per round trip ↓", "calls-rtt", "calls", "plain", Target(CPP, "≤", 3), Target(CPY, "≤", 3)),
    Row("system calls per 64 KiB packet ↓", "calls-bulk", "calls", "plain-fresh", Target(CPY, "≤", 1.5)),
    Row("system calls per connect cycle ↓", "calls-connect", "calls", "plain", Target(CPP, "≤", 8),
        Target(CPY, "≤", 8)),
]


class Server:
    """The fake server, pinned; stopped when the run ends, however it ends."""

    def __init__(self, build, cpu, lifetime):
        self.process = subprocess.Popen(["taskset", "-c", str(cpu), str(build / "bench_server"), str(lifetime)],
                                        stdout=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], 10)
        line = self.process.stdout.readline().strip() if ready else ""
        if not line.isdigit():
            self.stop()
            raise SystemExit("the fake server did not start")
        self.port = line

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def command(client, build, cpu, args, port):
    prefix = [part.format(b=build) for part in CLIENTS[client][1]]
    return ["taskset", "-c", str(cpu), *prefix, args[0], port, *map(str, args[1:])]


def run_client(cmd, timeout):
    """The JSON object the client printed, or None (and why, on stderr)."""
    try:
        done = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        print("timed out: " + " ".join(cmd), file=sys.stderr)
        return None
    if done.returncode != 0:
        print("failed (%d): %s\n%s" % (done.returncode, " ".join(cmd), done.stderr.strip()), file=sys.stderr)
        return None
    return json.loads(done.stdout.strip().splitlines()[-1])


def have(tool):
    return any(os.access(os.path.join(d, tool), os.X_OK) for d in os.environ.get("PATH", "").split(os.pathsep))


class SyscallCounter:
    """System calls of a process and all its threads: perf's count of the sys_enter
    tracepoint where perf works (it barely slows the process), else strace -f -c."""

    PERF = ["perf", "stat", "-e", "raw_syscalls:sys_enter", "-x,"]

    def __init__(self):
        works = have("perf") and subprocess.run([*self.PERF, "true"], capture_output=True).returncode == 0
        self.tool = "perf" if works else "strace" if have("strace") else None

    def count(self, cmd, timeout):
        if self.tool is None:
            return None
        with tempfile.NamedTemporaryFile("r", suffix=".txt") as report:
            wrap = [*self.PERF, "-o", report.name] if self.tool == "perf" else ["strace", "-f", "-c", "-o", report.name]
            # after taskset, so that the counter runs on the client's CPU too
            if run_client(cmd[:3] + wrap + cmd[3:], timeout) is None:
                return None
            text = report.read()
        if self.tool == "perf":
            found = re.search(r"^(\d+),.*raw_syscalls:sys_enter", text, re.M)
        else:
            found = re.search(r"^\s*100\.00\s+\S+\s+\S+\s+(\d+)\s+(?:\d+\s+)?total", text, re.M)
        return int(found.group(1)) if found else None


def run_rounds(build, server_cpu, client_cpu, port, s, counter):
    """results[round][measurement key][client]: the client's JSON object, or None."""
    results = []
    for r in range(s.rounds):
        started = time.monotonic()
        this = {}
        for key, args, clients, same_cpu in s.measurements():
            cpu = server_cpu if same_cpu else client_cpu
            this[key] = {c: run_client(command(c, build, cpu, args, port), s.run_timeout) for c in rotated(clients, r)}
        for key, (clients, args, operations) in s.call_plans().items():
            this[key] = {}
            for c in rotated(clients, r):
                once = counter.count(command(c, build, client_cpu, args(1), port), s.run_timeout)
                twice = counter.count(command(c, build, client_cpu, args(2), port), s.run_timeout)
                this[key][c] = None if once is None or twice is None else {"calls": (twice - once) / operations}
        results.append(this)
        print("round %d of %d: %.0f s" % (r + 1, s.rounds, time.monotonic() - started), file=sys.stderr)
    return results


def rotated(clients, turn):
    turn %= len(clients)
    return clients[turn:] + clients[:turn]


def per_round(results, row, client):
    """The figure of `client` in every round, None where its run failed."""
    if row.key == "spread":
        values = []
        for this in results:
            rates = [this[bulk_key(*c)][client] for c in PACKET_SWEEP]
            values.append(None if None in rates else max(r["mb_s"] for r in rates) / min(r["mb_s"] for r in rates))
        return values
    return [None if this[row.key][client] is None else this[row.key][client][row.metric] for this in results]


def ratios(values, references):
    return [v / r for v, r in zip(values, references) if v is not None and r]


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float("nan")


def number(x, digits=None):
    if x != x:
        return "—"
    if digits is not None:
        return "%.*f" % (digits, x)
    if abs(x) >= 100:
        return "{:,.0f}".format(x)
    return "%.1f" % x if abs(x) >= 10 else "%.2f" % x


def spread_text(values, digits=None):
    """The median and, when they differ, min–max."""
    values = [v for v in values if v is not None]
    if not values:
        return "failed"
    middle, low, high = (number(x, digits) for x in (statistics.median(values), min(values), max(values)))
    return middle if low == high else "%s (%s–%s)" % (middle, low, high)


def table(results):
    lines = ["| figure | client | median (min–max) | × plain, same round | × pure Python | target |",
             "|---|---|---|---|---|---|"]
    for row in ROWS:
        label = row.label
        for client in BULK if row.reference == "plain-fresh" else SMALL:
            pure = PURE_PYTHON.get(client)
            values = per_round(results, row, client)
            by = {"value": values,
                  "plain": ratios(values, per_round(results, row, row.reference)),
                  "python": ratios(values, per_round(results, row, pure)) if pure else []}
            judged = [t.judge(median(by[t.basis])) for t in row.targets if t.client == client]
            lines.append("| %s | %s | %s | %s | %s | %s |" % (
                label, CLIENTS[client][0], spread_text(values),
                "1" if client == row.reference else spread_text(by["plain"], 2),
                spread_text(by["python"], 2) if pure else "", "; ".join(judged)))
            label = ""
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", type=Path)
    parser.add_argument("--quick", action="store_true", help="a smoke run of under a minute")
    parser.add_argument("--rounds", type=int)
    cpus = sorted(os.sched_getaffinity(0))
    parser.add_argument("--server-cpu", type=int, default=cpus[-2] if len(cpus) > 1 else cpus[0])
    parser.add_argument("--client-cpu", type=int, default=cpus[-1])
    options = parser.parse_args()
    s = Settings(options.quick)
    s.rounds = options.rounds or s.rounds
    build = options.build.resolve() / "benchmarks"

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))  # unwinds, so that the server is stopped
    load_before, started = os.getloadavg(), time.monotonic()
    server = Server(build, options.server_cpu, s.server_lifetime)
    try:
        counter = SyscallCounter()
        results = run_rounds(build, options.server_cpu, options.client_cpu, server.port, s, counter)
    finally:
        server.stop()
    (options.build / "bench-results.json").write_text(json.dumps(results, indent=1))

    print("quillet_py benchmark%s: %d round%s; server on CPU %d, clients on CPU %d (on CPU %d in the 1 CPU rows); "
          "system calls counted by %s; load average %.2f before, %.2f after, on %d CPUs; %.0f s" % (
              " (quick)" if options.quick else "", s.rounds, "" if s.rounds == 1 else "s", options.server_cpu,
              options.client_cpu, options.server_cpu, counter.tool or "nothing (neither perf nor strace works)",
              load_before[0], os.getloadavg()[0], os.cpu_count(), time.monotonic() - started))
    print()
    print(table(results))


if __name__ == "__main__":
    main()
