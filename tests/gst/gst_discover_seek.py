"""gst-discoverer-1.0 and seeking, checked against the library itself (through ctypes).

- gst-discoverer-1.0 -v reports the duration the library gives (tw_length frames at the
  decoder's rate, to the nanosecond the decoder rounds a frame to: ceil(frames * 1e9 / rate))
  and the tags: the format as container format; title, artist and comment only where the
  file carries its own texts (not for YM2!/YM3!/YM3b).
- The looping output mode, F32LE output (the float samples, unclamped), archive members.
- A flushing, accurate seek through filesrc ! decodebin ! appsink lands on the sample the
  library's own seek lands on: the buffers after it equal tw_seek + tw_render with the same
  settings, and the first of them is stamped with that frame's time.

Run with Debian's /usr/bin/python3 (python3-gst-1.0). Environment from CTest: GST_PLUGIN_DIR,
TW_LIBRARY, FIXTURE_DIR, SOURCE_DIR. Exit 0 when all holds, 77 when GStreamer's Python
bindings are missing, else 1.
"""
import ctypes
import os
import re
import subprocess
import sys
import tempfile

try:
    import gi
    gi.require_version("Gst", "1.0")
    from gi.repository import Gst
except (ImportError, ValueError):
    print("SKIP: GStreamer's Python bindings (python3-gst-1.0) are not installed")
    sys.exit(77)

SOURCE = os.environ["SOURCE_DIR"]
FIXTURES = os.environ["FIXTURE_DIR"]
SECOND = 1_000_000_000


class Settings(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_size_t), ("sample_rate", ctypes.c_int),
                ("channels", ctypes.c_int), ("layout", ctypes.c_int),
                ("separation", ctypes.c_int), ("dc_filter", ctypes.c_int),
                ("repeat", ctypes.c_int), ("fade_seconds", ctypes.c_double),
                ("quality", ctypes.c_int), ("gain_db", ctypes.c_double),
                ("member", ctypes.c_int), ("mute", ctypes.c_int),
                ("start_frame", ctypes.c_int64), ("end_frame", ctypes.c_int64)]


class Info(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_size_t)] + [
        (name, ctypes.c_int) for name in ("song_type", "frame_count", "frame_rate", "loop_frame")
    ] + [("master_clock", ctypes.c_uint), ("attributes", ctypes.c_uint)] + [
        (name, ctypes.c_int) for name in ("drum_count", "voice_count", "tracker_freq_shift",
                                          "packed", "file_size")
    ] + [("pass_frames", ctypes.c_int64), ("loop_frames", ctypes.c_int64),
         ("archive_level", ctypes.c_int), ("member_count", ctypes.c_int),
         ("texts_from_file", ctypes.c_int), ("reserved0", ctypes.c_int)]


lib = ctypes.CDLL(os.environ["TW_LIBRARY"])
lib.tw_open_file.restype = ctypes.c_void_p
lib.tw_open_file.argtypes = [ctypes.c_char_p, ctypes.POINTER(Settings),
                             ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_char_p)]
lib.tw_close.argtypes = [ctypes.c_void_p]
lib.tw_length.restype = ctypes.c_int64
lib.tw_length.argtypes = [ctypes.c_void_p]
lib.tw_seek.argtypes = [ctypes.c_void_p, ctypes.c_int64]
lib.tw_render.restype = ctypes.c_size_t
lib.tw_render.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
lib.tw_render_float.restype = ctypes.c_size_t
lib.tw_render_float.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
lib.tw_get_text.restype = ctypes.c_char_p
lib.tw_get_text.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
lib.tw_get_info.argtypes = [ctypes.c_void_p, ctypes.POINTER(Info)]


class Tune:
    """A tune opened by the library with the decoder's defaults changed by `changes`."""

    def __init__(self, path, **changes):
        settings = Settings()
        lib.tw_default_settings(ctypes.byref(settings))
        settings.dc_filter = 1  # the decoder's default, as ymtool's
        for name, value in changes.items():
            setattr(settings, name, value)
        self.settings = settings
        self.handle = lib.tw_open_file(path.encode(), ctypes.byref(settings), None, None)
        if not self.handle:
            raise RuntimeError(f"the library refused {path}")

    def close(self):
        lib.tw_close(self.handle)

    def length(self):
        return lib.tw_length(self.handle)

    def text(self, key):
        return lib.tw_get_text(self.handle, key.encode()).decode()

    def info(self):
        info = Info()
        info.struct_size = ctypes.sizeof(Info)
        lib.tw_get_info(self.handle, ctypes.byref(info))
        return info

    def render_from(self, frame, frames, floats=False):
        lib.tw_seek(self.handle, frame)
        kind, render = (ctypes.c_float, lib.tw_render_float) if floats else (ctypes.c_int16, lib.tw_render)
        out = (kind * (frames * self.settings.channels))()
        got = render(self.handle, out, frames)
        return bytes(out)[: got * self.settings.channels * ctypes.sizeof(kind)]


failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def frame_time(frame, rate):
    return -(-frame * SECOND // rate)  # ceil, as the decoder stamps a frame


def discoverer(path):
    out = subprocess.run(["gst-discoverer-1.0", "-v", path], capture_output=True, text=True,
                         timeout=60).stdout
    match = re.search(r"^  Duration: (\d+):(\d\d):(\d\d)\.(\d{9})$", out, re.M)
    duration = None
    if match:
        h, m, s, ns = (int(g) for g in match.groups())
        duration = ((h * 60 + m) * 60 + s) * SECOND + ns
    tags = {}
    for key in ("container format", "title", "artist", "comment"):
        found = re.search(rf"^\s+{key}: (.*)$", out, re.M)
        if found:
            tags[key] = found.group(1)
    return duration, tags


def check_discoverer(path):
    tune = Tune(path)
    want = frame_time(tune.length(), 44100)
    duration, tags = discoverer(path)
    name = os.path.basename(path)
    check(duration == want, f"discoverer {name}: duration {duration} ns, library {want} ns")
    check(tags.get("container format") == tune.text("format"),
          f"discoverer {name}: container format {tags.get('container format')!r}")
    from_file = tune.info().texts_from_file
    for tag, key in (("title", "title"), ("artist", "author"), ("comment", "comment")):
        want_text = tune.text(key) if from_file and tune.text(key) else None
        check(tags.get(tag) == want_text, f"discoverer {name}: {tag} {tags.get(tag)!r}, wanted {want_text!r}")
    tune.close()


def decoding_pipeline(path, caps, props):
    """filesrc ! decodebin ! CAPS ! appsink for the file at `path`, the decoder given the
    properties `props` as decodebin adds it; the pipeline and its appsink."""
    pipeline = Gst.parse_launch(
        f'filesrc name=src ! decodebin name=dec ! {caps} ! appsink name=sink sync=false')
    pipeline.get_by_name("src").set_property("location", path)

    def element_added(_bin, _sub, element):
        if element.get_factory() and element.get_factory().get_name() == "tarnwhistledec":
            for name, value in props.items():
                element.set_property(name, value)

    pipeline.connect("deep-element-added", element_added)
    return pipeline, pipeline.get_by_name("sink")


def decoded_after_seek(path, target_ns, frames, channels, width, caps, props):
    """Buffers from `target_ns` on: (first PTS, bytes of `frames` frames of `width`-byte
    samples)."""
    pipeline, sink = decoding_pipeline(path, caps, props)
    pipeline.set_state(Gst.State.PAUSED)
    if pipeline.get_state(30 * Gst.SECOND)[0] != Gst.StateChangeReturn.SUCCESS:
        raise RuntimeError("the pipeline did not preroll")
    if not pipeline.seek_simple(Gst.Format.TIME, Gst.SeekFlags.FLUSH | Gst.SeekFlags.ACCURATE,
                                target_ns):
        raise RuntimeError("the seek was refused")
    pipeline.get_state(30 * Gst.SECOND)
    pipeline.set_state(Gst.State.PLAYING)
    data, first_pts = b"", None
    while len(data) < frames * channels * width:
        sample = sink.emit("try-pull-sample", 10 * Gst.SECOND)
        if sample is None:
            break
        buffer = sample.get_buffer()
        if first_pts is None:
            first_pts = buffer.pts
        data += buffer.extract_dup(0, buffer.get_size())
    pipeline.set_state(Gst.State.NULL)
    return first_pts, data[: frames * channels * width]


def decoded_whole(path, caps, props, stamps=None, durations=None):
    """All the decoder's output through filesrc ! decodebin ! appsink, as bytes; the buffers'
    stream times go to `stamps` and the duration query's answer to `durations` when given."""
    pipeline, sink = decoding_pipeline(path, caps, props)
    pipeline.set_state(Gst.State.PAUSED)
    pipeline.get_state(30 * Gst.SECOND)
    if durations is not None:
        durations.append(pipeline.query_duration(Gst.Format.TIME)[1])
    pipeline.set_state(Gst.State.PLAYING)
    data = b""
    while True:
        sample = sink.emit("try-pull-sample", 10 * Gst.SECOND)
        if sample is None:
            break
        buffer = sample.get_buffer()
        if stamps is not None:
            stamps.append(sample.get_segment().to_stream_time(Gst.Format.TIME, buffer.pts))
        data += buffer.extract_dup(0, buffer.get_size())
    pipeline.set_state(Gst.State.NULL)
    return data


def check_member(path, member):
    tune = Tune(path, member=member)
    want = tune.render_from(0, tune.length())
    name = f"{os.path.basename(path)} member {member} ({tune.text('format')}, {tune.length()} frames)"
    tune.close()
    got = decoded_whole(path, "audio/x-raw,format=S16LE", {"current-subsong": member})
    check(got == want, f"subsong {name}: {len(got) // 2} frames equal the library's")


def check_looping(path, repeat):
    """The looping output mode: the samples of `repeat` more passes, the stream time going
    back to the loop's start after each pass, the duration one pass."""
    tune = Tune(path, repeat=repeat)
    info = tune.info()
    want = tune.render_from(0, tune.length())
    tune.close()
    stamps, durations = [], []
    got = decoded_whole(path, "audio/x-raw,format=S16LE,rate=44100,channels=1",
                        {"num-loops": repeat, "output-mode": 0}, stamps, durations)
    name = f"looping mode {os.path.basename(path)}"
    check(got == want, f"{name}: {len(got) // 2} frames equal the library's with repeat {repeat}")
    loop_start = frame_time(info.pass_frames - info.loop_frames, 44100)
    backs = [b for a, b in zip(stamps, stamps[1:]) if b <= a]  # a loop pass may be one buffer
    check(backs == [loop_start] * repeat, f"{name}: stream time back to {loop_start} ns {repeat} times: {backs}")
    check(durations == [frame_time(info.pass_frames, 44100)], f"{name}: duration {durations} is one pass")


def check_float(path):
    """F32LE output: the library's float samples (never clamped), not converted ones."""
    tune = Tune(path, channels=2, gain_db=12.0)
    want = tune.render_from(0, tune.length(), floats=True)
    tune.close()
    got = decoded_whole(path, "audio/x-raw,format=F32LE,channels=2", {"gain": 12.0})
    check(got == want, f"F32LE stereo +12 dB {os.path.basename(path)}: {len(got) // 8} frames equal tw_render_float's")


def check_seek(name, path, target_ns, caps, props, **settings):
    tune = Tune(path, **settings)
    rate, channels = tune.settings.sample_rate, tune.settings.channels
    floats = "F32LE" in caps
    width = 4 if floats else 2
    frames = 8192
    frame = target_ns * rate // SECOND  # the frame the time falls in, as ymtool --start takes it
    want = tune.render_from(frame, frames, floats)
    tune.close()
    pts, got = decoded_after_seek(path, target_ns, frames, channels, width, caps, props)
    if not want:  # past the end: the library clamps to the end, nothing follows
        check(pts is None and not got, f"seek {name}: nothing after it, as after tw_seek({frame})")
        return
    stamp = frame * SECOND // rate  # the base class stamps a buffer at floor(frame * 1e9 / rate)
    check(pts == stamp, f"seek {name}: first buffer at {pts} ns, frame {frame} is at {stamp} ns")
    check(len(got) == len(want) and got == want, f"seek {name}: {len(got) // (width * channels)} frames equal the library's after tw_seek({frame})")


def main():
    Gst.init(None)
    for path in (f"{FIXTURES}/ym6_effects.lzh", f"{SOURCE}/assets/106-tune.ym",
                 f"{SOURCE}/assets/103-tune.lzh", f"{FIXTURES}/ym3b_loop.ym",
                 f"{FIXTURES}/ymt1.ym"):
        check_discoverer(path)

    members = f"{SOURCE}/web/tests/fixtures/three_members.lzh"
    if os.path.exists(members):
        tune = Tune(members)
        count = tune.info().member_count
        tune.close()
        if count >= 2:
            for member in (0, 1):
                check_member(members, member)
        else:
            print(f"note: this library finds {count} tune(s) in {members}: subsongs not checked")

    check_looping(f"{FIXTURES}/ym3b_loop.ym", 2)
    check_float(f"{FIXTURES}/ym6_effects.ym")

    tune106 = f"{SOURCE}/assets/106-tune.ym"
    check_seek("mono 44100 hi-fi, DC filter", tune106, 1_500_000_000,
               "audio/x-raw,format=S16LE", {})
    check_seek("stereo 48000 exact, no DC filter", tune106, 2_345_678_901,
               "audio/x-raw,format=S16LE,rate=48000,channels=2",
               {"quality": 0, "dc-filter": False}, sample_rate=48000, channels=2, quality=0,
               dc_filter=0)
    check_seek("far into a 6-minute packed tune", f"{SOURCE}/assets/103-tune.lzh",
               300 * SECOND, "audio/x-raw,format=S16LE", {})
    check_seek("into the third pass (num-loops 3)", tune106, 10 * SECOND,
               "audio/x-raw,format=S16LE", {"num-loops": 3}, repeat=3)
    check_seek("10 hours into an endless tune (num-loops -1), F32LE", tune106, 36000 * SECOND,
               "audio/x-raw,format=F32LE", {"num-loops": -1}, repeat=-1)
    check_seek("past the end: clamped, nothing left", tune106, 3600 * SECOND,
               "audio/x-raw,format=S16LE", {})

    print(f"{'FAILED' if failures else 'all'}: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as scratch:
        os.environ["GST_REGISTRY"] = os.path.join(scratch, "registry.bin")
        os.environ["GST_PLUGIN_PATH"] = os.environ["GST_PLUGIN_DIR"]
        sys.exit(main())
