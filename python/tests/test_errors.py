"""Refused files, unreadable paths, bad settings and bad arguments raise, with messages
that say what is wrong; nothing half-opens."""

import math
import pickle

import pytest

import tarnwhistle
from conftest import FIXTURES, ymtool

REFUSED_FILES = ["unknown.ym", "bad_check.ym", "ym4.ym", "truncated_ym6.ym", "zero_rate.ym",
                 "no_voices.ym", "bad_crc.lzh", "fuzz_huge_unpacked.lzh"]


@pytest.mark.parametrize("name", REFUSED_FILES)
def test_refused_file_gives_the_loaders_message(name):
    path = FIXTURES / name
    # ymtool prints "ymtool: FILE: MESSAGE" for the same refusal.
    result = ymtool("info", path, check=False)
    assert result.returncode == 1
    message = result.stderr.strip().rsplit(": ", 1)[1]
    with pytest.raises(tarnwhistle.Refused) as caught:
        tarnwhistle.open(path)
    assert caught.value.message == message and caught.value.path == str(path)
    assert str(caught.value) == f"{path}: {message}"
    with pytest.raises(tarnwhistle.Refused) as caught:
        tarnwhistle.open(path.read_bytes())
    assert caught.value.message == message and caught.value.path is None


@pytest.mark.parametrize("data", [b"", b"\0", b"YM6!", b"\xff" * 100000], ids=len)
def test_refused_bytes(data):
    with pytest.raises(tarnwhistle.Refused) as caught:
        tarnwhistle.open(data)
    assert caught.value.message


def test_refused_survives_pickling():  # dask and multiprocessing send exceptions back
    error = pickle.loads(pickle.dumps(tarnwhistle.Refused("Unknow YM format !", "a.ym")))
    assert (error.message, error.path, str(error)) == ("Unknow YM format !", "a.ym",
                                                       "a.ym: Unknow YM format !")


def test_unreadable_paths(tmp_path):
    with pytest.raises(FileNotFoundError) as caught:
        tarnwhistle.open(tmp_path / "missing.ym")
    assert caught.value.filename == str(tmp_path / "missing.ym")
    with pytest.raises(IsADirectoryError):
        tarnwhistle.open(tmp_path)
    with pytest.raises(ValueError, match="NUL"):
        tarnwhistle.open(str(tmp_path) + "/a\0b.ym")


BAD_SETTINGS = [  # (setting, value, words of the message)
    ("rate", 7999, "sample_rate"),
    ("rate", 192001, "sample_rate"),
    ("rate", 2**31, "rate"),
    ("rate", -(2**70), "rate"),
    ("channels", 0, "channels"),
    ("channels", 3, "channels"),
    ("layout", "XYZ", "layout"),
    ("layout", "", "layout"),
    ("separation", 101, "separation"),
    ("separation", -1, "separation"),
    ("quality", "best", "quality"),
    ("dc_filter", 2, "dc_filter"),
    ("repeat", -2, "repeat"),
    ("repeat", 2**63, "repeat"),
    ("fade", -0.001, "fade"),
    ("fade", 3600.5, "fade"),
    ("fade", math.nan, "fade"),
    ("fade", math.inf, "fade"),
    ("fade", 10**400, "fade"),
    ("gain_db", 24.01, "gain"),
    ("gain_db", -math.inf, "gain"),
    ("gain_db", math.nan, "gain"),
    ("member", -1, "member"),
]


@pytest.mark.parametrize("setting,value,words", BAD_SETTINGS, ids=lambda v: repr(v)[:20])
def test_bad_setting_raises_value_error(setting, value, words):
    with pytest.raises(ValueError, match=words) as caught:
        tarnwhistle.open(FIXTURES / "ym6_effects.ym", **{setting: value})
    assert not isinstance(caught.value, tarnwhistle.Refused)


WRONG_TYPES = [("rate", "44100"), ("rate", 44100.0), ("channels", True), ("layout", 0),
               ("quality", 1), ("fade", "1"), ("gain_db", None), ("dc_filter", "no")]


@pytest.mark.parametrize("setting,value", WRONG_TYPES, ids=repr)
def test_wrong_type_raises_type_error(setting, value):
    with pytest.raises((TypeError, ValueError)):
        tarnwhistle.open(FIXTURES / "ym6_effects.ym", **{setting: value})


@pytest.mark.parametrize("source", [None, 42, 3.5, ["a.ym"]], ids=repr)
def test_wrong_source_type(source):
    with pytest.raises(TypeError, match="path or bytes"):
        tarnwhistle.open(source)


def test_bad_render_arguments_and_closed_tunes():
    tune = tarnwhistle.open(FIXTURES / "ym6_effects.ym")
    for call, error in [(lambda: tune.render(-1), ValueError),
                        (lambda: tune.render(2**64), ValueError),
                        (lambda: tune.render(1.5), TypeError),
                        (lambda: tune.render(10, dtype="float64"), ValueError),
                        (lambda: tune.render(10, dtype="int32"), ValueError),
                        (lambda: tune.blocks(0), ValueError),
                        (lambda: tune.blocks(10, dtype="float64"), ValueError),
                        (lambda: tune.seek(math.nan), ValueError),
                        (lambda: tune.seek(True), TypeError),
                        (lambda: tune.seek("1.0"), TypeError),
                        (lambda: tune.text(1), TypeError)]:
        with pytest.raises(error):
            call()
    assert tune.position == 0  # none of them moved the tune
    assert tune.text("no such key") == ""
    tune.close()
    tune.close()  # twice is harmless
    assert tune.closed and "closed" in repr(tune)
    for call in (tune.render, lambda: tune.seek(0), lambda: tune.position, lambda: tune.title,
                 lambda: tune.frames, tune.voices):
        with pytest.raises(ValueError, match="closed"):
            call()


@pytest.mark.parametrize("name", ["mix1_signed.ym", "mix1_unsigned.ym"])
def test_mix1_renders_refused_like_ymtool(name):
    path = FIXTURES / name
    result = ymtool("render", path, "-o", "-", "--format", "raw", check=False)
    assert result.returncode == 1 and "no chip data to play" in result.stderr
    with tarnwhistle.open(path) as tune:  # its info and texts stay readable, as ymtool info's
        assert tune.info.song_type == 64
        for render in (lambda: tune.render(), lambda: tune.render(100, "float32"),
                       lambda: tune.blocks(10)):
            with pytest.raises(tarnwhistle.Refused) as caught:
                render()
            assert "no chip data to play" in caught.value.message
            assert caught.value.path == str(path)
