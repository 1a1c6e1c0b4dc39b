"""A loop of the workshop over an engine made of C callables, which never
returns to the interpreter's loop, still gives signal handlers and other
threads their turn between iterations, as the plain form's loop does: a
handler that raises ends it there, and another thread runs meanwhile."""
import collections
import signal
import threading
import time
import types

import pytest

from tarsel.vindra import vindraconst as C

N = 2000            # N x N links: seconds of work when nothing interrupts it
COUNT_TO = 20_000   # the other thread's work before it sends the signal


class Stop(Exception):
    pass


def c_only_engine(n):
    names = collections.defaultdict(str)
    lengths = {0: n, 1: n}
    model = types.SimpleNamespace(layerLength=lengths.get, createLink=''.format)
    info = {(layer, C.II_P_LAYER_LENGTH): n for layer in lengths}
    engine = types.SimpleNamespace(mainModel=model, nodeNames=names, info=info,
                                   modifyModel=''.format)
    return engine, names


def targets_started(names):
    return sum(1 for layer, _ in list(names) if layer == 1)


@pytest.mark.skipif(not hasattr(signal, 'pthread_kill'), reason='needs pthread_kill')
@pytest.mark.parametrize('factory', [4, 0], ids=['delegation', 'records'])
def test_signal_and_other_thread_interrupt_connectLayer(cppmod, factory):
    engine, names = c_only_engine(N)
    main = threading.get_ident()
    armed = [True]
    counted = [0]
    done = threading.Event()

    def handler(signum, frame):
        if armed[0]:
            raise Stop

    def other_thread():
        # Waits for the loop to have started, works while it runs, then
        # interrupts it: none of this happens unless the loop lets it run.
        while not names and not done.is_set():
            time.sleep(0.001)
        while counted[0] < COUNT_TO and not done.is_set():
            counted[0] += 1
        if not done.is_set():
            signal.pthread_kill(main, signal.SIGUSR1)

    saved = signal.signal(signal.SIGUSR1, handler), cppmod.newfactory, cppmod.SynapseData
    cppmod.newfactory, cppmod.SynapseData = factory, dict
    thread = threading.Thread(target=other_thread)
    try:
        thread.start()
        with pytest.raises(Stop):
            cppmod.graftery(engine).connectLayer(1, 0)
    finally:
        armed[0] = False
        done.set()
        thread.join()
        signal.signal(signal.SIGUSR1, saved[0])
        cppmod.newfactory, cppmod.SynapseData = saved[1:]
    assert counted[0] == COUNT_TO
    assert targets_started(names) < N // 4
