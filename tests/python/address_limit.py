"""For the child processes of the memory tests: an address-space limit a little above
what the process has mapped at that moment, lifted again when the block ends."""

import contextlib
import resource

SOFT, HARD = resource.getrlimit(resource.RLIMIT_AS)


def mapped_bytes():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024


@contextlib.contextmanager
def room_for(margin):
    """`margin` bytes more than are mapped now may be mapped inside the block; None: no limit."""
    if margin is not None:
        resource.setrlimit(resource.RLIMIT_AS, (mapped_bytes() + margin, HARD))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (SOFT, HARD))
