"""The output span (start=, end=) and mute= of tarnwhistle.open, against ymtool's renders
with --start/--seconds/--fade and --mute (both through the library's own span and mute)."""

import math

import numpy as np
import pytest

import tarnwhistle
from conftest import FIXTURES, TUNE_106, ymtool

EFFECTS = FIXTURES / "ym6_effects.ym"


def ymtool_raw(path, tmp_path, *options):
    out = tmp_path / "out.raw"
    ymtool("render", path, *options, "--no-dc-filter", "--format", "raw", "-q", "-o", out)
    return np.fromfile(out, dtype="<i2")


@pytest.mark.parametrize("mute,letters", [("AC", "a,c"), (["b"], "b"), (("C", "a", "B"), "a,b,c"),
                                          (1, "a"), (6, "b,c")])
def test_mute_equals_ymtool(mute, letters, tmp_path):
    expected = ymtool_raw(EFFECTS, tmp_path, "--mute", letters)
    with tarnwhistle.open(EFFECTS, mute=mute) as tune:
        np.testing.assert_array_equal(tune.render(), expected)


def test_mute_forms_agree_and_none_plays_all():
    def render(**kw):
        with tarnwhistle.open(EFFECTS, **kw) as tune:
            return tune.render()
    every = render()
    np.testing.assert_array_equal(render(mute=None), every)
    np.testing.assert_array_equal(render(mute=0), every)
    np.testing.assert_array_equal(render(mute=""), every)
    np.testing.assert_array_equal(render(mute="ca"), render(mute=5))
    assert not np.array_equal(render(mute="a"), every)
    silent = render(mute="ABC", dc_filter=True)  # every voice out: the resting level, removed
    assert len(silent) > 0 and not silent.any()


def test_muted_voices_still_show():
    with tarnwhistle.open(EFFECTS, mute="ABC") as muted, tarnwhistle.open(EFFECTS) as heard:
        muted.render(5000)
        heard.render(5000)
        assert muted.voices() == heard.voices()


@pytest.mark.parametrize("mute,error", [(8, ValueError), (-1, ValueError), ("D", ValueError),
                                        ("A,C", ValueError), (["A", 1], ValueError),
                                        (True, TypeError), (1.5, TypeError)])
def test_bad_mute(mute, error):
    with pytest.raises(error, match="mute"):
        tarnwhistle.open(EFFECTS, mute=mute)


# (tarnwhistle.open settings, ymtool options): the same span.
SPAN_CASES = [
    ({"start": 1.5, "end": 6.0, "fade": 2.0, "repeat": -1},
     ["--start", "1.5", "--seconds", "4.5", "--fade", "2"]),
    ({"start": 66150, "end": 264600, "fade": 2.0, "repeat": -1},
     ["--start", "1.5", "--seconds", "4.5", "--fade", "2"]),
    ({"end": 10.0, "repeat": -1}, ["--loop", "--seconds", "10"]),
    ({"end": 2.0}, ["--seconds", "2"]),
]


@pytest.mark.parametrize("settings,options", SPAN_CASES)
def test_span_equals_ymtool(settings, options, tmp_path):
    expected = ymtool_raw(TUNE_106, tmp_path, *options)
    end = settings["end"]
    with tarnwhistle.open(TUNE_106, **settings) as tune:
        assert tune.length == (end if isinstance(end, int) else math.floor(end * 44100))
        got = tune.render()
    np.testing.assert_array_equal(got, expected)


@pytest.mark.parametrize("start", [1, 12345, 2.5])
def test_start_equals_a_seek(start):
    with tarnwhistle.open(EFFECTS, start=start, dc_filter=True) as a, \
         tarnwhistle.open(EFFECTS, dc_filter=True) as b:
        b.seek(start)
        assert a.position == b.position
        np.testing.assert_array_equal(a.render(), b.render())


def test_decimal_seconds_name_the_frame_typed():
    # 1.15 x 20000 is 22999.999... in binary floating point; the frame meant is 23000, where
    # ymtool --start 1.15 and a GStreamer seek to 1.15 s land too.
    with tarnwhistle.open(EFFECTS, rate=20000, start=1.15) as tune:
        assert tune.position == 23000
        tune.seek(1.15)
        assert tune.position == 23000
        tune.seek(1.15004)  # a real fraction of a frame still rounds down
        assert tune.position == 23000


def test_span_edges():
    with tarnwhistle.open(EFFECTS, start=10**9) as late:  # past the end: nothing to render
        assert late.position == late.length and len(late.render()) == 0
    with tarnwhistle.open(EFFECTS, end=float("inf"), repeat=-1) as endless_end:
        assert endless_end.length == 2**63 - 1 and len(endless_end.render(100)) == 100
    with tarnwhistle.open(EFFECTS, end=3) as tiny:  # the tune loops up to its end
        assert len(tiny.render()) == 3
    for bad in ({"end": 0}, {"end": 1e-9}, {"start": -1}, {"start": -0.5}, {"end": float("nan")},
                {"start": float("-inf")}):
        with pytest.raises(ValueError, match="start|end"):
            tarnwhistle.open(EFFECTS, **bad)
    with pytest.raises(TypeError):
        tarnwhistle.open(EFFECTS, start=True)
