"""Shared pieces of the Python package's tests: where the repository's fixtures and the
built ymtool are, and ymtool renders with the settings of a tarnwhistle.open call.

TARNWHISTLE_SOURCE_DIR (the repository; default: two folders up from here) and
TARNWHISTLE_YMTOOL (default: build/tools/ymtool/ymtool in the repository) locate them.
"""

import functools
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest
import soundfile

HERE = Path(__file__).resolve().parent
SOURCE = Path(os.environ.get("TARNWHISTLE_SOURCE_DIR", HERE.parent.parent))
FIXTURES = SOURCE / "tests" / "fixtures"
OWN_FIXTURES = HERE / "fixtures"
YMTOOL = Path(os.environ.get("TARNWHISTLE_YMTOOL", SOURCE / "build" / "tools" / "ymtool" / "ymtool"))
EXAMPLES = HERE.parent / "examples"
TUNE_106 = SOURCE / "assets" / "106-tune.ym"


def ymtool(*args, check=True):
    if not YMTOOL.is_file():
        pytest.fail(f"ymtool not found at {YMTOOL} (set TARNWHISTLE_YMTOOL)")
    return subprocess.run([str(YMTOOL), *map(str, args)], capture_output=True, text=True,
                          check=check)


@functools.lru_cache(maxsize=None)
def ymtool_help() -> str:
    return ymtool("render", "--help").stdout


def ymtool_options(rate=44100, channels=1, layout="ABC", separation=100, quality="hifi",
                   dc_filter=False, repeat=0, fade=0.0, member=0):
    """ymtool render's options for the settings of tarnwhistle.open (ymtool's own
    defaults are hi-fi with the DC filter on)."""
    opts = ["--rate", rate]
    if channels == 2:
        opts += ["--stereo", layout.lower(), "--separation", separation]
    if quality == "exact":
        if "--exact" not in ymtool_help():
            pytest.skip("this ymtool has no --exact")
        opts.append("--exact")
    if not dc_filter:
        opts.append("--no-dc-filter")
    if repeat:
        opts += ["--loops", repeat + 1]
    if fade:
        opts += ["--fade", fade]
    if member:
        opts += ["--member", member + 1]  # ymtool counts from 1
    return opts


def ymtool_render(path, tmp_path, fmt="wav", **settings) -> np.ndarray:
    """The samples `ymtool render` writes for `path` with the settings of
    tarnwhistle.open, shaped as Tune.render returns them."""
    out = tmp_path / f"ymtool.{fmt}"
    ymtool("render", path, "-o", out, "-q", *ymtool_options(**settings))
    data, _ = soundfile.read(out, dtype="int16", always_2d=False)
    return data


@pytest.fixture(scope="session")
def fixtures() -> Path:
    return FIXTURES
