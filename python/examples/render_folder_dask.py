#!/usr/bin/env python3
"""Renders every tune of a folder to 16-bit FLAC on dask.distributed workers.

    python3 render_folder_dask.py TUNES/ FLAC/ [--workers 2]          (a LocalCluster)
    python3 render_folder_dask.py TUNES/ FLAC/ --scheduler tcp://host:8786

The client reads each file and sends its bytes to a worker; the worker opens the tune from
them, renders it and encodes FLAC in memory; the client writes FLAC/<stem>.flac
(<name>.flac where two files share a stem). So the
workers need tarnwhistle and soundfile installed but no shared file system. The settings
mean what ymtool render's options of the same names mean: the files equal `ymtool render
FILE -o OUT.flac` with the same options. Exit status 1 when a file was refused or failed.
"""

import argparse
import io
import os
import sys
from pathlib import Path

from dask.distributed import Client, LocalCluster, as_completed

LAYOUTS = ("abc", "acb", "bac", "bca", "cab", "cba")


def render_flac(data: bytes, settings: dict) -> bytes:
    """On a worker: the tune in `data` rendered to a FLAC file's bytes."""
    import soundfile
    import tarnwhistle

    with tarnwhistle.open(data, **settings) as tune:
        samples = tune.render()
        out = io.BytesIO()
        with soundfile.SoundFile(out, "w", samplerate=tune.sample_rate, channels=tune.channels,
                                 format="FLAC", subtype="PCM_16") as flac:
            for tag, text in (("title", tune.title), ("artist", tune.author),
                              ("comment", tune.comment)):
                if text:  # libsndfile refuses an empty tag
                    setattr(flac, tag, text)
            flac.write(samples)
        return out.getvalue()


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


def output_names(sources) -> dict:
    """<stem>.flac for each source; <name>.flac (a.ym.flac, a.lzh.flac) where two share a
    stem, so no output overwrites another."""
    stems = [s.stem for s in sources]
    return {s: (s.stem if stems.count(s.stem) == 1 else s.name) + ".flac" for s in sources}


def write(target: Path, flac: bytes) -> None:
    partial = target.with_name(target.name + ".part")
    partial.write_bytes(flac)
    os.replace(partial, target)


def run(client: Client, args) -> int:
    settings = settings_from(args)
    sources = sorted(p for p in args.tunes.iterdir() if p.is_file())
    args.out.mkdir(parents=True, exist_ok=True)
    names = output_names(sources)
    futures = {client.submit(render_flac, s.read_bytes(), settings, pure=False): s
               for s in sources}
    failed = 0
    for future in as_completed(futures):
        source = futures[future]
        try:
            target = args.out / names[source]
            write(target, future.result())
            print(f"{source.name} -> {target}")
        except Exception as e:  # the worker's exception, sent back: Refused, ValueError...
            print(f"render_folder_dask: {source}: {getattr(e, 'message', e)}", file=sys.stderr)
            failed += 1
    if failed:
        print(f"render_folder_dask: {failed} of {len(sources)} files failed", file=sys.stderr)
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
