"""Python-side benchmarks against benchmarks/fast_peer (started here, in its own process).

    python benchmarks/python_bench.py BUILD_DIR

Prints: the list_targets round trip of HdcClient against the plain C++ client, the minor
page faults of a 64 MiB shell output per 4 KiB page (1.0 = one pass over fresh memory),
and the resident memory of idle clients.
"""
import resource
import subprocess
import sys
import time
from pathlib import Path

from quillet_py import HdcClient


def rss_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else "build") / "benchmarks"
    peer = subprocess.Popen([str(build / "fast_peer")], stdout=subprocess.PIPE, text=True)
    try:
        port = peer.stdout.readline().strip()
        addr = "127.0.0.1:" + port
        rounds = 20000
        plain = min(float(subprocess.check_output([str(build / "plain_client"), port, str(rounds)])) for _ in range(3))
        client = HdcClient(addr)
        best = None
        for _ in range(3):
            start = time.perf_counter()
            for _ in range(rounds):
                client.list_targets()
            spent = (time.perf_counter() - start) / rounds * 1e6
            best = spent if best is None else min(best, spent)
        print(f"list_targets: plain C++ {plain:.2f} us, HdcClient {best:.2f} us, ratio {best / plain:.3f}")

        before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
        output = client.shell("cat big")
        faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before
        print(f"shell: {len(output)} characters, {faults * 4096 / len(output):.2f} passes over fresh memory")
        del output

        clients = [HdcClient(addr)]
        before = rss_kib()
        clients += [HdcClient(addr) for _ in range(999)]
        print(f"idle clients: {(rss_kib() - before) / 999:.2f} KiB resident each")
    finally:
        peer.kill()
        peer.wait()


if __name__ == "__main__":
    main()
