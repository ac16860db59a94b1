#!/usr/bin/env python3
"""Turns a score (see README.md beside this file) into a YM register-dump tune.

Output formats:
  ym2  "YM2!" + 14 interleaved register columns. Chip clock 2 MHz, 50 frames per second. A frame's
       byte 10 with bit 7 set triggers built-in drum (byte 10 & 0x7F) on voice C at
       614400 / byte 12 Hz; byte 13 != 0xFF writes the envelope period (byte 11, below 256) and
       restarts envelope shape 10, byte 13 == 0xFF leaves the envelope running.
  ym6  "YM6!" header with its own 8-bit drum samples, three texts, 16 interleaved register
       columns, "End!". Two effect slots per frame: slot 1 in byte 1 bits 4..7 (timer
       predivisor in byte 6 bits 5..7, count in byte 14), slot 2 in byte 3 bits 4..7
       (predivisor in byte 8 bits 5..7, count in byte 15). Effect code bits 4..5 = voice + 1,
       bits 6..7 = kind (0 SID voice, 1 digidrum, 3 sync-buzzer). Timer frequency in Hz =
       2457600 / (predivisor * count).

Tone period from a note frequency f in Hz: round(2000000 / (16 * f)).
Envelope period: round(2000000 / (512 * f)) for the triangle shapes (10, 14),
                 round(2000000 / (256 * f)) for the saw shapes (8, 12).

Usage: compose.py SCORE -o OUT [--check]
Python 3 standard library only; the output is deterministic.
"""
import argparse
import math
import os
import random
import re
import struct
import sys

CHIP_CLOCK = 2000000
TIMER_CLOCK = 2457600
TIMER_PREDIVISORS = [0, 4, 10, 16, 50, 64, 100, 200]
VOICES = "ABC"
NOTE_BASE = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
CHORDS = {
    "": (0, 4, 7), "m": (0, 3, 7), "7": (0, 4, 7, 10), "m7": (0, 3, 7, 10),
    "M7": (0, 4, 7, 11), "sus2": (0, 2, 7), "sus4": (0, 5, 7), "dim": (0, 3, 6),
    "aug": (0, 4, 8), "5": (0, 7, 12), "6": (0, 4, 7, 9), "m6": (0, 3, 7, 9),
    "add9": (0, 4, 7, 14), "madd9": (0, 3, 7, 14), "o": (0, 12),
}


class ScoreError(Exception):
    pass


def note_frequency(midi):
    return 440.0 * 2.0 ** ((midi - 69) / 12.0)


def parse_note(token, where):
    """'C#4' -> (midi 61, chord suffix '')."""
    if not token or token[0] not in NOTE_BASE:
        raise ScoreError("%s: not a note: %r" % (where, token))
    value = NOTE_BASE[token[0]]
    i = 1
    while i < len(token) and token[i] in "#b":
        value += 1 if token[i] == "#" else -1
        i += 1
    j = i
    if j < len(token) and token[j] == "-":
        j += 1
    while j < len(token) and token[j].isdigit():
        j += 1
    if j == i or not token[i:j].lstrip("-"):
        raise ScoreError("%s: note without octave: %r" % (where, token))
    octave = int(token[i:j])
    suffix = token[j:]
    if suffix not in CHORDS:
        raise ScoreError("%s: unknown chord %r in %r" % (where, suffix, token))
    return 12 * (octave + 1) + value, suffix


# ---------------------------------------------------------------------------------------------
# Score parsing
# ---------------------------------------------------------------------------------------------

class Instrument:
    """How a voice turns notes into register values."""

    DEFAULTS = {
        "kind": "tone",      # tone | noise | env (hardware envelope)
        "vol": 12,           # peak volume 0..15
        "attack": 0,         # frames from 0 to the peak
        "decay": 0,          # frames per volume step down after the peak (0: none)
        "sustain": 0,        # volume the decay stops at
        "release": 0,        # frames per volume step after a note-off (0: cut at once)
        "vibdelay": 0,       # frames before the vibrato starts
        "vibperiod": 8,      # vibrato period in frames
        "vibdepth": 0,       # vibrato depth in cents
        "arp": "0",          # semitone offsets cycled through (comma separated)
        "arpspeed": 1,       # frames per arpeggio step
        "chord": 0,          # 1: the note token's chord gives the arpeggio
        "noise": 0,          # 1: noise on as well (kind tone), noise period
        "noiseperiod": 1,
        "shape": 10,         # envelope shape (kind env; YM2 always plays 10)
        "tone": 0,           # kind env: 0 no tone, n: tone at n times the envelope rate
        "tonedetune": 0,     # kind env: tone period offset in chip periods
        "sid": 0,            # YM6: 1 = SID voice on this voice
        "siddetune": 0,      # SID timer detune in cents
        "sidtone": 1,        # with SID: 1 keeps the square tone in the mixer, 0 SID alone
        "buzzer": 0,         # YM6: 1 = sync-buzzer effect while the note sounds
        "transpose": 0,      # semitones added to every note
        "pitchdrop": 0,      # cents per frame the pitch falls (percussive blips)
        "gate": 0,           # frames after which a note releases by itself (0: held)
    }

    def __init__(self, name, settings, where):
        self.name = name
        values = dict(self.DEFAULTS)
        for key, value in settings.items():
            if key not in values:
                raise ScoreError("%s: unknown instrument setting %r" % (where, key))
            values[key] = value
        self.kind = values["kind"]
        if self.kind not in ("tone", "noise", "env"):
            raise ScoreError("%s: unknown kind %r" % (where, self.kind))
        for key in values:
            if key in ("kind", "arp"):
                continue
            try:
                values[key] = int(values[key])
            except ValueError:
                raise ScoreError("%s: %s needs a whole number" % (where, key))
        self.arp = [int(x) for x in str(values["arp"]).split(",")]
        for key, value in values.items():
            if key not in ("kind", "arp"):
                setattr(self, key, value)


class Pattern:
    def __init__(self, name, where):
        self.name = name
        self.where = where
        self.tracks = {}     # voice letter or "D" -> (instrument name or None, [tokens])

    def steps(self):
        lengths = {len(tokens) for _, tokens in self.tracks.values()}
        if len(lengths) != 1:
            raise ScoreError("%s: pattern %s has tracks of different lengths %s"
                             % (self.where, self.name, sorted(lengths)))
        return lengths.pop()


class Score:
    def __init__(self):
        self.settings = {"format": "ym2", "speed": "6", "frames": "0", "title": "",
                         "author": "", "comment": "", "loop": "0", "drumvoice": "C",
                         "drumcount": "102", "tail": "0"}
        self.instruments = {}
        self.drums = {}       # letter -> dict(number=..., rate=..., sample=...)
        self.samples = {}     # YM6 sample name -> recipe settings
        self.patterns = {}
        self.song = []        # list of (line number, [(pattern, transpose)], repeat, speed)


def split_settings(words, where):
    out = {}
    for word in words:
        if "=" not in word:
            raise ScoreError("%s: expected key=value, got %r" % (where, word))
        key, value = word.split("=", 1)
        out[key] = value
    return out


def expand(tokens, where):
    """'X*N' stands for X followed by N - 1 holds ('.')."""
    out = []
    for token in tokens:
        if "*" in token:
            head, count = token.rsplit("*", 1)
            if not count.isdigit() or int(count) < 1:
                raise ScoreError("%s: bad repeat %r" % (where, token))
            out.append(head)
            out.extend(["."] * (int(count) - 1))
        else:
            out.append(token)
    return out


def parse_score(path):
    score = Score()
    pattern = None
    in_song = False
    with open(path, encoding="utf-8") as f:
        lines = f.readlines()
    for number, raw in enumerate(lines, 1):
        where = "%s:%d" % (os.path.basename(path), number)
        # '#' also marks sharps: only a '#' at the start or after white space starts a comment.
        line = re.split(r"(?:^|\s)#", raw, maxsplit=1)[0].strip()
        if not line:
            continue
        words = line.replace("|", " ").split()
        head = words[0]
        if pattern is not None:
            if head == "end":
                pattern.steps()
                pattern = None
                continue
            voice = head.rstrip(":")
            if voice not in ("A", "B", "C", "D"):
                raise ScoreError("%s: expected a track line (A, B, C or D) or 'end'" % where)
            if voice in pattern.tracks:
                raise ScoreError("%s: track %s given twice" % (where, voice))
            if voice == "D":
                pattern.tracks[voice] = (None, expand(words[1:], where))
            else:
                if len(words) < 2:
                    raise ScoreError("%s: track without instrument" % where)
                pattern.tracks[voice] = (words[1], expand(words[2:], where))
            continue
        if in_song:
            if head == "end":
                in_song = False
                continue
            parts = []
            repeat = 1
            speed = None
            for word in words:
                if word.startswith("x") and word[1:].isdigit():
                    repeat = int(word[1:])
                elif word.startswith("speed="):
                    speed = int(word[6:])
                else:
                    name, transpose, inst = word, 0, None
                    if "@" in name:
                        name, inst = name.split("@", 1)
                    for sign in "+-":
                        if sign in name[1:]:
                            k = name.index(sign, 1)
                            name, transpose = name[:k], int(name[k:])
                    parts.append((name, transpose, inst))
            score.song.append((where, parts, repeat, speed))
            continue
        if head == "instrument":
            if len(words) < 2:
                raise ScoreError("%s: instrument without a name" % where)
            score.instruments[words[1]] = Instrument(words[1], split_settings(words[2:], where),
                                                     where)
        elif head == "drum":
            if len(words) < 2 or len(words[1]) != 1:
                raise ScoreError("%s: drum needs a one-letter name" % where)
            score.drums[words[1]] = split_settings(words[2:], where)
        elif head == "sample":
            if len(words) < 2:
                raise ScoreError("%s: sample without a name" % where)
            score.samples[words[1]] = split_settings(words[2:], where)
        elif head == "pattern":
            if len(words) != 2:
                raise ScoreError("%s: pattern NAME" % where)
            pattern = Pattern(words[1], where)
            score.patterns[words[1]] = pattern
        elif head == "song":
            in_song = True
        elif head in score.settings:
            score.settings[head] = " ".join(words[1:])
        else:
            raise ScoreError("%s: unknown line %r" % (where, head))
    if pattern is not None or in_song:
        raise ScoreError("%s: missing 'end'" % path)
    return score


# ---------------------------------------------------------------------------------------------
# Sequencing: the song as a list of rows, each row a frame count and per-track tokens
# ---------------------------------------------------------------------------------------------

def sequence(score):
    rows = []   # (frames, {track: (instrument, token, transpose)})
    default_speed = int(score.settings["speed"])
    for where, parts, repeat, speed in score.song:
        patterns = []
        for name, transpose, inst in parts:
            if name == "-":
                continue
            if name not in score.patterns:
                raise ScoreError("%s: unknown pattern %r" % (where, name))
            if inst is not None and inst not in score.instruments:
                raise ScoreError("%s: unknown instrument %r" % (where, inst))
            patterns.append((score.patterns[name], transpose, inst))
        if not patterns:
            raise ScoreError("%s: song line without patterns" % where)
        length = max(p.steps() for p, _, _ in patterns)
        owner = {}
        for p, _, _ in patterns:
            if length % p.steps():
                raise ScoreError("%s: pattern %s (%d steps) does not divide %d steps"
                                 % (where, p.name, p.steps(), length))
            for track in p.tracks:
                if track in owner:
                    raise ScoreError("%s: track %s comes from %s and %s"
                                     % (where, track, owner[track], p.name))
                owner[track] = p.name
        for _ in range(repeat):
            for step in range(length):
                # A voice that no pattern of the line plays is released at the line's start.
                row = {t: (None, "-", 0) for t in "ABC" if t not in owner and step == 0}
                for p, transpose, override in patterns:
                    for track, (inst, tokens) in p.tracks.items():
                        if override is not None and track != "D":
                            inst = override
                        row[track] = (inst, tokens[step % p.steps()], transpose)
                rows.append((speed or default_speed, row))
    return rows


# ---------------------------------------------------------------------------------------------
# Register frames
# ---------------------------------------------------------------------------------------------

def tone_period(freq):
    return max(1, min(4095, int(round(CHIP_CLOCK / (16.0 * freq)))))


def envelope_period(freq, shape, limit):
    cycle = 512.0 if shape in (10, 14) else 256.0
    return max(1, min(limit, int(round(CHIP_CLOCK / (cycle * freq)))))


def timer_setting(freq):
    """(predivisor index, count) whose timer frequency is nearest to freq Hz."""
    best = None
    for index in range(1, 8):
        count = int(round(TIMER_CLOCK / (TIMER_PREDIVISORS[index] * freq)))
        if 1 <= count <= 255:
            got = TIMER_CLOCK / (TIMER_PREDIVISORS[index] * count)
            err = abs(math.log(got / freq))
            if best is None or err < best[0] - 1e-12:
                best = (err, index, count)
    if best is None:
        raise ScoreError("timer frequency %.1f Hz out of reach" % freq)
    return best[1], best[2]


class VoiceState:
    def __init__(self):
        self.inst = None
        self.notes = None     # list of midi notes (arpeggio), None = silent
        self.age = 0
        self.released = False
        self.release_age = 0
        self.release_vol = 0
        self.new = False

    def start(self, inst, notes):
        self.inst, self.notes = inst, notes
        self.age, self.released, self.new = 0, False, True

    def release(self):
        if self.notes is not None and not self.released:
            self.release_vol = self.volume_now()
            self.released, self.release_age = True, 0

    def volume_now(self):
        inst = self.inst
        if self.notes is None:
            return 0
        if self.released:
            if inst.release <= 0:
                return 0
            return max(0, self.release_vol - self.release_age // inst.release)
        if inst.attack > 0 and self.age < inst.attack:
            return inst.vol * (self.age + 1) // (inst.attack + 1)
        if inst.decay > 0:
            return max(inst.sustain, inst.vol - (self.age - inst.attack) // inst.decay)
        return inst.vol

    def pitch_now(self):
        inst = self.inst
        step = (self.age // max(1, inst.arpspeed)) % len(self.notes)
        midi = self.notes[step]
        cents = 0.0
        if inst.vibdepth and self.age >= inst.vibdelay:
            phase = 2 * math.pi * (self.age - inst.vibdelay) / max(1, inst.vibperiod)
            cents += inst.vibdepth * math.sin(phase)
        cents -= inst.pitchdrop * self.age
        return note_frequency(midi + cents / 100.0)


def voice_notes(inst, token, transpose, where):
    midi, suffix = parse_note(token, where)
    midi += transpose + inst.transpose
    if inst.chord:
        return [midi + k for k in CHORDS[suffix]]
    if suffix:
        raise ScoreError("%s: chord %r on an instrument without chord=1" % (where, token))
    return [midi + k for k in inst.arp]


def build_frames(score, rows):
    fmt = score.settings["format"]
    ym6 = fmt == "ym6"
    stride = 16 if ym6 else 14
    drum_voice = VOICES.index(score.settings["drumvoice"])
    voices = [VoiceState() for _ in range(3)]
    frames = []
    noise_period = 1
    env_period = 1
    env_shape = 10
    for row_index, (length, row) in enumerate(rows):
        where = "row %d" % row_index
        drum = None
        for track, (inst_name, token, transpose) in row.items():
            if track == "D":
                if token != ".":
                    if token not in score.drums:
                        raise ScoreError("%s: unknown drum %r" % (where, token))
                    drum = score.drums[token]
                continue
            v = voices[VOICES.index(track)]
            if token == ".":
                continue
            if token == "-":
                v.release()
                continue
            if inst_name not in score.instruments:
                raise ScoreError("%s: unknown instrument %r" % (where, inst_name))
            inst = score.instruments[inst_name]
            v.start(inst, voice_notes(inst, token, transpose, where))
        for sub in range(length):
            f = bytearray(stride)
            mixer = 0x3F
            env_restart = False
            env_owner = None
            slot1 = None     # (code, predivisor index, count)
            slot2 = None
            for i, v in enumerate(voices):
                if v.notes is not None and v.inst.gate and v.age >= v.inst.gate:
                    v.release()
                vol = v.volume_now()
                if v.notes is None or (vol == 0 and v.inst.kind != "env") or (
                        v.inst.kind == "env" and v.released):
                    f[8 + i] = 0
                    if v.notes is not None and (v.released and (v.inst.release <= 0 or vol == 0)):
                        v.notes = None
                    v.age += 1
                    v.release_age += 1 if v.released else 0
                    continue
                inst = v.inst
                freq = v.pitch_now()
                if inst.kind == "env":
                    if env_owner is not None:
                        raise ScoreError("%s: two voices use the envelope at once" % where)
                    env_owner = i
                    shape = 10 if not ym6 else inst.shape
                    period = envelope_period(freq, shape, 65535 if ym6 else 255)
                    if v.new or period != env_period or shape != env_shape:
                        env_restart = True
                    env_period, env_shape = period, shape
                    f[8 + i] = 0x10
                    if inst.tone:
                        cycle = 512 if shape in (10, 14) else 256
                        tp = cycle * period // (16 * inst.tone) + inst.tonedetune
                        f[2 * i] = tp & 0xFF
                        f[2 * i + 1] = (tp >> 8) & 0x0F
                        mixer &= ~(1 << i)
                    if inst.buzzer and ym6:
                        real = CHIP_CLOCK / ((512.0 if shape in (10, 14) else 256.0) * period)
                        pre, count = timer_setting(real)
                        slot2 = (0xC0 | ((i + 1) << 4), pre, count)
                        f[8 + i] = 0x10 | (shape & 0x0F)
                else:
                    tp = tone_period(freq)
                    f[2 * i] = tp & 0xFF
                    f[2 * i + 1] = (tp >> 8) & 0x0F
                    f[8 + i] = vol & 0x0F
                    if inst.kind == "tone":
                        mixer &= ~(1 << i)
                    if inst.kind == "noise" or inst.noise:
                        mixer &= ~(8 << i)
                        noise_period = inst.noiseperiod
                    if inst.sid and ym6:
                        sid_freq = 2.0 * freq * 2.0 ** (inst.siddetune / 1200.0)
                        pre, count = timer_setting(sid_freq)
                        slot1 = (0x00 | ((i + 1) << 4), pre, count)
                        if not inst.sidtone:
                            mixer |= 1 << i
                v.new = False
                v.age += 1
                if v.released:
                    v.release_age += 1
            f[6] = noise_period & 0x1F
            f[7] = mixer
            if ym6:
                f[11] = env_period & 0xFF
                f[12] = (env_period >> 8) & 0xFF
                f[13] = env_shape if env_restart else 0xFF
            else:
                f[11] = env_period & 0xFF
                f[12] = int(score.settings["drumcount"])
                f[13] = 10 if (env_restart or not frames) else 0xFF
            if drum is not None and sub == 0:
                if ym6:
                    number = int(drum["number"])
                    pre, count = timer_setting(float(drum.get("rate", 11025)))
                    slot2 = (0x40 | ((drum_voice + 1) << 4), pre, count)
                    f[8 + drum_voice] = number
                else:
                    number = int(drum["number"])
                    f[10] = 0x80 | number
                    if "count" in drum:
                        f[12] = int(drum["count"])
            if ym6:
                if slot1:
                    code, pre, count = slot1
                    f[1] = (f[1] & 0x0F) | code
                    f[6] = (f[6] & 0x1F) | (pre << 5)
                    f[14] = count
                if slot2:
                    code, pre, count = slot2
                    f[3] = (f[3] & 0x0F) | code
                    f[8] = (f[8] & 0x1F) | (pre << 5)
                    f[15] = count
            frames.append(bytes(f))
    return frames


# ---------------------------------------------------------------------------------------------
# YM6 drum samples (our own synthesis: sine sweeps, noise, decays), unsigned 8-bit
# ---------------------------------------------------------------------------------------------

def make_sample(name, recipe):
    rng = random.Random(sum(ord(c) for c in name) * 7919)
    kind = recipe.get("kind", "kick")
    rate = float(recipe.get("rate", 11025))
    length = int(recipe.get("length", 2000))
    gain = float(recipe.get("gain", 1.0))
    out = []
    phase = 0.0
    last = 0.0
    for n in range(length):
        t = n / rate
        if kind == "kick":
            freq = 45.0 + 160.0 * math.exp(-t / 0.03)
            phase += 2 * math.pi * freq / rate
            s = math.sin(phase) * math.exp(-t / 0.12)
            s += 0.3 * (rng.random() * 2 - 1) * math.exp(-t / 0.004)
        elif kind == "snare":
            freq = 180.0 + 60.0 * math.exp(-t / 0.02)
            phase += 2 * math.pi * freq / rate
            body = math.sin(phase) * math.exp(-t / 0.05)
            noise = (rng.random() * 2 - 1) * math.exp(-t / 0.09)
            s = 0.5 * body + 0.8 * noise
        elif kind == "hat":
            white = rng.random() * 2 - 1
            s = (white - last) * 0.7 * math.exp(-t / 0.025)   # first difference: brighter
            last = white
        elif kind == "clap":
            env = sum(math.exp(-(t - k * 0.011) / 0.006) for k in range(3) if t >= k * 0.011)
            env += 0.6 * math.exp(-t / 0.08)
            s = (rng.random() * 2 - 1) * min(1.0, env) * 0.9
        elif kind == "crash":
            white = rng.random() * 2 - 1
            s = (white - last) * 0.6 * math.exp(-t / 0.35)
            last = white
        elif kind == "tom":
            freq = float(recipe.get("pitch", 120)) * (1 + 0.5 * math.exp(-t / 0.05))
            phase += 2 * math.pi * freq / rate
            s = math.sin(phase) * math.exp(-t / 0.15)
        else:
            raise ScoreError("unknown sample kind %r" % kind)
        fade = min(1.0, (length - 8 - n) / 64.0) if n < length - 8 else 0.0
        value = 128 + int(round(127 * max(-1.0, min(1.0, s * gain)) * max(0.0, fade)))
        out.append(max(0, min(255, value)))
    return bytes(out)


# ---------------------------------------------------------------------------------------------
# Files
# ---------------------------------------------------------------------------------------------

def interleave(frames, stride):
    return bytes(frames[i][j] for j in range(stride) for i in range(len(frames)))


def ym2_file(frames):
    return b"YM2!" + interleave(frames, 14)


def ym6_file(score, frames, samples):
    s = score.settings
    header = b"YM6!" + b"QuEnLaR!" + struct.pack(
        ">IIHIHIH", len(frames), 1, len(samples), CHIP_CLOCK, 50, int(s["loop"]), 0)
    body = b"".join(struct.pack(">I", len(d)) + d for d in samples)
    texts = b"".join(t.encode("ascii") + b"\0" for t in (s["title"], s["author"], s["comment"]))
    return header + body + texts + interleave(frames, 16) + b"End!"


def check_activity(frames, stride, frame_rate=50):
    """Longest run of frames with every voice silent (no volume, no envelope, no drum)."""
    longest = run = 0
    for f in frames:
        sounding = any((f[8 + i] & 0x1F) != 0 for i in range(3))
        if stride == 14:
            sounding = sounding or bool(f[10] & 0x80)
        else:
            sounding = sounding or (f[3] & 0x70) == 0x70 or bool(f[1] & 0x30)
        run = 0 if sounding else run + 1
        longest = max(longest, run)
    return longest / float(frame_rate)


def compose(path):
    score = parse_score(path)
    names = list(score.samples)
    for letter, drum in score.drums.items():
        if "sample" in drum:
            if drum["sample"] not in names:
                raise ScoreError("%s: drum %s names unknown sample %r"
                                 % (path, letter, drum["sample"]))
            drum["number"] = str(names.index(drum["sample"]))
        elif "number" not in drum:
            raise ScoreError("%s: drum %s needs number= or sample=" % (path, letter))
        limit = len(names) if score.settings["format"] == "ym6" else 40
        if not drum["number"].isdigit() or int(drum["number"]) >= limit:
            raise ScoreError("%s: drum %s: number %s is not below %d"
                             % (path, letter, drum["number"], limit))
    rows = sequence(score)
    if not rows:
        raise ScoreError("%s: the song is empty" % path)
    tail = int(score.settings["tail"])
    if tail:
        # Let the last notes ring on: one more row of that many frames without new events.
        rows.append((tail, {}))
    frames = build_frames(score, rows)
    want = int(score.settings["frames"])
    if want and len(frames) != want:
        raise ScoreError("%s: %d frames composed, %d wanted" % (path, len(frames), want))
    if score.settings["format"] == "ym6":
        samples = [make_sample(n, recipe) for n, recipe in score.samples.items()]
        data = ym6_file(score, frames, samples)
        stride = 16
    else:
        data = ym2_file(frames)
        stride = 14
    return data, frames, stride


def main():
    ap = argparse.ArgumentParser(description="Compose a score into a YM tune.")
    ap.add_argument("score")
    ap.add_argument("-o", "--output", required=True)
    args = ap.parse_args()
    try:
        data, frames, stride = compose(args.score)
    except (ScoreError, OSError) as err:
        print("compose.py: %s" % err, file=sys.stderr)
        return 1
    silent = check_activity(frames, stride)
    tmp = args.output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, args.output)
    print("%s: %d frames (%.2f s), %d bytes, longest all-silent run %.2f s"
          % (args.output, len(frames), len(frames) / 50.0, len(data), silent))
    return 0


if __name__ == "__main__":
    sys.exit(main())
