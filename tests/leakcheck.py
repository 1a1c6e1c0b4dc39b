"""Leaks found by counting: the interpreter's allocated blocks and the
reference counts of the objects a call involves, over a few rounds of the
same calls.

A reference leaked on some path keeps its object, and whatever that object
holds, alive: the blocks grow in every round that takes the path, and the
count of a watched object grows by the same step each round.  The caches of
the interpreter and of the libraries called settle within the first rounds
(the warm-up takes most of them), and then a round leaves the blocks as
they were: the first such round ends the check.
"""

import gc
import sys


def refcounts(objects):
    return [sys.getrefcount(o) for o in objects]


def assert_no_leak(work, watched=(), rounds=10, warmup=10):
    """Runs work() `warmup` times, then up to `rounds` times between two
    counts: no watched object may gain a reference in any round, and some
    round must leave the allocated blocks no more than they were."""
    for _ in range(warmup):
        work()
    # Made before the first count, so that filling it allocates nothing.
    blocks = [0] * rounds
    for i in range(rounds):
        gc.collect()
        before_refs = refcounts(watched)
        before_blocks = sys.getallocatedblocks()
        work()
        gc.collect()
        blocks[i] = sys.getallocatedblocks() - before_blocks
        grown = [after - before for after, before in zip(refcounts(watched), before_refs)]
        assert not any(grown), "reference counts grew by %r in round %d" % (grown, i)
        if blocks[i] <= 0:
            return
    raise AssertionError("allocated blocks grew in every round: %r" % (blocks,))
