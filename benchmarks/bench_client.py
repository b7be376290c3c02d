"""The benchmark tasks of bench_tasks.hpp on a Python client, with the same arguments and
the same JSON output:

    python bench_client.py quillet|stdlib TASK PORT NUMBERS...

"quillet" is quillet_py.HdcClient as installed in the running interpreter, "stdlib" the
pure-Python StdlibClient beside this file. HdcClient has no close method: a client is
closed when it is deallocated. CPython does that as soon as it is dropped; PyPy only at
a major collection, which nothing else in these loops would start, so there every 100th
dropped client runs one (and its cost counts).
"""

import gc
import itertools
import json
import os
import platform
import resource
import sys
import time

COLLECT_EVERY = 100


def client_kind(kind):
    """The client class and how to close one."""
    if kind == "quillet":
        from quillet_py import HdcClient

        if platform.python_implementation() != "PyPy":
            return HdcClient, lambda client: None
        dropped = itertools.count(1)

        def close(client):
            if next(dropped) % COLLECT_EVERY == 0:
                gc.collect()

        return HdcClient, close
    if kind == "stdlib":
        from stdlib_client import StdlibClient

        return StdlibClient, StdlibClient.close
    raise SystemExit("client kind is quillet or stdlib")


def kib_field(path, field):
    """The number of kB after "field:" in a /proc file of lines like "VmRSS:   1752 kB"."""
    with open(path) as lines:
        for line in lines:
            if line.startswith(field + ":"):
                return int(line.split()[1]) << 10
    return 0


def resident_bytes():
    """Counted page by page (smaps_rollup), where the kernel's running counters may be off
    by a few hundred KiB."""
    return kib_field("/proc/self/smaps_rollup", "Rss")


class PeakGrowth:
    """How far the high-water mark of resident memory rose above what was resident at
    start(), from the kernel's running counters (the only ones with a high-water mark)."""

    def start(self):
        with open("/proc/self/clear_refs", "w") as refs:
            refs.write("5")  # the mark starts again from what is resident now
        self.base = kib_field("/proc/self/status", "VmRSS")

    def bytes(self):
        return kib_field("/proc/self/status", "VmHWM") - self.base


def minor_faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


def round_trips(make, close, addr, warmup, count):
    client = make(addr)
    for _ in range(warmup):
        client.list_targets()
    wall, cpu = time.perf_counter(), time.process_time()
    for _ in range(count):
        client.list_targets()
    wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
    close(client)
    return {"us": wall * 1e6 / count, "cpu_us": cpu * 1e6 / count}


def connect_cycles(make, close, addr, warmup, count):
    for _ in range(warmup):
        close(make(addr))
    wall, cpu = time.perf_counter(), time.process_time()
    for _ in range(count):
        close(make(addr))
    wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
    return {"per_s": count / wall, "cpu_us": cpu * 1e6 / count}


def bulk_outputs(make, close, addr, warmup, repeats, total, packet):
    command = "bulk %d %d" % (total, packet)
    client = make(addr)
    for _ in range(warmup):
        if len(client.shell(command)) != total:
            raise SystemExit("benchmark task failed: shell")
    spent = peak = 0.0
    faults = 0
    growth = PeakGrowth()
    for _ in range(repeats):
        growth.start()
        faults_before = minor_faults()
        wall = time.perf_counter()
        output = client.shell(command)
        spent += time.perf_counter() - wall
        faults += minor_faults() - faults_before
        if len(output) != total:
            raise SystemExit("benchmark task failed: shell")
        peak = max(peak, growth.bytes() / total)
        output = None
    close(client)
    return {"mb_s": total * repeats / spent / 1e6, "faults": faults / repeats, "peak": peak}


def idle_clients(make, close, addr, count):
    clients = [make(addr)]  # the first one also warms the allocator
    descriptors = open_descriptors()  # first: listing them allocates, and that must not count
    resident = resident_bytes()
    clients += [make(addr) for _ in range(count)]
    kib = (resident_bytes() - resident) / 1024 / count
    result = {"kib": kib, "fds": (open_descriptors() - descriptors) / count}
    for client in clients:
        close(client)
    return result


TASKS = {"rtt": (round_trips, 2), "connect": (connect_cycles, 2), "bulk": (bulk_outputs, 4), "idle": (idle_clients, 1)}


def main(argv):
    if len(argv) < 3 or argv[1] not in TASKS:
        raise SystemExit(__doc__)
    make, close = client_kind(argv[0])
    task, arity = TASKS[argv[1]]
    numbers = [int(n) for n in argv[3:]]
    if len(numbers) != arity:
        raise SystemExit(__doc__)
    print(json.dumps(task(make, close, "127.0.0.1:" + argv[2], *numbers)))


if __name__ == "__main__":
    main(sys.argv[1:])
