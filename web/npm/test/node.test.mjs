// The package in Node, installed from its tarball: tunes rendered through it equal
// `ymtool render` of the same files with the same settings, sample for sample (floats and
// 16-bit WAV files), seeks land where an uninterrupted render is, a refused file's message
// is the loader's, and hostile settings and arguments get clear errors.
import assert from 'node:assert/strict';
import {execFileSync, spawnSync} from 'node:child_process';
import {readFileSync} from 'node:fs';
import {join} from 'node:path';
import {pathToFileURL} from 'node:url';
import {after, before, test} from 'node:test';

import {riffChunks} from '../../tests/wav.mjs';
import {fixture, importPackage, scratchInstall, ymtool} from './setup.mjs';

let scratch;
let tw;
let engine;
before(async () => {
  scratch = scratchInstall();
  tw = await importPackage(scratch.dir);
  engine = await tw.load();
});
after(() => scratch?.remove());

// ymtool render FILE with `args` into a WAV file; its fmt chunk and data bytes.
function ymtoolRender(file, args, bits = '32f') {
  const out = join(scratch.dir, `out-${bits}.wav`);
  execFileSync(ymtool, ['render', fixture(file), '-o', out, '--quiet', '--bits', bits, ...args]);
  const bytes = readFileSync(out);
  const chunks = riffChunks(bytes);
  const chunk = (id) => {
    const c = chunks.find((k) => k.id === id);
    return new Uint8Array(bytes.subarray(c.offset, c.offset + c.size));
  };
  return {bytes, fmt: chunk('fmt '), data: chunk('data')};
}

const floatsOf = (data) => new Float32Array(data.buffer, data.byteOffset, data.byteLength / 4);
const bytesOf = (samples) => new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);

// The first index where two sample arrays differ, or -1 (a shorter one differs at its end).
function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (!Object.is(a[i], b[i])) return i;
  return a.length === b.length ? -1 : n;
}

function assertSameSamples(actual, expected, what) {
  const at = firstDifference(actual, expected);
  assert.equal(at, -1, `${what}: lengths ${actual.length} / ${expected.length}, first difference at ` +
               `${at}: ${actual[at]} against ymtool's ${expected[at]}`);
}

const rate = 44100;
// ymtool's options and the package's settings for the same sound (ymtool's DC filter is on
// unless --no-dc-filter; the library's is off unless asked for).
const cases = [
  {name: 'a packed tune, ymtool\'s defaults', file: 'ym6_effects.lzh', args: [],
   settings: {dcFilter: true}},
  {name: 'stereo ACB at 50 %, exact model, no DC filter', file: 'ym2_small.ym',
   args: ['--stereo', 'acb', '--separation', '50', '--exact', '--no-dc-filter'],
   settings: {channels: 2, layout: 'ACB', separation: 50, quality: 'exact'}},
  {name: '22050 Hz with +12 dB: floats past full scale, never clamped', file: 'ym5_4bit.ym',
   args: ['--rate', '22050', '--gain', '12'], settings: {sampleRate: 22050, gainDb: 12, dcFilter: true},
   overFullScale: true},
  {name: 'three passes and a fade, stereo CBA', file: 'ym3b_loop.ym',
   args: ['--loops', '3', '--fade', '0.5', '--stereo', 'cba'],
   settings: {repeat: 2, fadeSeconds: 0.5, channels: 2, layout: 'CBA', dcFilter: true}},
  {name: 'the second tune of an archive', file: 'web/tests/fixtures/three_members.lzh',
   args: ['--member', '2'], settings: {member: 1, dcFilter: true}},
  {name: 'a tracker tune at 48000 Hz', file: 'ymt1.ym', args: ['--rate', '48000'],
   settings: {sampleRate: 48000, dcFilter: true}},
  {name: 'a span: from 0.25 s, 0.75 s long, the last 0.25 s fading', file: 'ym6_effects.lzh',
   args: ['--start', '0.25', '--seconds', '0.75', '--fade', '0.25'],
   settings: {startFrame: Math.floor(0.25 * rate), endFrame: Math.floor(0.25 * rate) + Math.floor(0.75 * rate),
              fadeSeconds: 0.25, dcFilter: true}},
  {name: 'a cut with no fade (the 5 ms ramp)', file: 'ym6_effects.lzh', args: ['--seconds', '0.5', '--no-dc-filter'],
   settings: {endFrame: Math.floor(0.5 * rate)}},
];

for (const c of cases) {
  test(`render() equals ymtool render --bits 32f: ${c.name}`, () => {
    const expected = floatsOf(ymtoolRender(c.file, c.args).data);
    const tune = engine.open(readFileSync(fixture(c.file)), c.settings);
    const samples = tune.render();
    assertSameSamples(samples, expected, c.name);
    assert.ok(samples.length > 0);
    if (c.overFullScale) assert.ok(samples.some((s) => Math.abs(s) > 1), 'no sample past full scale');
    assert.equal(tune.position, tune.length);
    tune.close();
  });
}

test('renderInt16() and renderWav() equal ymtool render\'s 16-bit WAV file', async () => {
  const args = ['--stereo', 'bac', '--loops', '2', '--fade', '0.3'];
  const settings = {channels: 2, layout: 'BAC', repeat: 1, fadeSeconds: 0.3, dcFilter: true};
  const expected = ymtoolRender('ym6_effects.lzh', args, '16');
  const bytes = readFileSync(fixture('ym6_effects.lzh'));
  const tune = engine.open(bytes, settings);
  assertSameSamples(bytesOf(tune.renderInt16()), expected.data, 'renderInt16');
  tune.close();
  for (const wav of [engine.renderWav(bytes, settings), await tw.renderWav(bytes, settings)]) {
    const chunks = riffChunks(wav);
    const chunk = (id) => chunks.find((k) => k.id === id);
    assert.deepEqual(wav.subarray(chunk('fmt ').offset, chunk('fmt ').offset + 16), expected.fmt.subarray(0, 16));
    const data = chunk('data');
    assertSameSamples(wav.subarray(data.offset, data.offset + data.size), expected.data, 'renderWav');
    assert.equal(new DataView(wav.buffer).getUint32(4, true), wav.length - 8);  // the RIFF size
    assert.equal(data.offset + data.size, wav.length);
  }
});

test('seeks land where an uninterrupted render is (DC filter off), clamped to the tune', () => {
  const settings = {channels: 2, repeat: 1};
  const full = floatsOf(ymtoolRender('ym6_effects.lzh', ['--stereo', 'abc', '--loops', '2', '--no-dc-filter']).data);
  const tune = engine.open(readFileSync(fixture('ym6_effects.lzh')), settings);
  const length = tune.length;
  assert.equal(length * 2, full.length);
  const seeks = [[4410, 4410], [0, 0], [length - 100, length - 100], [60001, 60001], [length, length],
                 [length + 5000, length], [-10, 0], [1e300, length], [-Infinity, 0], [2 ** 53, length]];
  for (const [target, landed] of seeks) {
    tune.seek(target);
    assert.equal(tune.position, landed, `seek(${target})`);
    const got = tune.render(3000);
    const expected = full.subarray(landed * 2, Math.min(full.length, (landed + 3000) * 2));
    assertSameSamples(got, expected, `after seek(${target})`);
  }
  assert.throws(() => tune.seek(NaN), TypeError);
  tune.close();
});

test('texts, facts and voices as ymtool info gives them', () => {
  const file = 'ym6_effects.lzh';
  const info = JSON.parse(execFileSync(ymtool, ['info', '--json', fixture(file)], {encoding: 'utf8'}));
  const tune = engine.open(readFileSync(fixture(file)));
  assert.equal(tune.title, info.title);
  assert.equal(tune.author, info.author);
  assert.equal(tune.comment, info.comment);
  assert.equal(tune.info.format, info.format);
  assert.equal(tune.info.member, info.member);
  assert.equal(tune.info.method, info.archiveMethod);
  for (const key of ['songType', 'frameCount', 'frameRate', 'loopFrame', 'masterClock', 'drumCount',
                     'memberCount', 'fileSize']) {
    assert.equal(tune.info[key], info[key], key);
  }
  assert.equal(tune.info.packed, true);
  assert.equal(tune.length, tune.info.passFrames);
  assert.equal(engine.version, execFileSync(ymtool, ['--version'], {encoding: 'utf8'}).match(/(\d+\.\d+\.\d+)/)[1]);
  tune.render(2000);
  const voices = tune.voices();
  assert.equal(voices.length, 3);
  for (const v of voices) {
    assert.deepEqual(Object.keys(v), ['tonePeriod', 'noisePeriod', 'volume', 'envelope', 'toneOn', 'noiseOn']);
  }
  tune.close();
  assert.throws(() => tune.render(10), {name: 'TarnwhistleError', code: 'state'});
  tune.close();  // twice is harmless
});

test('mute leaves voices out: the mix of the rest, by the voice bits', () => {
  const bytes = readFileSync(fixture('ym6_effects.lzh'));
  const render = (mute) => {
    const tune = engine.open(bytes, {mute, quality: 'exact'});
    const samples = tune.render();
    tune.close();
    return samples;
  };
  const all = render(7);
  assert.equal(new Set(all.subarray(50)).size, 1, 'all voices muted: not one level once the filters settle');
  const none = render(0);
  assert.deepEqual(render([false, true, false]), render(2));
  // The chip's voices add: without B the mix lacks exactly what B alone (A and C muted)
  // brings above silence, to within the model's integer rounding (3 steps of 2^-15).
  for (const [voice, bits] of [['A', 1], ['B', 2], ['C', 4]]) {
    const without = render(bits);
    const alone = render(7 & ~bits);
    assert.notDeepEqual(without, none, `muting ${voice} changes nothing`);
    let worst = 0;
    for (let i = 0; i < none.length; i++) {
      worst = Math.max(worst, Math.abs((none[i] - without[i]) - (alone[i] - all[i])));
    }
    assert.ok(worst <= 3 / 32768, `voice ${voice}: the parts differ by ${worst * 32768} steps`);
  }
});

test('a refused file throws a TarnwhistleError with the loader\'s message', () => {
  for (const file of ['ym4.ym', 'truncated_ym6.ym', 'bad_crc.lzh', 'unknown.ym']) {
    const refused = spawnSync(ymtool, ['info', fixture(file)], {encoding: 'utf8'});
    assert.equal(refused.status, 1, file);
    const message = refused.stderr.trim().replace(/^ymtool: [^:]*: /, '');
    assert.throws(() => engine.open(readFileSync(fixture(file))),
                  (error) => error instanceof tw.TarnwhistleError && error.code === 'refused' &&
                             error.message === message, file);
  }
  assert.throws(() => engine.open(new Uint8Array(0)), {name: 'TarnwhistleError', code: 'refused'});
});

test('hostile settings and arguments get clear errors, never a crash', () => {
  const bytes = readFileSync(fixture('ym2_small.ym'));
  const refusals = [
    [{sampleRate: 7999}, 'sampleRate must be 8000..192000'],
    [{sampleRate: 1e300}, 'sampleRate must be a whole number'],
    [{sampleRate: 44100.5}, 'sampleRate must be a whole number'],
    [{channels: 3}, 'channels must be 1 or 2'],
    [{layout: 'XYZ'}, 'layout must be one of ABC, ACB, BAC, BCA, CAB, CBA'],
    [{quality: 'best'}, "quality must be 'hifi' or 'exact'"],
    [{dcFilter: 1}, 'dcFilter must be true or false'],
    [{fadeSeconds: NaN}, 'fadeSeconds must be a finite number'],
    [{gainDb: Infinity}, 'gainDb must be a finite number'],
    [{repeat: -2}, 'repeat must be -1 or more'],
    [{member: -1}, 'member must be 0 or more'],
    [{endFrame: 2 ** 60}, 'endFrame must be a whole number below 2^53'],
    [{startFrame: '5'}, 'startFrame must be a finite number'],
    [{sampelRate: 48000}, 'unknown setting "sampelRate"'],
  ];
  for (const [settings, message] of refusals) {
    assert.throws(() => engine.open(bytes, settings),
                  (e) => e instanceof tw.TarnwhistleError && e.code === 'argument' && e.message === message,
                  JSON.stringify(settings));
  }
  for (const settings of [{mute: 8}, {mute: -1}, {member: 2 ** 31 - 1}, {gainDb: 25}, {separation: 101}]) {
    assert.throws(() => engine.open(bytes, settings), tw.TarnwhistleError, JSON.stringify(settings));
  }
  assert.throws(() => engine.open('not bytes'), TypeError);
  const tune = engine.open(bytes);
  assert.throws(() => tune.render(-1), RangeError);
  assert.throws(() => tune.render(1.5), RangeError);
  assert.equal(tune.render(2 ** 53 - 1).length, tune.length);  // the rest of the tune, no more
  assert.equal(tune.render(100).length, 0);
  tune.close();
  assert.throws(() => engine.renderWav(readFileSync(fixture('mix1_signed.ym'))),
                {name: 'TarnwhistleError', message: 'a MIX1 tune has no chip data to play'});
  assert.throws(() => engine.renderWav(bytes, {repeat: -1}), {name: 'TarnwhistleError', code: 'state'});
  const endless = engine.open(bytes, {repeat: -1});
  assert.equal(endless.length, -1);
  assert.equal(endless.duration, Infinity);
  assert.throws(() => endless.render(), {name: 'TarnwhistleError', code: 'state'});
  assert.equal(endless.render(100000).length, 100000);
  assert.throws(() => endless.render(2 ** 40), {name: 'TarnwhistleError', code: 'memory'});
  endless.close();
});

test('WAV headers: RIFF up to 4 GiB, RF64 with a ds64 chunk past it', async () => {
  const {wavHeader} = await import(pathToFileURL(join(scratch.dir, 'node_modules/tarnwhistle/core.js')).href);
  const tag = (bytes, at) => String.fromCharCode(...bytes.subarray(at, at + 4));
  // 44 header bytes (no texts): the RIFF size field counts 36 of them and the data.
  const largest = wavHeader({sampleRate: 44100, channels: 2, dataBytes: 0xFFFFFFFF - 36});
  assert.equal(tag(largest, 0), 'RIFF');
  assert.equal(new DataView(largest.buffer).getUint32(4, true), 0xFFFFFFFF);
  assert.equal(tag(wavHeader({sampleRate: 44100, channels: 2, dataBytes: 0xFFFFFFFF - 35}), 0), 'RF64');
  const dataBytes = 6 * 2 ** 30;  // 6 GiB
  const big = wavHeader({sampleRate: 48000, channels: 2, dataBytes, texts: {title: 'x'}});
  const view = new DataView(big.buffer);
  assert.equal(tag(big, 0), 'RF64');
  assert.equal(view.getUint32(4, true), 0xFFFFFFFF);
  assert.equal(tag(big, 12), 'ds64');
  assert.equal(view.getUint32(16, true), 28);
  assert.equal(view.getBigUint64(20, true), BigInt(big.length - 8 + dataBytes));
  assert.equal(view.getBigUint64(28, true), BigInt(dataBytes));
  assert.equal(view.getBigUint64(36, true), BigInt(dataBytes / 4));
  assert.equal(tag(big, big.length - 8), 'data');
  assert.equal(view.getUint32(big.length - 4, true), 0xFFFFFFFF);
});
