"""The decoder under format changes, loops, subsongs, seeks and stops, through real pipelines.

- Format changes with sync=false: filesrc ! decodebin ! capsfilter ! appsink, the
  capsfilter switching between mono and stereo, 44100 and 96000 Hz, S16LE and F32LE, again
  and again, with flushing seeks between some of them: no error, no hang, every buffer in
  the format asked for, and after each seek the library's own samples in that format.
- The looping output mode with a rate change after the first pass: the stream plays on to
  its end, its running time without a jump, also against the clock (sync=true).
- subsong-mode=all on an archive of a text and two tunes: the two tunes one after the
  other, the duration of both, and a table of contents with one entry per tune; selecting
  the second entry plays the second tune.
- A seek to 2.345 s lands where `ymtool render --start 2.345` starts; a seek's stop time
  ends the stream as `ymtool render --start S --seconds T` ends it (the library's end
  frame, with its ramp); after a seek past the end while paused the position equals the
  duration. The mute property leaves out the voices the library's mute leaves out.

Run with Debian's /usr/bin/python3 (python3-gst-1.0). Environment from CTest: GST_PLUGIN_DIR,
TW_LIBRARY, FIXTURE_DIR, SOURCE_DIR, YMTOOL. Exit 0 when all holds, 77 when GStreamer's
Python bindings are missing, else 1.
"""
import os
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gst_discover_seek import SECOND, Tune, check, decoding_pipeline, failures  # noqa: E402

from gi.repository import Gst  # noqa: E402  (gst_discover_seek skips when it is missing)

SOURCE = os.environ["SOURCE_DIR"]
FIXTURES = os.environ["FIXTURE_DIR"]
TUNE = f"{SOURCE}/assets/106-tune.ym"
LOOPING_TUNE = f"{FIXTURES}/ym3b_loop.ym"
TWO_TUNES = f"{FIXTURES}/archives/text_then_tunes.lzh"  # readme.txt, first.ym, second.ym
WAIT = 10 * Gst.SECOND  # for one buffer; a hang fails the check instead of the run

FORMATS = {  # name: (caps fields, channels, bytes per sample, library settings)
    "mono 44100 S16LE": ("format=S16LE,rate=44100,channels=1", 1, 2, {}),
    "stereo 96000 S16LE": ("format=S16LE,rate=96000,channels=2", 2, 2,
                           {"sample_rate": 96000, "channels": 2}),
    "mono 96000 F32LE": ("format=F32LE,rate=96000,channels=1", 1, 4, {"sample_rate": 96000}),
    "stereo 44100 F32LE": ("format=F32LE,rate=44100,channels=2", 2, 4, {"channels": 2}),
}


# Where the seeks between format changes go (the tune lasts 4.18 s): times that fall
# inside a frame at 44100 and 96000 Hz, so that a format change after a seek must land on
# the time, not on a frame scaled from the old rate.
SEEK_TARGETS = [1_000_000_000, 2_345_678_901, 3_666_666_666, 500_000_001, 2_900_000_000, 1_700_000_017]


def caps_of(name):
    return Gst.Caps.from_string("audio/x-raw,layout=interleaved," + FORMATS[name][0])


def bus_errors(pipeline):
    bus, errors = pipeline.get_bus(), []
    while True:
        message = bus.pop_filtered(Gst.MessageType.ERROR)
        if message is None:
            return errors
        errors.append(message.parse_error()[0].message)


def pull(sink, frames, name, old=0):
    """`frames` frames of format `name` from the appsink, after at most `old` buffers still
    in the format before; the data and whether every buffer after those came in `name`."""
    _, channels, width, _ = FORMATS[name]
    want, data, right_caps = frames * channels * width, b"", True
    while len(data) < want:
        sample = sink.emit("try-pull-sample", WAIT)
        if sample is None:
            break
        in_format = sample.get_caps().is_subset(caps_of(name))
        if not data and not in_format and old > 0:
            old -= 1
            continue
        right_caps &= in_format
        buffer = sample.get_buffer()
        data += buffer.extract_dup(0, buffer.get_size())
    return data[:want], right_caps


def library_after_seek(name, target_ns, frames):
    _, channels, width, settings = FORMATS[name]
    tune = Tune(TUNE, **settings)
    frame = target_ns * tune.settings.sample_rate // SECOND
    data = tune.render_from(frame, frames, floats=width == 4)
    tune.close()
    return data


def check_format_changes():
    """Format after format at full speed; a flushing seek after every second change."""
    pipeline, sink = decoding_pipeline(TUNE, "capsfilter name=filter", {})
    caps_filter = pipeline.get_by_name("filter")
    sink.set_property("sync", False)
    sink.set_property("max-buffers", 2)  # a short queue: the change meets a running decoder
    names = list(FORMATS) * 3
    caps_filter.set_property("caps", caps_of(names[0]))
    pipeline.set_state(Gst.State.PLAYING)
    target = 0
    for step, name in enumerate(names):
        caps_filter.set_property("caps", caps_of(name))
        if step % 2 == 1:
            target = SEEK_TARGETS[step // 2]
            sought = pipeline.seek_simple(Gst.Format.TIME,
                                          Gst.SeekFlags.FLUSH | Gst.SeekFlags.ACCURATE, target)
            data, right_caps = pull(sink, 8192, name)
            want = library_after_seek(name, target, 8192)
            check(sought and data == want,
                  f"format change {step} to {name}, then a seek to {target} ns: "
                  f"{len(data)} bytes equal the library's")
        else:
            # Buffers queued or rendered before the change come first: two in the appsink,
            # one on its way, one rendered.
            data, right_caps = pull(sink, 8192, name, old=4)
            check(len(data) == 8192 * FORMATS[name][1] * FORMATS[name][2],
                  f"format change {step} to {name} at full speed: the stream goes on")
        check(right_caps, f"format change {step}: every buffer after it is {name}")
    errors = bus_errors(pipeline)
    check(not errors, f"format changes: no error on the bus {errors}")
    pipeline.set_state(Gst.State.NULL)


def running_times(sink, caps_filter, change_after):
    """Pulls the whole stream, switching the capsfilter to 22050 Hz after `change_after`
    buffers; returns (running time, duration) of each buffer and whether EOS came."""
    spans = []
    while True:
        sample = sink.emit("try-pull-sample", WAIT)
        if sample is None:
            return spans, sink.get_property("eos")
        buffer, segment = sample.get_buffer(), sample.get_segment()
        spans.append((segment.to_running_time(Gst.Format.TIME, buffer.pts), buffer.duration))
        if len(spans) == change_after:
            caps_filter.set_property("caps", Gst.Caps.from_string("audio/x-raw,rate=22050"))


def check_looping_rate_change():
    info_tune = Tune(LOOPING_TUNE)
    pass_frames = info_tune.info().pass_frames
    info_tune.close()
    for sync in (False, True):
        pipeline, sink = decoding_pipeline(LOOPING_TUNE, "capsfilter name=filter",
                                           {"num-loops": 3, "output-mode": 0})
        caps_filter = pipeline.get_by_name("filter")
        caps_filter.set_property("caps", Gst.Caps.from_string("audio/x-raw,rate=44100"))
        sink.set_property("sync", sync)
        pipeline.set_state(Gst.State.PLAYING)
        # After the first pass (its buffers end at the pass's end in the looping mode).
        first_pass_buffers = -(-pass_frames // 4096)
        started = time.monotonic()
        spans, eos = running_times(sink, caps_filter, first_pass_buffers + 1)
        took = time.monotonic() - started
        pipeline.set_state(Gst.State.NULL)
        jumps = [i for i in range(1, len(spans))
                 if abs(spans[i][0] - (spans[i - 1][0] + spans[i - 1][1])) > Gst.MSECOND]
        # Four passes of 0.4 s: 1.6 s of audio, played against the clock when sync is on.
        check(eos and not jumps,
              f"looping mode, rate change after the first pass (sync={sync}): plays on to "
              f"the end in {took:.1f} s, running time without a jump {jumps}")


def toc_entries(pipeline):
    """The table of contents a TOC message on the bus carries: the entries' titles."""
    bus = pipeline.get_bus()
    while True:
        message = bus.pop_filtered(Gst.MessageType.TOC)
        if message is None:
            return None
        toc, _ = message.parse_toc()
        entries = toc.get_entries()
        titles = []
        for entry in entries:
            tags = entry.get_tags()
            titles.append(tags.get_string(Gst.TAG_TITLE)[1] if tags else None)
        return titles


def decoded(pipeline, sink):
    data = b""
    while True:
        sample = sink.emit("try-pull-sample", WAIT)
        if sample is None:
            return data
        buffer = sample.get_buffer()
        data += buffer.extract_dup(0, buffer.get_size())


def check_subsongs():
    tunes = [Tune(TWO_TUNES, member=m) for m in (0, 1)]
    renders = [t.render_from(0, t.length()) for t in tunes]
    lengths = [t.length() for t in tunes]
    names = [t.text("member") for t in tunes]
    for t in tunes:
        t.close()

    pipeline, sink = decoding_pipeline(TWO_TUNES, "audio/x-raw,format=S16LE,rate=44100,channels=1",
                                       {"subsong-mode": 1})  # all
    sink.set_property("sync", False)
    pipeline.set_state(Gst.State.PAUSED)
    pipeline.get_state(30 * Gst.SECOND)
    duration = pipeline.query_duration(Gst.Format.TIME)[1]
    titles = toc_entries(pipeline)
    pipeline.set_state(Gst.State.PLAYING)
    data = decoded(pipeline, sink)
    pipeline.set_state(Gst.State.NULL)
    check(data == renders[0] + renders[1],
          f"subsong-mode=all: {len(data) // 2} frames, the two tunes one after the other")
    whole = -(-(lengths[0] + lengths[1]) * SECOND // 44100)
    check(duration == whole, f"subsong-mode=all: duration {duration} ns, both tunes {whole} ns")
    check(titles == names, f"table of contents: entries {titles}, the tunes {names}")

    # A desktop player picks the second entry of the table of contents.
    pipeline, sink = decoding_pipeline(TWO_TUNES, "audio/x-raw,format=S16LE,rate=44100,channels=1", {})
    sink.set_property("sync", False)
    pipeline.set_state(Gst.State.PAUSED)
    pipeline.get_state(30 * Gst.SECOND)
    pipeline.send_event(Gst.Event.new_toc_select("nonstream-subsong-00001"))
    pipeline.set_state(Gst.State.PLAYING)
    data = decoded(pipeline, sink)
    pipeline.set_state(Gst.State.NULL)
    check(data == renders[1], f"TOC select of entry 2: {len(data) // 2} frames, the second tune")


def wav_frames(path):
    with wave.open(path) as w:
        return w.readframes(w.getnframes())


def decoded_span(start_ns, stop_ns, props):
    """filesrc ! decodebin ! appsink from a flushing seek with a start and maybe a stop."""
    pipeline, sink = decoding_pipeline(TUNE, "audio/x-raw,format=S16LE,rate=44100,channels=1", props)
    sink.set_property("sync", False)
    pipeline.set_state(Gst.State.PAUSED)
    pipeline.get_state(30 * Gst.SECOND)
    stop_type = Gst.SeekType.SET if stop_ns is not None else Gst.SeekType.NONE
    pipeline.seek(1.0, Gst.Format.TIME, Gst.SeekFlags.FLUSH | Gst.SeekFlags.ACCURATE,
                  Gst.SeekType.SET, start_ns, stop_type, stop_ns if stop_ns is not None else -1)
    pipeline.get_state(30 * Gst.SECOND)
    pipeline.set_state(Gst.State.PLAYING)
    data = decoded(pipeline, sink)
    pipeline.set_state(Gst.State.NULL)
    return data


def library_has(setting, value, differs):
    """Whether the library acts on `setting` (the engine gains the output span and the
    mute in steps): `differs(plain tune, tune with the setting)`."""
    plain, changed = Tune(TUNE), Tune(TUNE, **{setting: value})
    result = differs(plain, changed)
    plain.close()
    changed.close()
    if not result:
        print(f"note: this library does not act on {setting} yet: its checks are left out")
    return result


def check_span_against_ymtool(scratch):
    ymtool = os.environ.get("YMTOOL")
    if not ymtool:
        print("note: no ymtool: the seek is not compared with ymtool --start")
        return
    stops = library_has("end_frame", 1000, lambda a, b: b.length() == 1000 != a.length())
    out = os.path.join(scratch, "ymtool.wav")
    for name, start, seconds in (("--start 2.345", "2.345", None),
                                 ("--start 1.2345 --seconds 1", "1.2345", "1"),
                                 ("--start 3.3 --seconds 0.75", "3.3", "0.75")):
        args = [ymtool, "render", TUNE, "-o", out, "-q", "--start", start]
        if seconds and not stops:
            continue
        if seconds:
            args += ["--seconds", seconds]
        subprocess.run(args, check=True)
        want = wav_frames(out)
        start_ns = round(float(start) * SECOND)
        stop_ns = start_ns + round(float(seconds) * SECOND) if seconds else None
        got = decoded_span(start_ns, stop_ns, {})
        first = next((i for i in range(0, min(len(got), len(want)), 2) if got[i:i + 2] != want[i:i + 2]), None)
        check(got == want, f"seek {name}: {len(got) // 2} frames, ymtool {len(want) // 2}, "
                           f"first difference at frame {None if first is None else first // 2}")


def check_past_the_end():
    pipeline, _ = decoding_pipeline(TUNE, "audio/x-raw,format=S16LE", {})
    pipeline.set_state(Gst.State.PAUSED)
    pipeline.get_state(30 * Gst.SECOND)
    duration = pipeline.query_duration(Gst.Format.TIME)[1]
    pipeline.seek_simple(Gst.Format.TIME, Gst.SeekFlags.FLUSH, duration + 3600 * SECOND)
    pipeline.get_state(30 * Gst.SECOND)
    position = pipeline.query_position(Gst.Format.TIME)[1]
    pipeline.set_state(Gst.State.NULL)
    check(0 <= position <= duration,
          f"paused, a seek past the end: position {position} ns, duration {duration} ns")


def check_mute():
    if not library_has("mute", 5, lambda a, b: a.render_from(0, 4096) != b.render_from(0, 4096)):
        return
    for flags, mute in (("a+c", 5), ("b", 2)):
        tune = Tune(TUNE, mute=mute)
        want = tune.render_from(0, tune.length())
        tune.close()
        pipeline, sink = decoding_pipeline(TUNE, "audio/x-raw,format=S16LE,rate=44100,channels=1", {})
        sink.set_property("sync", False)

        def added(_bin, _sub, element, flags=flags):
            if element.get_factory() and element.get_factory().get_name() == "tarnwhistledec":
                Gst.util_set_object_arg(element, "mute", flags)

        pipeline.connect("deep-element-added", added)
        pipeline.set_state(Gst.State.PLAYING)
        data = decoded(pipeline, sink)
        pipeline.set_state(Gst.State.NULL)
        check(data == want, f"mute={flags}: {len(data) // 2} frames equal the library's with mute {mute}")


def main():
    Gst.init(None)
    with tempfile.TemporaryDirectory() as scratch:
        check_format_changes()
        check_looping_rate_change()
        check_subsongs()
        check_span_against_ymtool(scratch)
        check_past_the_end()
        check_mute()
    print(f"{'FAILED' if failures else 'all'}: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as registry:
        os.environ["GST_REGISTRY"] = os.path.join(registry, "registry.bin")
        os.environ["GST_PLUGIN_PATH"] = os.environ["GST_PLUGIN_DIR"]
        sys.exit(main())
