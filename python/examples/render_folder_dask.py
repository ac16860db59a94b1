#!/usr/bin/env python3
"""Renders every tune of a folder tree to 16-bit FLAC on dask.distributed workers.

    python3 render_folder_dask.py TUNES/ FLAC/ [--workers 2]          (a LocalCluster)
    python3 render_folder_dask.py TUNES/ FLAC/ --scheduler tcp://host:8786

TUNES is walked recursively. The client reads each file and sends its bytes to a worker;
the worker opens every tune in them, renders each and encodes FLAC in memory; the client
writes FLAC/<folder>/<stem>.flac, its folder mirrored (<name>.flac where two files of a
folder share a stem; <stem>-<n>.flac for each tune of an archive holding several). So the
workers need tarnwhistle and soundfile installed but no shared file system. Refused files
and tunes (not a tune, a damaged one, a MIX1 tune) are reported in one line each, never
with their bytes, and leave no output. The settings mean what ymtool render's options of
the same names mean: each file equals `ymtool render FILE --member N -o OUT.flac` with the
same options. Exit status 1 when a file was refused or failed.
"""

import argparse
import io
import os
import sys
from pathlib import Path

from dask.distributed import Client, LocalCluster, as_completed

LAYOUTS = ("abc", "acb", "bac", "bca", "cab", "cba")


def render_flac(data: bytes, settings: dict) -> list:
    """On a worker: each tune in `data` rendered to a FLAC file's bytes, as a list of
    (FLAC bytes, None) or (None, why) pairs, one per tune; raises for data with no tune."""
    import soundfile
    import tarnwhistle

    with tarnwhistle.open(data, **settings) as first:
        count = max(1, first.info.member_count)
    results = []
    for member in range(count):
        try:
            with tarnwhistle.open(data, **settings, member=member) as tune:
                samples = tune.render()
                out = io.BytesIO()
                with soundfile.SoundFile(out, "w", samplerate=tune.sample_rate,
                                         channels=tune.channels, format="FLAC",
                                         subtype="PCM_16") as flac:
                    for tag, text in (("title", tune.title), ("artist", tune.author),
                                      ("comment", tune.comment)):
                        if text:  # libsndfile refuses an empty tag
                            setattr(flac, tag, text)
                    flac.write(samples)
                results.append((out.getvalue(), None))
        except tarnwhistle.Refused as e:  # a MIX1 tune, a damaged member
            results.append((None, e.message))
    return results


def one_line(error: BaseException) -> str:
    """An error as one printable line: the loader's message for a refusal, else the
    exception's type and text (cut short; the bytes a task was given never appear)."""
    message = getattr(error, "message", None)
    text = message if isinstance(message, str) else f"{type(error).__name__}: {error}"
    text = " ".join(text.split())
    return text if len(text) <= 200 else text[:200] + "..."


def settings_from(args) -> dict:
    """tarnwhistle.open's settings for ymtool-style options (DC filter on by default)."""
    return {"rate": args.rate, "channels": 2 if args.stereo else 1,
            "layout": (args.stereo or "abc").upper(), "separation": args.separation,
            "quality": "exact" if args.exact else "hifi", "dc_filter": not args.no_dc_filter,
            "repeat": args.loops - 1, "fade": args.fade}


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("tunes", type=Path, help="folder of tunes")
    p.add_argument("out", type=Path, help="folder for the FLAC files (created when missing)")
    p.add_argument("--scheduler", help="a running cluster's scheduler address (a LocalCluster)")
    p.add_argument("--workers", type=int, default=2, help="LocalCluster worker processes (2)")
    p.add_argument("--rate", type=int, default=44100, help="output rate in Hz (44100)")
    p.add_argument("--stereo", choices=LAYOUTS, help="stereo with this layout (mono)")
    p.add_argument("--separation", type=int, default=100, help="stereo width 0..100 (100)")
    p.add_argument("--exact", action="store_true", help="the engine's exact model (hi-fi)")
    p.add_argument("--no-dc-filter", action="store_true", help="keep the DC offset")
    p.add_argument("--loops", type=int, default=1, help="passes through the tune (1)")
    p.add_argument("--fade", type=float, default=0.0, help="seconds of fade-out (0)")
    return p


def output_names(root: Path, sources) -> dict:
    """FOLDER/<stem> for each source (FOLDER its folder relative to `root`); FOLDER/<name>
    (a.ym, a.lzh) where two of one folder share a stem, so no output overwrites another."""
    stems = [(s.parent, s.stem) for s in sources]
    return {s: s.parent.relative_to(root) / (s.stem if stems.count((s.parent, s.stem)) == 1
                                              else s.name) for s in sources}


def write(target: Path, flac: bytes) -> None:
    target.parent.mkdir(parents=True, exist_ok=True)
    partial = target.with_name(target.name + ".part")
    partial.write_bytes(flac)
    os.replace(partial, target)


def run(client: Client, args) -> int:
    settings = settings_from(args)
    sources = sorted(p for p in args.tunes.rglob("*") if p.is_file())
    args.out.mkdir(parents=True, exist_ok=True)
    names = output_names(args.tunes, sources)
    futures = {client.submit(render_flac, s.read_bytes(), settings, pure=False): s
               for s in sources}
    failed = 0
    for future in as_completed(futures):
        source = futures[future]
        try:
            results = future.result()
        except Exception as e:  # the worker's exception, sent back: Refused, ValueError...
            print(f"render_folder_dask: {source}: {one_line(e)}", file=sys.stderr)
            failed += 1
            continue
        for member, (flac, why) in enumerate(results):
            several = len(results) > 1
            where = f"{source} (tune {member + 1})" if several else str(source)
            if flac is None:
                print(f"render_folder_dask: {where}: {' '.join(why.split())}", file=sys.stderr)
                failed += 1
                continue
            name = names[source].name + (f"-{member + 1}" if several else "") + ".flac"
            target = args.out / names[source].parent / name
            try:
                write(target, flac)
                print(f"{where} -> {target}")
            except OSError as e:
                print(f"render_folder_dask: {target}: {one_line(e)}", file=sys.stderr)
                failed += 1
    if failed:
        print(f"render_folder_dask: {failed} refused or failed", file=sys.stderr)
    return 1 if failed else 0


def main() -> int:
    args = parser().parse_args()
    if args.scheduler:
        with Client(args.scheduler) as client:
            return run(client, args)
    with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        return run(client, args)


if __name__ == "__main__":
    sys.exit(main())
