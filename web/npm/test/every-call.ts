// Every call of the package, typed: checked by `tsc --strict --noEmit` (types.test.mjs)
// against the declarations the tarball ships. Never run.
import {
  Engine, Player, TarnwhistleError, Tune, createPlayer, load, renderAudioBuffer, renderWav,
  type EffectiveSettings, type Layout, type PlayerMetadata, type Settings, type TuneInfo, type Voice,
} from 'tarnwhistle';

export async function everyCall(bytes: Uint8Array, context: AudioContext): Promise<void> {
  const engine: Engine = await load();
  await load({wasmUrl: new URL('https://example.invalid/tarnwhistle.wasm')});
  const version: string = engine.version;
  const layout: Layout = 'CBA';
  const settings: Settings = {
    sampleRate: 48000, channels: 2, layout, separation: 50, dcFilter: true, repeat: -1,
    fadeSeconds: 2.5, quality: 'exact', gainDb: -3, member: 1, mute: [false, true, false],
    startFrame: 4800, endFrame: 480000,
  };
  const tune: Tune = engine.open(bytes, settings);
  engine.open(bytes.buffer, {mute: 5, quality: 'hifi'});
  engine.open(new DataView(bytes.buffer));
  const info: TuneInfo = tune.info;
  const texts: string[] = [tune.title, tune.author, tune.comment, tune.text('driver'), info.format,
                           info.member, info.method];
  const numbers: number[] = [info.songType, info.frameCount, info.frameRate, info.loopFrame,
                             info.masterClock, info.attributes, info.drumCount, info.voiceCount,
                             info.trackerFreqShift, info.fileSize, info.passFrames,
                             info.loopFrames, info.archiveLevel, info.memberCount,
                             tune.length, tune.position, tune.duration, tune.sampleRate];
  const flags: boolean[] = [info.packed, info.textsFromFile];
  const effective: EffectiveSettings = tune.settings;
  const muted: number = effective.mute;
  const floats: Float32Array = tune.render();
  const some: Float32Array = tune.render(4096);
  const ints: Int16Array = tune.renderInt16(128);
  tune.seek(44100);
  const voices: Voice[] = tune.voices();
  const periods: number[] = voices.map((v) => v.tonePeriod + v.noisePeriod + v.volume);
  const on: boolean[] = voices.map((v) => v.envelope || v.toneOn || v.noiseOn);
  tune.close();

  const wav: Uint8Array = engine.renderWav(bytes, {channels: 2});
  const wav2: Uint8Array = await renderWav(bytes);
  const buffer: AudioBuffer = engine.renderAudioBuffer(context, bytes);
  const buffer2: AudioBuffer = await renderAudioBuffer(new OfflineAudioContext(2, 1, 44100), bytes, {fadeSeconds: 1});

  const player: Player = await createPlayer(context, {channels: 2, workletUrl: '/worklet.js'});
  player.connect(context.destination);
  const node: AudioWorkletNode = player.node;
  const metadata: PlayerMetadata = player.load(bytes, {repeat: 1});
  player.addEventListener('metadata', (event) => console.log(event.metadata.title));
  player.addEventListener('ended', () => player.seek(0));
  player.addEventListener('error', (event) => {
    const error: TarnwhistleError = event.error;
    console.log(error.code, error.message);
  });
  player.play();
  player.pause();
  player.seek(12.5);
  const times: number[] = [player.currentTime, player.duration];
  const playing: boolean = player.playing;
  player.setMute([true, false, false]);
  player.setMute(4);
  player.setSeparation(70);
  player.disconnect();

  try {
    engine.open(new Uint8Array(4));
  } catch (error) {
    if (error instanceof TarnwhistleError && error.code === 'refused') console.log(error.message);
  }
  console.log(version, texts, numbers, flags, muted, floats, some, ints, periods, on, wav, wav2,
              buffer, buffer2, node, metadata, times, playing);
}

// Wrong uses the declarations refuse.
export function refused(engine: Engine, bytes: Uint8Array): void {
  // @ts-expect-error: quality is 'hifi' or 'exact'
  engine.open(bytes, {quality: 1});
  // @ts-expect-error: no such setting
  engine.open(bytes, {sampelRate: 48000});
  // @ts-expect-error: layouts are the six names
  engine.open(bytes, {layout: 'AAA'});
  // @ts-expect-error: channels 1 or 2
  engine.open(bytes, {channels: 3});
  // @ts-expect-error: a string is not tune data
  engine.open('tune.ym');
}
