#!/usr/bin/env python3
"""Renders every tune of a folder tree to 16-bit FLAC with the soundfile package.

    python3 render_folder_flac.py TUNES/ FLAC/ [--rate 48000] [--stereo acb] [--exact]
                                  [--no-dc-filter] [--loops 2] [--fade 10] [-j 2]

TUNES is walked recursively; each FILE (plain or packed) becomes FLAC/<folder>/<stem>.flac,
its folder mirrored (<name>.flac where two files of a folder share a stem), and each tune
of an archive holding several becomes <stem>-<n>.flac. Files that are refused (not a tune,
a damaged one, a MIX1 tune with no chip data) are reported in one line each and leave no
output. Outputs are tagged with the tune's title, author and comment. The settings mean
what ymtool render's options of the same names mean, so each output equals `ymtool render
FILE --member N -o OUT.flac` with the same options. Tunes render in parallel threads:
tarnwhistle releases the GIL while it renders. Exit status 1 when a file was refused or
failed.
"""

import argparse
import os
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import soundfile

import tarnwhistle

LAYOUTS = ("abc", "acb", "bac", "bca", "cab", "cba")


def settings_from(args) -> dict:
    """tarnwhistle.open's settings for ymtool-style options (DC filter on by default)."""
    return {"rate": args.rate, "channels": 2 if args.stereo else 1,
            "layout": (args.stereo or "abc").upper(), "separation": args.separation,
            "quality": "exact" if args.exact else "hifi", "dc_filter": not args.no_dc_filter,
            "repeat": args.loops - 1, "fade": args.fade}


def output_names(root: Path, sources) -> dict:
    """FOLDER/<stem> for each source (FOLDER its folder relative to `root`); FOLDER/<name>
    (a.ym, a.lzh) where two of one folder share a stem, so no output overwrites another."""
    stems = [(s.parent, s.stem) for s in sources]
    return {s: s.parent.relative_to(root) / (s.stem if stems.count((s.parent, s.stem)) == 1
                                              else s.name) for s in sources}


def tune_count(source: Path, settings: dict) -> int:
    """How many tunes `source` holds (1 for a bare tune); raises Refused when none."""
    with tarnwhistle.open(source, **settings) as tune:
        return max(1, tune.info.member_count)


def one_line(error: BaseException) -> str:
    """An error as one printable line: the loader's message for a refusal."""
    text = error.message if isinstance(error, tarnwhistle.Refused) else f"{type(error).__name__}: {error}"
    return " ".join(text.split())


def render_one(source: Path, member: int, target: Path, settings: dict) -> Path:
    """Renders tune `member` of `source` to `target`, written under a temporary name first."""
    partial = target.with_name(target.name + ".part")
    target.parent.mkdir(parents=True, exist_ok=True)
    try:
        with tarnwhistle.open(source, **settings, member=member) as tune:
            samples = tune.render()
            with soundfile.SoundFile(partial, "w", samplerate=tune.sample_rate,
                                     channels=tune.channels, format="FLAC", subtype="PCM_16") as out:
                for tag, text in (("title", tune.title), ("artist", tune.author),
                                  ("comment", tune.comment)):
                    if text:  # libsndfile refuses an empty tag
                        setattr(out, tag, text)
                out.write(samples)
    except BaseException:
        partial.unlink(missing_ok=True)  # no half-written file left behind
        raise
    os.replace(partial, target)
    return target


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("tunes", type=Path, help="folder of tunes")
    p.add_argument("out", type=Path, help="folder for the FLAC files (created when missing)")
    p.add_argument("--rate", type=int, default=44100, help="output rate in Hz (44100)")
    p.add_argument("--stereo", choices=LAYOUTS, help="stereo with this layout (mono)")
    p.add_argument("--separation", type=int, default=100, help="stereo width 0..100 (100)")
    p.add_argument("--exact", action="store_true", help="the engine's exact model (hi-fi)")
    p.add_argument("--no-dc-filter", action="store_true", help="keep the DC offset")
    p.add_argument("--loops", type=int, default=1, help="passes through the tune (1)")
    p.add_argument("--fade", type=float, default=0.0, help="seconds of fade-out (0)")
    p.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1,
                   help="tunes rendered at once (the number of cores)")
    return p


def main() -> int:
    args = parser().parse_args()
    settings = settings_from(args)
    sources = sorted(p for p in args.tunes.rglob("*") if p.is_file())
    args.out.mkdir(parents=True, exist_ok=True)
    names = output_names(args.tunes, sources)
    failed = 0
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        jobs = {}  # future -> (source, member)
        for source in sources:
            try:
                count = tune_count(source, settings)
            except Exception as e:  # Refused (not a tune), OSError: reported, the walk goes on
                print(f"render_folder_flac: {source}: {one_line(e)}", file=sys.stderr)
                failed += 1
                continue
            for member in range(count):
                name = names[source].name + (f"-{member + 1}" if count > 1 else "") + ".flac"
                target = args.out / names[source].parent / name
                jobs[pool.submit(render_one, source, member, target, settings)] = (source, member, count)
        for job, (source, member, count) in jobs.items():
            where = f"{source} (tune {member + 1})" if count > 1 else str(source)
            try:
                print(f"{where} -> {job.result()}")
            except Exception as e:  # Refused (MIX1), OSError, an encoder error: the batch goes on
                print(f"render_folder_flac: {where}: {one_line(e)}", file=sys.stderr)
                failed += 1
    if failed:
        print(f"render_folder_flac: {failed} refused or failed", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
