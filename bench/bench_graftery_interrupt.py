"""How soon a signal ends `connectLayer` on an engine of C callables, and how
often another thread runs meanwhile.

The engine (``layerLength={0: N, 1: N}.get``, ``createLink=''.format``,
``nodeNames=collections.defaultdict(str)``; on the record path
``modifyModel=''.format`` and ``SynapseData=dict``) never returns to the
interpreter's loop, so only the workshop's own loop gives handlers and
threads their turn.  For each path, ten runs of ``connectLayer(1, 0)``: a
timer signal (SIGALRM, ``signal.setitimer``) comes at 0.1 to 1.0 s, its
handler notes the time and raises; printed: the latency from the timer's
expiry to the handler, and the longest time the other thread (which only
counts) went without running.  Exits 1 when a latency is over 0.2 s.

`--plain` runs the plain-Python twin (tests/pygraftery.py) instead, for
comparison.

    python bench/bench_graftery_interrupt.py [--n 5000] [--runs 10] [--plain]
"""
import argparse
import collections
import os
import signal
import sys
import threading
import time
import types

from tarsel.vindra import vindraconst as C
from tarsel.vindra.util import graftery as G


class Stop(Exception):
    pass


def engine(n):
    lengths = {0: n, 1: n}
    model = types.SimpleNamespace(layerLength=lengths.get, createLink=''.format)
    info = {(layer, C.II_P_LAYER_LENGTH): n for layer in lengths}
    return types.SimpleNamespace(mainModel=model, nodeNames=collections.defaultdict(str),
                                 info=info, modifyModel=''.format)


def one_run(n, after):
    fired = []

    def handler(signum, frame):
        fired.append(time.perf_counter())
        raise Stop

    gaps = [0.0]
    done = threading.Event()

    def other_thread():
        last = time.perf_counter()
        while not done.is_set():
            now = time.perf_counter()
            gaps[0] = max(gaps[0], now - last)
            last = now

    thread = threading.Thread(target=other_thread)
    old = signal.signal(signal.SIGALRM, handler)
    thread.start()
    w = G.graftery(engine(n))
    start = time.perf_counter()
    try:
        signal.setitimer(signal.ITIMER_REAL, after)
        w.connectLayer(1, 0)
    except Stop:
        pass
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        done.set()
        thread.join()
        signal.signal(signal.SIGALRM, old)
    if not fired:
        return None, gaps[0]
    return fired[0] - start - after, gaps[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--n', type=int, default=5000)
    parser.add_argument('--runs', type=int, default=10)
    parser.add_argument('--plain', action='store_true', help='the plain-Python twin')
    args = parser.parse_args()
    global G
    if args.plain:
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests'))
        import pygraftery as G
    worst = 0.0
    print('switch interval %.1f ms' % (sys.getswitchinterval() * 1e3))
    for factory, path in ((4, 'delegation'), (0, 'record path')):
        G.newfactory, G.SynapseData = factory, dict
        lat, gap = [], []
        for k in range(args.runs):
            latency, longest = one_run(args.n, 0.1 + 0.9 * k / max(1, args.runs - 1))
            if latency is None:
                print('%s: the loop ended before the signal; raise --n' % path)
                return 1
            lat.append(latency)
            gap.append(longest)
        worst = max(worst, max(lat))
        print('%-12s latency ms: max %.2f median %.2f; other thread idle at most %.1f ms'
              % (path, max(lat) * 1e3, sorted(lat)[len(lat) // 2] * 1e3, max(gap) * 1e3))
    return 1 if worst > 0.2 else 0


if __name__ == '__main__':
    sys.exit(main())
