"""Renders from Python against ymtool's renders of the same files and settings, block
iteration, seeking, the register frames and the voices."""

import itertools
import math
import subprocess
import sys

import numpy as np
import pytest

import tarnwhistle
from conftest import FIXTURES, TUNE_106, ymtool, ymtool_render

# (file, settings): each render must equal ymtool's sample for sample.
RENDER_CASES = [
    ("ym6_effects.ym", {}),
    ("ym6_effects.lzh", {"channels": 2, "layout": "ACB", "separation": 60, "dc_filter": True,
                         "rate": 48000}),
    ("ym2_small.ym", {"quality": "exact", "dc_filter": True, "rate": 22050}),
    ("ym3b_loop.ym", {"repeat": 2, "fade": 0.5}),
    ("ymt2.ym", {"channels": 2, "layout": "CBA"}),
    ("ym5_4bit.ym", {"quality": "exact", "channels": 2, "layout": "BAC", "separation": 0}),
    (TUNE_106, {"channels": 2, "dc_filter": True, "fade": 3.0}),
]


def path_of(name):
    return name if not isinstance(name, str) else FIXTURES / name


@pytest.mark.parametrize("name,settings", RENDER_CASES, ids=lambda c: str(c)[-40:])
def test_render_equals_ymtool(name, settings, tmp_path):
    expected = ymtool_render(path_of(name), tmp_path, **settings)
    with tarnwhistle.open(path_of(name), **settings) as tune:
        got = tune.render()
        assert tune.position == tune.length == len(got)
    assert got.dtype == np.int16
    assert got.shape == expected.shape
    np.testing.assert_array_equal(got, expected)


def test_float_render_is_the_same_signal_unclamped():
    settings = {"gain_db": 24.0, "dc_filter": True}  # loud enough that 16-bit output clips
    with tarnwhistle.open(TUNE_106, **settings) as a, tarnwhistle.open(TUNE_106, **settings) as b:
        ints = a.render()
        floats = b.render(dtype="float32")
    assert floats.dtype == np.float32 and floats.shape == ints.shape
    clipped = (ints == 32767) | (ints == -32768)
    assert clipped.any() and np.abs(floats).max() > 1.0
    assert np.all(np.abs(floats[clipped]) >= 32767 / 32768)
    np.testing.assert_allclose(floats[~clipped] * 32768.0, ints[~clipped], atol=1.0)


@pytest.mark.parametrize("channels", [1, 2])
@pytest.mark.parametrize("block", [1, 7, 4096, 1 << 20])
def test_blocks_equal_one_render(channels, block):
    path = FIXTURES / "ym6_effects.ym"
    with tarnwhistle.open(path, channels=channels) as tune:
        whole = tune.render()
    with tarnwhistle.open(path, channels=channels) as tune:
        blocks = list(tune.blocks(block))
    assert all(len(b) == block for b in blocks[:-1]) and 0 < len(blocks[-1]) <= block
    np.testing.assert_array_equal(np.concatenate(blocks), whole)


def test_render_in_pieces_then_nothing_at_the_end():
    with tarnwhistle.open(FIXTURES / "ym6_effects.ym", channels=2) as tune:
        whole = tune.render()
    with tarnwhistle.open(FIXTURES / "ym6_effects.ym", channels=2) as tune:
        first = tune.render(1000)
        empty = tune.render(0)
        rest = tune.render(10**12)  # more than is left: the rest, no huge allocation
        after = tune.render()
        assert tune.time == tune.duration == tune.length / 44100
    assert first.shape == (1000, 2) and empty.shape == (0, 2) and after.shape == (0, 2)
    np.testing.assert_array_equal(np.concatenate([first, rest]), whole)


SEEK_CASES = [  # (where, frame the output starts at, given the length n)
    (12345, lambda n: 12345),
    (0.5, lambda n: 22050),
    (1.0 / 3.0, lambda n: 14700),  # floor(44100 / 3)
    (-5, lambda n: 0),
    (-1e300, lambda n: 0),
    (10**30, lambda n: n),
    (math.inf, lambda n: n),
    (np.int64(777), lambda n: 777),
    (np.float32(0.25), lambda n: 11025),
]


@pytest.mark.parametrize("where,start", SEEK_CASES, ids=lambda c: repr(c) if not callable(c) else "")
def test_seek_continues_as_an_uninterrupted_render(where, start):
    path = FIXTURES / "ym6_effects.ym"
    with tarnwhistle.open(path, repeat=1, fade=0.5) as tune:
        whole = tune.render()
    with tarnwhistle.open(path, repeat=1, fade=0.5) as tune:
        tune.render(3000)
        tune.seek(where)
        frame = start(len(whole))
        assert tune.position == frame
        np.testing.assert_array_equal(tune.render(), whole[frame:])


def test_endless_tune():
    with tarnwhistle.open(FIXTURES / "ym3b_loop.ym", repeat=-1) as tune:
        assert tune.length is None and tune.duration == math.inf and tune.info.length is None
        with pytest.raises(ValueError, match="forever"):
            tune.render()
        assert len(tune.render(100000)) == 100000
        blocks = list(itertools.islice(tune.blocks(1000), 5))
        assert [len(b) for b in blocks] == [1000] * 5
        with pytest.raises(ValueError):  # 2^62 frames cannot be had as one array
            tune.render(2**62)


FAR_SEEKS = """
import sys, tarnwhistle
with tarnwhistle.open(sys.argv[1], repeat=-1) as tune:
    for where in (10**15, 2**63 - 1, 2**70):
        tune.seek(where)
        assert tune.position == min(where, 2**63 - 1), (where, tune.position)
        assert len(tune.render(500)) == 500
"""


def test_far_seeks_on_an_endless_tune():
    # Seeks fold the target into the loop instead of playing up to it: each takes
    # milliseconds. Run apart, so a seek that plays its way there fails here instead of
    # stalling the whole run.
    result = subprocess.run([sys.executable, "-c", FAR_SEEKS, str(FIXTURES / "ym3b_loop.ym")],
                            capture_output=True, text=True, timeout=30)
    assert result.returncode == 0, result.stderr


def test_info_texts_and_frames_match_ymtool():
    path = FIXTURES / "ym6_effects.lzh"
    with tarnwhistle.open(path, rate=48000, channels=2) as tune:
        info = tune.info
        frames = tune.frames
    assert (info.song_type, info.frame_count, info.loop_frame, info.frame_rate) == (4, 64, 8, 50)
    assert info.packed and info.method == "-lh5-" and info.archive_level is not None
    assert (info.sample_rate, info.channels) == (48000, 2)
    assert info.length == info.pass_frames and info.duration == info.length / 48000
    for text in (info.title, info.author, info.comment, info.format, info.member):
        assert isinstance(text, str)
    # The view outlives the closed tune and equals `ymtool dump`, byte for byte.
    dump = [line.split(": ")[1].split() for line in ymtool("dump", path).stdout.splitlines()]
    assert frames.dtype == np.uint8 and frames.shape == (64, 16) and not frames.flags.writeable
    np.testing.assert_array_equal(frames, np.array([[int(b, 16) for b in row] for row in dump]))
    with pytest.raises(ValueError):
        frames[0, 0] = 1


def test_frames_view_keeps_the_tune_alive_and_is_not_a_copy():
    tune = tarnwhistle.open(FIXTURES / "ym6_effects.ym")
    a = tune.frames
    b = tune.frames
    assert np.shares_memory(a, b)
    expected = a.copy()
    del tune  # the views alone keep the library's memory
    np.testing.assert_array_equal(a, expected)


def test_voices_after_a_render():
    with tarnwhistle.open(FIXTURES / "ym6_effects.ym") as tune:
        tune.render(44100 // 50 * 3)
        voices = tune.voices()
        assert len(voices) == 3
        assert all(0 <= v.volume <= 15 and 0 <= v.tone_period < 4096 for v in voices)
        assert all(isinstance(v.tone_on, bool) for v in voices)
    with tarnwhistle.open(FIXTURES / "mix1_signed.ym") as tune:
        assert tune.voices() == [] and tune.frames is None and tune.length == 0


def test_sources_bytes_buffers_and_paths(tmp_path):
    path = FIXTURES / "ym6_effects.lzh"
    data = path.read_bytes()
    with tarnwhistle.open(path) as tune:
        expected = tune.render()
    odd_name = tmp_path / "Fünf Tänze ♪ 音楽 \udcff.lzh"  # not UTF-8 on disk: \xff
    odd_name.write_bytes(data)
    for source in (str(path), data, bytearray(data), memoryview(data),
                   np.frombuffer(data, np.uint8), odd_name):
        with tarnwhistle.open(source) as tune:
            np.testing.assert_array_equal(tune.render(), expected)


def test_unpack():
    assert tarnwhistle.unpack((FIXTURES / "ym6_effects.lzh").read_bytes()) == \
        (FIXTURES / "ym6_effects.ym").read_bytes()
    for bad in (b"", b"not an archive", (FIXTURES / "bad_crc.lzh").read_bytes()):
        with pytest.raises(tarnwhistle.Refused):
            tarnwhistle.unpack(bad)
    with pytest.raises(TypeError):
        tarnwhistle.unpack("ym6_effects.lzh")


def test_version():
    assert tarnwhistle.__version__.split(".")[:2] >= ["1", "1"]
    assert tarnwhistle.__version__ in ymtool("--version").stdout


MEMBERS = [  # (archive, member, its name, tunes in the archive)
    ("archives/several.lzh", 0, "tune.ym", 2),
    ("archives/several.lzh", 1, "other.ym", 2),
    ("archives/text_then_tunes.lzh", 0, "first.ym", 2),  # the text member is skipped
    ("archives/text_then_tunes.lzh", 1, "second.ym", 2),
    ("ym6_effects.lzh", 0, "tune.ym", 1),
]


@pytest.mark.parametrize("archive,member,name,count", MEMBERS)
def test_archive_members(archive, member, name, count, tmp_path):
    with tarnwhistle.open(FIXTURES / archive, member=member) as tune:
        assert (tune.info.member, tune.info.member_count) == (name, count)
        np.testing.assert_array_equal(
            tune.render(), ymtool_render(FIXTURES / archive, tmp_path, member=member))
    with pytest.raises(ValueError, match="member"):
        tarnwhistle.open(FIXTURES / archive, member=count)
