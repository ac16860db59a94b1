"""The examples as programs: a folder rendered to FLAC in threads, and spread over a
two-worker dask.distributed LocalCluster; their files equal ymtool render's."""

import shutil
import subprocess
import sys

import numpy as np
import pytest
import soundfile

from conftest import EXAMPLES, FIXTURES, TUNE_106, ymtool


@pytest.fixture
def folder(tmp_path):
    """Tunes (one named in other scripts, one packed, one tracker, two sharing a stem) and a
    refused file."""
    tunes = tmp_path / "tunes"
    tunes.mkdir()
    shutil.copy(TUNE_106, tunes / "106-tune.ym")
    shutil.copy(FIXTURES / "ym6_effects.lzh", tunes / "Fünf Tänze ♪ 音楽.lzh")
    shutil.copy(FIXTURES / "ymt1.ym", tunes / "ymt1.ym")
    shutil.copy(FIXTURES / "ym2_small.ym", tunes / "ym2.ym")
    shutil.copy(FIXTURES / "ym2_small.lzh", tunes / "ym2.lzh")
    shutil.copy(FIXTURES / "unknown.ym", tunes / "unknown.ym")
    return tunes


def check_against_ymtool(tunes, out, tmp_path, options):
    expected_dir = tmp_path / "ymtool"
    expected_dir.mkdir()
    for source in sorted(tunes.iterdir()):
        if source.name == "unknown.ym":
            assert not (out / "unknown.flac").exists()
            continue
        name = (source.name if source.stem == "ym2" else source.stem) + ".flac"
        expected = expected_dir / name
        ymtool("render", source, "-o", expected, "-q", *options)
        want, want_rate = soundfile.read(expected, dtype="int16")
        got, got_rate = soundfile.read(out / name, dtype="int16")
        assert got_rate == want_rate and got.shape == want.shape and len(got) > 0
        np.testing.assert_array_equal(got, want)
    assert not list(out.glob("*.part")) and not (out / "ym2.flac").exists()


def run_example(name, *args):
    return subprocess.run([sys.executable, str(EXAMPLES / name), *map(str, args)],
                          capture_output=True, text=True, timeout=300)


def test_render_folder_flac(folder, tmp_path):
    options = ["--stereo", "acb", "--rate", "48000", "--no-dc-filter"]
    result = run_example("render_folder_flac.py", folder, tmp_path / "flac", "-j", "2", *options)
    assert result.returncode == 1, result.stderr
    assert "unknown.ym: Unknow YM format !" in result.stderr
    assert "1 of 6 files failed" in result.stderr
    check_against_ymtool(folder, tmp_path / "flac", tmp_path, options)
    title = soundfile.SoundFile(tmp_path / "flac" / "106-tune.flac").title
    assert title == "Count-down"


def test_render_folder_dask_on_a_two_worker_local_cluster(folder, tmp_path):
    result = run_example("render_folder_dask.py", folder, tmp_path / "flac", "--workers", "2")
    assert result.returncode == 1, result.stderr
    assert "unknown.ym: Unknow YM format !" in result.stderr
    check_against_ymtool(folder, tmp_path / "flac", tmp_path, [])  # ymtool's defaults
