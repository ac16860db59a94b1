"""Tunes render in parallel threads (the GIL is released while they render) and give the
same samples as one after the other; one tune shared by threads stays consistent."""

import subprocess
import sys
import threading

import numpy as np

import tarnwhistle
from conftest import FIXTURES, TUNE_106


def test_two_threads_render_two_tunes_at_once():
    jobs = [(TUNE_106, {"channels": 2, "fade": 3.0}),
            (FIXTURES / "ym6_effects.ym", {"repeat": 40, "quality": "exact"})]
    expected = []
    for path, settings in jobs:
        with tarnwhistle.open(path, **settings) as tune:
            expected.append(tune.render())
    results = [None, None]
    start = threading.Barrier(2)

    def work(k):
        path, settings = jobs[k]
        with tarnwhistle.open(path, **settings) as tune:
            start.wait()
            results[k] = np.concatenate(list(tune.blocks(2048)))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for got, want in zip(results, expected):
        np.testing.assert_array_equal(got, want)


def test_threads_sharing_one_tune_take_turns():
    with tarnwhistle.open(FIXTURES / "ym6_effects.ym", repeat=-1) as tune:
        counts = []

        def work():
            n = 0
            for _ in range(200):
                n += len(tune.render(777))
                tune.position  # noqa: B018 - reads between renders
            counts.append(n)

        threads = [threading.Thread(target=work) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert counts == [200 * 777] * 4
        assert tune.position == 4 * 200 * 777


FIRST_RENDERS = """
import sys, threading, tarnwhistle
tunes = [tarnwhistle.open(p) for p in sys.argv[1:]]
start = threading.Barrier(len(tunes))
def work(tune):
    start.wait()
    tune.render(4096)
threads = [threading.Thread(target=work, args=(t,)) for t in tunes]
for t in threads: t.start()
for t in threads: t.join()
assert "numpy" in sys.modules
"""


def test_first_renders_in_threads_of_a_fresh_process():
    # NumPy is loaded by the first render; two threads doing theirs at once must not wait
    # for each other forever.
    paths = [str(TUNE_106), str(FIXTURES / "ym6_effects.ym"), str(FIXTURES / "ymt1.ym")]
    result = subprocess.run([sys.executable, "-c", FIRST_RENDERS, *paths], timeout=60,
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
