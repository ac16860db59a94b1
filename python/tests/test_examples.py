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
    """A tree of tunes: one named in other scripts, one packed, one tracker, two sharing a
    stem, an archive of two tunes and one in a sub-folder; and three files refused (not a
    tune, a MIX1 tune, a text)."""
    tunes = tmp_path / "tunes"
    (tunes / "deeper" / "still").mkdir(parents=True)
    shutil.copy(TUNE_106, tunes / "106-tune.ym")
    shutil.copy(FIXTURES / "ym6_effects.lzh", tunes / "Fünf Tänze ♪ 音楽.lzh")
    shutil.copy(FIXTURES / "ymt1.ym", tunes / "ymt1.ym")
    shutil.copy(FIXTURES / "ym2_small.ym", tunes / "ym2.ym")
    shutil.copy(FIXTURES / "ym2_small.lzh", tunes / "ym2.lzh")
    shutil.copy(FIXTURES / "archives" / "several.lzh", tunes / "deeper" / "several.lzh")
    shutil.copy(FIXTURES / "ym5_4bit.ym", tunes / "deeper" / "still" / "five.ym")
    shutil.copy(FIXTURES / "unknown.ym", tunes / "unknown.ym")
    shutil.copy(FIXTURES / "mix1_signed.ym", tunes / "deeper" / "mix.ym")
    (tunes / "deeper" / "notes.txt").write_text("not a tune")
    return tunes


# The outputs each example must write: (source, member, output), and the refused sources.
EXPECTED = [("106-tune.ym", 0, "106-tune.flac"),
            ("Fünf Tänze ♪ 音楽.lzh", 0, "Fünf Tänze ♪ 音楽.flac"),
            ("ymt1.ym", 0, "ymt1.flac"),
            ("ym2.ym", 0, "ym2.ym.flac"),
            ("ym2.lzh", 0, "ym2.lzh.flac"),
            ("deeper/several.lzh", 0, "deeper/several-1.flac"),
            ("deeper/several.lzh", 1, "deeper/several-2.flac"),
            ("deeper/still/five.ym", 0, "deeper/still/five.flac")]
REFUSED = {"unknown.ym": "Unknow YM format !", "deeper/mix.ym": "no chip data to play",
           "deeper/notes.txt": ""}


def check_against_ymtool(tunes, out, tmp_path, options, stderr):
    expected_dir = tmp_path / "ymtool"
    expected_dir.mkdir()
    for n, (source, member, name) in enumerate(EXPECTED):
        expected = expected_dir / f"{n}.flac"
        ymtool("render", tunes / source, "--member", member + 1, "-o", expected, "-q", *options)
        want, want_rate = soundfile.read(expected, dtype="int16")
        got, got_rate = soundfile.read(out / name, dtype="int16")
        assert got_rate == want_rate and got.shape == want.shape and len(got) > 0, name
        np.testing.assert_array_equal(got, want)
    written = sorted(str(p.relative_to(out)) for p in out.rglob("*") if p.is_file())
    assert written == sorted(name for _, _, name in EXPECTED)  # no .part, nothing refused
    # Each refusal in one line of its own, naming the file; no bytes of it.
    lines = stderr.splitlines()
    for source, text in REFUSED.items():
        mine = [line for line in lines if f"{tunes / source}:" in line]
        assert len(mine) == 1 and text in mine[0], (source, lines)
    assert all(line.isprintable() and len(line) < 400 for line in lines), lines
    assert lines[-1].endswith(f"{len(REFUSED)} refused or failed"), lines


def run_example(name, *args):
    return subprocess.run([sys.executable, str(EXAMPLES / name), *map(str, args)],
                          capture_output=True, text=True, timeout=300)


def test_render_folder_flac(folder, tmp_path):
    options = ["--stereo", "acb", "--rate", "48000", "--no-dc-filter"]
    result = run_example("render_folder_flac.py", folder, tmp_path / "flac", "-j", "2", *options)
    assert result.returncode == 1, result.stderr
    check_against_ymtool(folder, tmp_path / "flac", tmp_path, options, result.stderr)
    title = soundfile.SoundFile(tmp_path / "flac" / "106-tune.flac").title
    assert title == "Count-down"


def test_render_folder_dask_on_a_two_worker_local_cluster(folder, tmp_path):
    result = run_example("render_folder_dask.py", folder, tmp_path / "flac", "--workers", "2")
    assert result.returncode == 1, result.stderr
    stderr = "\n".join(line for line in result.stderr.splitlines()
                       if line.startswith("render_folder_dask:"))  # dask's own log lines apart
    check_against_ymtool(folder, tmp_path / "flac", tmp_path, [], stderr)  # ymtool's defaults
