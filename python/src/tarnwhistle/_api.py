"""Tunes opened from files or bytes, rendered into NumPy arrays.

Sample frames: one sample per channel; a mono render has shape (frames,), a stereo one
(frames, 2) with left and right. int16 renders are the library's 16-bit PCM; float32
renders are the same signal with full scale 1.0, never clamped (a positive gain can take
them past +-1.0).
"""

from __future__ import annotations

import builtins
import errno
import math
import operator
import os
import threading
from dataclasses import dataclass
from typing import TYPE_CHECKING, Iterator, List, Optional, Union

from . import _tarnwhistle as _core

if TYPE_CHECKING:  # NumPy is imported by the first render, not by `import tarnwhistle`
    import numpy

__all__ = ["Refused", "Tune", "TuneInfo", "Voice", "open", "unpack"]

_LAYOUTS = ("ABC", "ACB", "BAC", "BCA", "CAB", "CBA")
_QUALITIES = {"exact": 0, "hifi": 1}
_INT_MIN, _INT_MAX = -(2**31), 2**31 - 1  # the C library's int settings
_INT64_MIN, _INT64_MAX = -(2**63), 2**63 - 1

# A file path, or the file's bytes in any contiguous buffer (bytes, bytearray, memoryview,
# a NumPy array...).
PathOrBytes = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, bytearray, memoryview]


_numpy_lock = threading.Lock()
_numpy_ready = False


def _ensure_numpy() -> None:
    """Loads NumPy's C API for the extension once, one thread at a time (see
    prepare_numpy in _tarnwhistle.cpp); `import tarnwhistle` alone does not import NumPy."""
    global _numpy_ready
    if not _numpy_ready:
        with _numpy_lock:
            if not _numpy_ready:
                _core.prepare_numpy()
                _numpy_ready = True


_SONG_TYPE_MIX1 = 64  # TuneInfo.song_type of a MIX1 tune (sampled sound only)


class Refused(Exception):
    """The library refused the data: not a tune it can play, or a damaged one.

    ``message`` is the loader's own text; ``path`` the file it came from (None for bytes).
    """

    def __init__(self, message: str, path: Optional[str] = None):
        super().__init__(f"{path}: {message}" if path is not None else message)
        self.message = message
        self.path = path

    def __reduce__(self):  # keeps both fields across processes (dask, multiprocessing)
        return (type(self), (self.message, self.path))


@dataclass(frozen=True)
class TuneInfo:
    """What the loader found in a tune, its texts and its timing at the chosen settings."""

    format: str  #: the format's name, such as "YM6!"
    title: str
    author: str
    comment: str
    driver: str  #: the player routine the format names
    song_type: int  #: 0 YM2, 1 YM3/YM3b, 3 YM5, 4 YM6, 32 tracker, 64 MIX1
    frame_count: int  #: register frames or tracker rows
    frame_rate: int  #: register frames per second
    loop_frame: int  #: the frame the loop section starts at
    master_clock: int  #: the chip's master clock in Hz
    attributes: int  #: bit 0 interleaved, 1 signed samples, 2 4-bit drums, 3 loaded
    drum_count: int  #: digidrums or tracker instruments
    voice_count: int  #: tracker voices (0 for register tunes)
    tracker_freq_shift: int  #: YMT2 frequency shift (else 0)
    texts_from_file: bool  #: False when the format has no texts and these are the loader's
    packed: bool  #: True when the tune came out of an LZH archive member
    member: str  #: the archive member's name ("" when not packed)
    method: str  #: the archive method such as "-lh5-" ("" when not packed)
    archive_level: Optional[int]  #: LZH header level 0..3, None when not packed
    member_count: int  #: tunes in the archive (1 for a bare tune)
    file_size: int  #: bytes of the tune image after unpacking
    sample_rate: int  #: Hz
    channels: int  #: 1 or 2
    pass_frames: int  #: sample frames of the first pass
    loop_frames: int  #: sample frames of one more pass through the loop section
    length: Optional[int]  #: sample frames in all (None: repeats forever)
    duration: float  #: seconds in all (math.inf: repeats forever)


@dataclass(frozen=True)
class Voice:
    """One chip voice as the last rendered register frame left it."""

    tone_period: int  #: 12-bit tone period
    noise_period: int  #: 5-bit noise period (shared by the three voices)
    volume: int  #: 4-bit volume
    envelope: bool  #: the volume follows the envelope
    tone_on: bool  #: the mixer lets the tone through
    noise_on: bool  #: the mixer lets the noise through


def _integer(name: str, value, low: int = _INT_MIN, high: int = _INT_MAX) -> int:
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an integer, not bool")
    try:
        n = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if not low <= n <= high:
        raise ValueError(f"{name} {n} is out of range")
    return n


def _real(name: str, value) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float)) and not hasattr(value, "__float__"):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    try:
        return float(value)
    except OverflowError:
        raise ValueError(f"{name} {value} is out of range") from None


def _flag(name: str, value) -> bool:
    if isinstance(value, bool):
        return value
    return bool(_integer(name, value, 0, 1))


def _choice(name: str, value, choices) -> str:
    if not isinstance(value, str) or value.lower() not in {c.lower() for c in choices}:
        raise ValueError(f"{name} must be one of {', '.join(repr(c) for c in choices)}, not {value!r}")
    return value.lower()


def _bytes_view(view: memoryview) -> memoryview:
    """The buffer as one flat run of bytes, as the library reads it."""
    if not view.c_contiguous:
        raise ValueError("the data must be contiguous bytes")
    return view if view.ndim == 1 and view.format == "B" else view.cast("B")


def _as_float(dtype) -> bool:
    """True for float32, False for int16; accepts names, NumPy dtypes and scalar types."""
    name = getattr(dtype, "__name__", None) if isinstance(dtype, type) else str(dtype)
    if name == "int16":
        return False
    if name == "float32":
        return True
    raise ValueError(f"dtype must be int16 or float32, not {dtype!r}")


def _raise_open_error(code: int, message: str, path: Optional[str], raw_path) -> None:
    if code == _core.ERROR_REFUSED:
        raise Refused(message, path)
    if code == _core.ERROR_IO:
        if raw_path is not None:
            # The library only says it could not read; Python's own open names the reason
            # (FileNotFoundError, IsADirectoryError, PermissionError...).
            with builtins.open(raw_path, "rb"):
                pass
        raise OSError(errno.EIO, message, path)
    if code == _core.ERROR_MEMORY:
        raise MemoryError(message)
    raise ValueError(message)


class Tune:
    """An open tune. Use :func:`open` to get one; close it, or use it in a ``with`` block.

    A tune is used by one thread at a time (calls from several threads wait for each
    other); different tunes render in parallel, the GIL released while they do.
    """

    def __init__(self, core: _core.Core, path: Optional[str] = None):
        self._core = core
        self._path = path  # the file it came from, for messages (None for bytes)
        self._info = core.info()
        self._rate: int = self._info["sample_rate"]
        self._channels: int = self._info["channels"]

    # -- life cycle -------------------------------------------------------------------
    def close(self) -> None:
        """Closes the tune; frame views handed out stay valid until they are gone."""
        self._core.close()

    @property
    def closed(self) -> bool:
        return self._core.closed

    def __enter__(self) -> "Tune":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __repr__(self) -> str:
        if self.closed:
            return "<tarnwhistle.Tune closed>"
        return (f"<tarnwhistle.Tune {self.format} {self.title!r} {self._rate} Hz "
                f"{'stereo' if self._channels == 2 else 'mono'}>")

    # -- rendering --------------------------------------------------------------------
    @property
    def sample_rate(self) -> int:
        """Output rate in Hz."""
        return self._rate

    @property
    def channels(self) -> int:
        """1 (mono) or 2 (stereo, left and right)."""
        return self._channels

    def render(self, frames: Optional[int] = None, dtype="int16") -> "numpy.ndarray":
        """Renders the next ``frames`` sample frames, or the rest of the tune when None.

        Returns an array shaped (n,) for mono, (n, 2) for stereo, of dtype int16 or float32;
        n is less than ``frames`` only at the end of the tune (0 after it). For a tune that
        repeats forever ``frames`` must be given (ValueError otherwise). A MIX1 tune (sampled
        sound only, no chip data) raises Refused, as ymtool refuses to render it.
        """
        as_float = _as_float(dtype)
        self._refuse_mix1()
        _ensure_numpy()
        length = self._core.length()
        if frames is None:
            if length < 0:
                raise ValueError("the tune repeats forever (repeat=-1): give frames")
            count = length - self._core.position()
        else:
            count = _integer("frames", frames, 0, _INT64_MAX)
            if length >= 0:
                count = min(count, length - self._core.position())
        return self._core.render(max(count, 0), as_float)

    def _refuse_mix1(self) -> None:
        """A MIX1 tune holds sampled sound only: no chip data to render (ymtool refuses it
        too). Its info, texts and voices stay readable."""
        if self._info["song_type"] == _SONG_TYPE_MIX1:
            raise Refused("a MIX1 tune holds sampled sound only, no chip data to play", self._path)

    def blocks(self, frames: int = 4096, dtype="int16") -> Iterator["numpy.ndarray"]:
        """Yields renders of ``frames`` sample frames each until the tune ends (the last may
        be shorter; a tune that repeats forever never ends). Together they equal one render
        of the same span."""
        count = _integer("frames", frames, 1, _INT64_MAX)  # checked now, not at the first next()
        kind = "float32" if _as_float(dtype) else "int16"
        self._refuse_mix1()

        def generate() -> Iterator["numpy.ndarray"]:
            while True:
                block = self.render(count, kind)
                if len(block) == 0:
                    return
                yield block

        return generate()

    def seek(self, to: Union[int, float]) -> None:
        """Moves to ``to``: sample frames when an integer, seconds when a float (rounded
        down to a whole frame). Clamped to the start and the end of the tune. The output
        from there equals an uninterrupted render, except that the DC filter restarts
        settled at the seek point."""
        if isinstance(to, bool):
            raise TypeError("seek takes seconds (float) or sample frames (int), not bool")
        try:
            frame = operator.index(to)
        except TypeError:
            seconds = _real("seek", to)
            if math.isnan(seconds):
                raise ValueError("seek: seconds must be a number, not NaN") from None
            if math.isinf(seconds):
                frame = _INT64_MAX if seconds > 0 else 0
            else:
                frame = _floor_frames(seconds, self._rate)
        self._core.seek(min(max(frame, _INT64_MIN), _INT64_MAX))

    @property
    def position(self) -> int:
        """Sample frames rendered so far (or the frame sought to)."""
        return self._core.position()

    @property
    def time(self) -> float:
        """The position in seconds."""
        return self._core.position() / self._rate

    @property
    def length(self) -> Optional[int]:
        """Sample frames in all: the first pass, the repeats and the fade; None when the
        tune repeats forever."""
        n = self._core.length()
        return None if n < 0 else n

    @property
    def duration(self) -> float:
        """The length in seconds; math.inf when the tune repeats forever."""
        n = self._core.length()
        return math.inf if n < 0 else n / self._rate

    # -- what the tune holds ----------------------------------------------------------
    @property
    def info(self) -> TuneInfo:
        """The tune's description (a frozen dataclass)."""
        i = self._info
        return TuneInfo(
            format=self.format, title=self.title, author=self.author, comment=self.comment,
            driver=self.text("driver"), song_type=i["song_type"], frame_count=i["frame_count"],
            frame_rate=i["frame_rate"], loop_frame=i["loop_frame"],
            master_clock=i["master_clock"], attributes=i["attributes"],
            drum_count=i["drum_count"], voice_count=i["voice_count"],
            tracker_freq_shift=i["tracker_freq_shift"], texts_from_file=i["texts_from_file"],
            packed=i["packed"], member=self.text("member"), method=self.text("method"),
            archive_level=i["archive_level"] if i["archive_level"] >= 0 else None,
            member_count=i["member_count"], file_size=i["file_size"],
            sample_rate=self._rate, channels=self._channels, pass_frames=i["pass_frames"],
            loop_frames=i["loop_frames"], length=self.length, duration=self.duration)

    def text(self, key: str) -> str:
        """A text by key: "title", "author", "comment", "format", "driver", "member",
        "method"; "" for an unknown key. Converted from the Atari ST character set."""
        if not isinstance(key, str):
            raise TypeError(f"key must be str, not {type(key).__name__}")
        return self._core.text(key)

    @property
    def title(self) -> str:
        return self._core.text("title")

    @property
    def author(self) -> str:
        return self._core.text("author")

    @property
    def comment(self) -> str:
        return self._core.text("comment")

    @property
    def format(self) -> str:
        """The format's name, such as "YM6!" or "YMT2"."""
        return self._core.text("format")

    @property
    def frames(self) -> "Optional[numpy.ndarray]":
        """The register frames (or tracker rows), de-interleaved: a read-only uint8 array
        shaped (count, bytes per frame) over the library's own memory, no copy. It stays
        valid after the tune is closed. None for tunes without frames (MIX1)."""
        _ensure_numpy()
        return self._core.frames()

    def voices(self) -> List[Voice]:
        """The three chip voices A, B, C as the last rendered frame left them; [] for tunes
        that are not register dumps."""
        return [Voice(*v) for v in self._core.voices()]


def _mute_mask(value) -> int:
    """An int mask 0..7 (bit 0 voice A), or an iterable of voice letters ("A", "c"...)."""
    if value is None:
        return 0
    if isinstance(value, bool):
        raise TypeError("mute must be an int mask or voice letters, not bool")
    try:
        return _integer("mute", value, 0, 7)
    except TypeError:
        pass
    try:
        letters = list(value)
    except TypeError:
        raise TypeError(f"mute must be an int mask or voice letters, not {type(value).__name__}") from None
    mask = 0
    for letter in letters:
        if not isinstance(letter, str) or letter.upper() not in ("A", "B", "C"):
            raise ValueError(f"mute: {letter!r} is not a voice (letters A, B, C)")
        mask |= 1 << "ABC".index(letter.upper())
    return mask


def _floor_frames(seconds: float, rate: int) -> int:
    """floor(seconds x rate) for the decimal the caller wrote, as ymtool counts: 1.15 has no
    exact binary value, and 1.15 x 20000 comes out a hair below 23000; a product within 1e-4
    of a whole frame is that frame (far above the rounding error, far below a typed fraction)."""
    frames = seconds * rate
    whole = round(frames)
    return int(whole) if abs(frames - whole) < 1e-4 else math.floor(frames)


def _frame_of(name: str, value, rate: int) -> int:
    """Sample frames from an int (frames) or a float (seconds, rounded down); +inf is the
    largest frame."""
    if isinstance(value, bool):
        raise TypeError(f"{name} takes seconds (float) or sample frames (int), not bool")
    try:
        frame = operator.index(value)
    except TypeError:
        seconds = _real(name, value)
        if math.isnan(seconds):
            raise ValueError(f"{name}: seconds must be a number, not NaN") from None
        frame = _INT64_MAX if math.isinf(seconds) and seconds > 0 else (
            -1 if math.isinf(seconds) else _floor_frames(seconds, rate))
    if frame < 0:
        raise ValueError(f"{name} {value} is before the start")
    return min(frame, _INT64_MAX)


def open(source: PathOrBytes, rate: int = 44100, channels: int = 1, layout: str = "ABC",
         separation: int = 100, quality: str = "hifi", dc_filter: bool = False,
         repeat: int = 0, fade: float = 0.0, gain_db: float = 0.0, member: int = 0,
         mute=None, start: Union[int, float] = 0,
         end: Optional[Union[int, float]] = None) -> Tune:
    """Opens a tune from a file path or from bytes (plain, or packed in an LZH archive).

    - rate: output rate in Hz, 8000..192000.
    - channels: 1 mono, 2 stereo; layout: which voices sit left, centre, right ("ABC",
      "ACB", "BAC", "BCA", "CAB", "CBA"); separation: stereo width in percent, 0..100.
    - quality: "hifi" (band-limited synthesis at the chip's own timing) or "exact" (the
      engine's own model).
    - dc_filter: remove the DC offset (starts settled: no click).
    - repeat: passes through the loop section after the first (0 plays once, -1 forever);
      fade: seconds of fading out after the last pass, 0..3600.
    - gain_db: -24..+24; member: which tune of an archive holding several (0 the first).
    - mute: voices left out of the mix (their digidrums and SID effects too): letters such
      as "AC" or ["a", "c"], or an int mask 0..7 (bit 0 voice A); None plays all. Register
      tunes only (tracker tunes play all voices); voices() still shows muted voices.
    - start: where the stream begins, as a seek there would put it; end: where it ends
      (None: the tune's own end). Sample frames when an int, seconds when a float (rounded
      down to a whole frame). With an end the tune loops up to it, ``fade`` is the fade
      of its last seconds, and without a fade (and with the DC filter) a 5 ms ramp ends
      it; ``length`` is then ``end``.

    Raises Refused (the loader's message) for data it cannot play, OSError for a file that
    cannot be read, ValueError for a setting out of range, TypeError for a wrong type.
    """
    settings = (
        _integer("rate", rate),
        _integer("channels", channels),
        _LAYOUTS.index(_choice("layout", layout, _LAYOUTS).upper()),
        _integer("separation", separation),
        _flag("dc_filter", dc_filter),
        _integer("repeat", repeat),
        _real("fade", fade),
        _QUALITIES[_choice("quality", quality, tuple(_QUALITIES))],
        _real("gain_db", gain_db),
        _integer("member", member),
        _mute_mask(mute),
    )
    rate_hz = settings[0]
    start_frame = _frame_of("start", start, rate_hz) if rate_hz > 0 else 0
    end_frame = 0
    if end is not None:
        end_frame = _frame_of("end", end, rate_hz) if rate_hz > 0 else 0
        if end_frame == 0:
            raise ValueError(f"end {end} is at the start: no sample frame to render "
                             "(None: the tune's own end)")
    settings += (start_frame, end_frame)
    if isinstance(source, (str, os.PathLike)):
        raw = os.fspath(source)
        name = os.fsencode(raw)
        if b"\0" in name:
            raise ValueError("the path holds a NUL character")
        path = os.fsdecode(name)
        core, code, message = _core.open_file(name, *settings)
    else:
        try:
            view = memoryview(source)
        except TypeError:
            raise TypeError(f"open takes a path or bytes, not {type(source).__name__}") from None
        core, code, message = _core.open_memory(_bytes_view(view), *settings)
        path = raw = None
    if core is None:
        _raise_open_error(code, message, path, raw)
    return Tune(core, path)


def unpack(data: Union[bytes, bytearray, memoryview]) -> bytes:
    """The first file member of an LZH archive, unpacked and CRC checked, whatever it holds.
    Raises Refused when the data is not an archive or its member is damaged."""
    if isinstance(data, str):
        raise TypeError("unpack takes bytes, not str")
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError(f"unpack takes bytes, not {type(data).__name__}") from None
    image, code, message = _core.unpack(_bytes_view(view))
    if image is None:
        if code == _core.ERROR_MEMORY:
            raise MemoryError(message)
        if code == _core.ERROR_ARGUMENT:
            raise ValueError(message)
        raise Refused(message)
    return image
