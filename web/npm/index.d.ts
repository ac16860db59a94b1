/// <reference lib="dom" />
// Types of the tarnwhistle package (the same for its browser and Node entry points). The
// players and AudioBuffers are Web Audio types: the DOM library comes in for Node programs too.

/** Tune data: the bytes of a YM file or of an LZH archive holding one or more. */
export type TuneData = ArrayBufferView | ArrayBufferLike;

/** Stereo layouts: which chip voices sit left, centre and right. */
export type Layout = 'ABC' | 'ACB' | 'BAC' | 'BCA' | 'CAB' | 'CBA';

/** How a tune should sound; every field is optional (the defaults are given). */
export interface Settings {
  /** Hz, 8000..192000; default 44100. */
  sampleRate?: number;
  /** 1 mono, 2 interleaved stereo (left, right); default 1. */
  channels?: 1 | 2;
  /** Stereo: the voices placed left, centre, right; default 'ABC'. */
  layout?: Layout;
  /** Stereo width, percent 0..100; default 100. */
  separation?: number;
  /** Remove the DC offset (a high-pass near 10 Hz, settled from the first sample); default false. */
  dcFilter?: boolean;
  /** Passes through the loop section after the first pass; 0 plays once, -1 forever; default 0. */
  repeat?: number;
  /** After the last pass, play on this long while fading to silence, 0..3600 s; default 0. */
  fadeSeconds?: number;
  /** 'hifi': band-limited synthesis at the chip's own timing (default); 'exact': the engine's own model. */
  quality?: 'hifi' | 'exact';
  /** Gain in dB, -24..+24; default 0. */
  gainDb?: number;
  /** Which tune of an archive holding several: 0 (default) the first, 1 the second, ... */
  member?: number;
  /** Voices left out of the mix: bits (1 A, 2 B, 4 C) or [a, b, c] (true: muted); default 0. */
  mute?: number | [boolean, boolean, boolean];
  /** The stream begins this many sample frames into the tune; default 0. */
  startFrame?: number;
  /**
   * 0 (default): the tune's own end. Else the stream ends at this sample frame: the last
   * fadeSeconds before it fade out (the tune loops up to it), or with no fade a 5 ms ramp.
   */
  endFrame?: number;
}

/** The settings a tune plays with, every field filled (mute as bits). */
export type EffectiveSettings = Required<Omit<Settings, 'mute' | 'channels'>> & {
  mute: number;
  channels: 1 | 2;
};

/** A tune's facts, as the loader found them. */
export interface TuneInfo {
  /** 0 YM2, 1 YM3/YM3b, 3 YM5, 4 YM6, 32 tracker, 64 MIX1. */
  songType: number;
  /** Register frames or tracker rows. */
  frameCount: number;
  /** Frames per second. */
  frameRate: number;
  /** The frame the loop section starts at. */
  loopFrame: number;
  /** The chip's master clock, Hz. */
  masterClock: number;
  /** Bit 0 interleaved, 1 signed samples, 2 4-bit drums, 3 loaded. */
  attributes: number;
  /** Digidrums or tracker instruments. */
  drumCount: number;
  /** Tracker voices (else 0). */
  voiceCount: number;
  /** YMT2 frequency shift (else 0). */
  trackerFreqShift: number;
  /** True when the tune came in an archive member. */
  packed: boolean;
  /** Bytes of the tune image, after unpacking. */
  fileSize: number;
  /** Sample frames of the first pass. */
  passFrames: number;
  /** Sample frames of one more pass through the loop section. */
  loopFrames: number;
  /** LZH header level 0..3 when packed, else -1. */
  archiveLevel: number;
  /** Tunes in the archive (1 for a bare tune). */
  memberCount: number;
  /** True when the format carries its own title, author and comment. */
  textsFromFile: boolean;
  /** Such as "YM 6". */
  format: string;
  driver: string;
  /** The archive member's name, or "". */
  member: string;
  /** The archive method such as "-lh5-", or "". */
  method: string;
}

/** One chip voice as the last rendered frame left it. */
export interface Voice {
  /** 12-bit tone period. */
  tonePeriod: number;
  /** 5-bit noise period (shared by the voices). */
  noisePeriod: number;
  /** 4-bit volume. */
  volume: number;
  /** The volume follows the envelope. */
  envelope: boolean;
  toneOn: boolean;
  noiseOn: boolean;
}

/** Text keys of Tune.text. */
export type TextKey = 'title' | 'author' | 'comment' | 'format' | 'driver' | 'member' | 'method';

/**
 * What the loader or the library refused. `message` is the loader's own message for a
 * refused file, or names the setting out of range.
 */
export class TarnwhistleError extends Error {
  readonly name: 'TarnwhistleError';
  /** 'refused' (not a tune the loader takes), 'argument', 'memory', 'io', 'state'. */
  readonly code: 'refused' | 'argument' | 'memory' | 'io' | 'state';
}

/** One opened tune. Samples are interleaved (left, right) when stereo. */
export class Tune {
  private constructor();
  readonly info: TuneInfo;
  readonly settings: EffectiveSettings;
  readonly sampleRate: number;
  readonly channels: 1 | 2;
  /** UTF-8 texts (from the Atari ST character set), "" when absent. */
  readonly title: string;
  readonly author: string;
  readonly comment: string;
  /** Sample frames in all (passes, repeats, fade; or endFrame); -1 when endless. */
  readonly length: number;
  /** Sample frames rendered so far, or the frame seeked to. */
  readonly position: number;
  /** Seconds in all; Infinity when endless. */
  readonly duration: number;
  text(key: TextKey): string;
  /** Up to `frames` frames (default: the rest) as floats at full scale 1.0, never clamped. */
  render(frames?: number): Float32Array;
  /** As render, as signed 16-bit samples. */
  renderInt16(frames?: number): Int16Array;
  /** Moves to sample frame `frame`, clamped to 0..length. */
  seek(frame: number): void;
  /** The three voices A, B, C ([] for tunes without chip voices). */
  voices(): Voice[];
  /** Releases the tune; later calls throw a TarnwhistleError. */
  close(): void;
}

/** The engine: one instance of the WebAssembly module. */
export class Engine {
  private constructor();
  /** The library's version, such as "2.0.0". */
  readonly version: string;
  /** Opens a tune (the bytes are copied); throws a TarnwhistleError when refused. */
  open(data: TuneData, settings?: Settings): Tune;
  /** The whole tune as a 16-bit WAV file (RF64 past 4 GiB). */
  renderWav(data: TuneData, settings?: Settings): Uint8Array;
  /** The whole tune as an AudioBuffer (at the context's rate unless settings say otherwise). */
  renderAudioBuffer(context: BaseAudioContext, data: TuneData, settings?: Settings): AudioBuffer;
}

export interface LoadOptions {
  /** Where tarnwhistle.wasm is, when not next to the package's JavaScript. */
  wasmUrl?: string | URL;
}

/** Resolves to the engine (loaded once; later calls give the same one). */
export function load(options?: LoadOptions): Promise<Engine>;

/** The whole tune as a 16-bit WAV file (RF64 past 4 GiB). */
export function renderWav(data: TuneData, settings?: Settings): Promise<Uint8Array>;

/** The whole tune as an AudioBuffer of `context`. */
export function renderAudioBuffer(context: BaseAudioContext, data: TuneData,
                                  settings?: Settings): Promise<AudioBuffer>;

export interface PlayerOptions extends LoadOptions {
  /** Output channels: 2 (default) or 1. */
  channels?: 1 | 2;
  /** Where worklet.js is, when not next to the package's JavaScript. */
  workletUrl?: string | URL;
}

/** What a loaded tune is. */
export interface PlayerMetadata {
  info: TuneInfo;
  title: string;
  author: string;
  comment: string;
  /** Sample frames in all; -1 when endless. */
  length: number;
  sampleRate: number;
  settings: EffectiveSettings;
}

export interface PlayerEventMap {
  metadata: Event & {metadata: PlayerMetadata};
  ended: Event;
  error: Event & {error: TarnwhistleError};
}

/** A player on an AudioWorkletNode; the engine runs inside the worklet. */
export class Player extends EventTarget {
  private constructor();
  readonly context: BaseAudioContext;
  /** The node to connect() to the graph. */
  readonly node: AudioWorkletNode;
  readonly metadata: PlayerMetadata | null;
  /** Opens a tune (sampleRate and channels are the node's), paused at its start. */
  load(data: TuneData, settings?: Settings): PlayerMetadata;
  /** Plays on (from the start again after the end). */
  play(): void;
  pause(): void;
  /** Moves to `seconds`, clamped to the tune. */
  seek(seconds: number): void;
  /** Seconds played. */
  readonly currentTime: number;
  /** Seconds in all; Infinity when endless; 0 before a load. */
  readonly duration: number;
  readonly playing: boolean;
  /** Voices left out of the mix: bits (1 A, 2 B, 4 C) or [a, b, c]. */
  setMute(voices: number | [boolean, boolean, boolean]): void;
  /** Stereo width, percent 0..100. */
  setSeparation(percent: number): void;
  connect(destination: AudioNode, output?: number, input?: number): AudioNode;
  connect(destination: AudioParam, output?: number): void;
  disconnect(): void;
  addEventListener<K extends keyof PlayerEventMap>(
      type: K, listener: (event: PlayerEventMap[K]) => void,
      options?: boolean | AddEventListenerOptions): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject | null,
                   options?: boolean | AddEventListenerOptions): void;
  removeEventListener<K extends keyof PlayerEventMap>(
      type: K, listener: (event: PlayerEventMap[K]) => void,
      options?: boolean | EventListenerOptions): void;
  removeEventListener(type: string, listener: EventListenerOrEventListenerObject | null,
                      options?: boolean | EventListenerOptions): void;
}

/** Makes a player on `context` (adds the worklet module to it). */
export function createPlayer(context: BaseAudioContext, options?: PlayerOptions): Promise<Player>;
