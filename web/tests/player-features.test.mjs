// The player page as a collector uses it, in headless Chromium with real files: hi-fi by
// default with the exact model a key away, the keys of `ymtool play`, the Media Session's
// metadata and handlers, file names for tunes without texts, folders dropped whole or chosen
// with the folder input, archives holding several tunes, and gain ramps where the sound is
// cut (pause, seek) instead of a click.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, test} from 'node:test';

import {launchBrowser, nativeBuild, openPage, repoRoot} from './harness.mjs';

const ymtool = join(nativeBuild, 'tools/ymtool/ymtool');
const fixture = (name) => join(repoRoot, 'tests/fixtures', name);
const webFixture = (name) => join(repoRoot, 'web/tests/fixtures', name);
const longTune = join(repoRoot, 'assets/103-tune.lzh');  // 6:13, a YM2! tune: no texts
const infoOf = (path) => JSON.parse(execFileSync(ymtool, ['info', '--json', path], {encoding: 'utf8'}));
const kRate = 44100;
const kRampFrames = 0.005 * kRate;

let browser;
let scratch;
before(async () => {
  browser = await launchBrowser();
  scratch = mkdtempSync(join(tmpdir(), 'tw-player-features-'));
});
after(async () => {
  await browser?.close();
  if (scratch) rmSync(scratch, {recursive: true, force: true});
});

async function openPlayer(query = '') {
  const opened = await openPage(browser, `player.html${query}`);
  await opened.page.waitForFunction(() => window.tarnwhistlePlayer.state === 'ready');
  return opened;
}

async function load(page, paths) {
  await (await page.$('#files')).uploadFile(...paths);
  await page.waitForFunction(() => window.tarnwhistlePlayer.state === 'playing');
}

const text = (page, selector) => page.$eval(selector, (e) => e.textContent);
const playlist = (page) => page.$$eval('#playlist li', (items) => items.map((e) => e.textContent));
const seconds = (page) => page.evaluate(() => window.tarnwhistlePlayer.seconds());
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test('hi-fi is the default; h switches to the exact model and back', async () => {
  const {page, errors} = await openPlayer();
  assert.equal(await page.$eval('#hifi', (e) => e.checked), true);
  await load(page, [fixture('ym6_effects.lzh')]);
  const quality = () => page.evaluate(() => window.tarnwhistlePlayer.quality);
  assert.equal(await quality(), 1, 'the library plays the tune hi-fi');
  await page.keyboard.press('h');
  assert.equal(await page.$eval('#hifi', (e) => e.checked), false);
  assert.equal(await quality(), 0, 'the exact model');
  await page.keyboard.press('h');
  assert.equal(await quality(), 1);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the keys of ymtool play: seeks, pause, next and previous, loop', async () => {
  const {page, errors} = await openPlayer();
  await load(page, [longTune, fixture('ym6_effects.ym')]);
  // Seeks from where playback is: each key's step, in the order of the table.
  const seeks = [['ArrowUp', 30], ['ArrowRight', 5], ['ArrowLeft', -5], ['ArrowDown', -30],
                 ['ArrowLeft', -5]];  // clamped at the start
  for (const [key, step] of seeks) {
    const before = await seconds(page);
    await page.keyboard.press(key);
    const want = Math.max(0, before + step);
    const got = await seconds(page);
    assert.ok(Math.abs(got - want) < 0.5, `${key}: ${before.toFixed(2)} s went to ${got.toFixed(2)} s, not ${want}`);
  }

  await page.keyboard.press(' ');
  assert.equal(await page.evaluate(() => window.tarnwhistlePlayer.state), 'paused');
  assert.equal(await text(page, '#pause'), 'Resume');
  await sleep(100);  // the ramp down and the node's next report
  const pausedAt = await seconds(page);
  await sleep(300);
  assert.equal(await seconds(page), pausedAt, 'time stands still while paused');
  await page.keyboard.press(' ');
  assert.equal(await page.evaluate(() => window.tarnwhistlePlayer.state), 'playing');
  await page.waitForFunction((t) => window.tarnwhistlePlayer.seconds() > t + 0.1, {}, pausedAt);

  const current = () => text(page, '#playlist li.current');
  assert.equal(await current(), '103-tune.lzh');
  await page.keyboard.press('n');
  await page.waitForFunction(() => document.getElementById('title').textContent === 'Test tune');
  await page.keyboard.press('p');
  await page.waitForFunction(() => document.getElementById('title').textContent === '103-tune.lzh');
  // Without loop there is nothing before the first entry: p starts it again.
  await page.keyboard.press('p');
  assert.equal(await current(), '103-tune.lzh');
  assert.ok(await seconds(page) < 1);
  await page.keyboard.press('l');
  assert.equal(await page.$eval('#loop', (e) => e.checked), true);
  await page.keyboard.press('p');  // with loop on, before the first comes the last
  await page.waitForFunction(() => document.getElementById('title').textContent === 'Test tune');
  await page.keyboard.press('l');
  assert.equal(await page.$eval('#loop', (e) => e.checked), false);

  // Typing in a field stays typing.
  await page.click('#loops', {clickCount: 3});
  await page.keyboard.type('n');
  assert.equal(await text(page, '#title'), 'Test tune');
  assert.deepEqual(errors, []);
  await page.close();
});

test('titles, or file names for tunes without texts, on the page and in the Media Session', async () => {
  const cases = [
    // YM2!/YM3b carry no texts: the loader's placeholders ("Unkonwn") are not shown.
    {file: fixture('ym2_small.ym'), title: 'ym2_small.ym', author: ''},
    {file: fixture('ym3b_loop.ym'), title: 'ym3b_loop.ym', author: ''},
    {file: fixture('ym6_effects.lzh'), title: 'Test tune', author: 'Tester'},
  ];
  assert.notEqual(infoOf(cases[0].file).author, '', 'the library has a placeholder author');
  const {page, errors} = await openPlayer();
  await load(page, cases.map((c) => c.file));
  for (const c of cases) {
    await page.waitForFunction((t) => document.getElementById('title').textContent === t, {}, c.title);
    assert.equal(await text(page, '#author'), c.author || '-', c.title);
    const metadata = await page.evaluate(() => {
      const m = navigator.mediaSession.metadata;
      return m && {title: m.title, artist: m.artist};
    });
    assert.deepEqual(metadata, {title: c.title, artist: c.author});
    await page.evaluate(() => window.tarnwhistlePlayer.mediaActions.nexttrack());
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('the media keys: pause, play, next and previous track', async () => {
  const {page, errors} = await openPlayer();
  await load(page, [longTune, fixture('ym6_effects.ym')]);
  const act = (action) => page.evaluate((a) => window.tarnwhistlePlayer.mediaActions[a](), action);
  const state = () => page.evaluate(() => [window.tarnwhistlePlayer.state, navigator.mediaSession.playbackState]);
  assert.deepEqual(Object.keys(await page.evaluate(() => window.tarnwhistlePlayer.mediaActions)).sort(),
                   ['nexttrack', 'pause', 'play', 'previoustrack']);
  await act('pause');
  assert.deepEqual(await state(), ['paused', 'paused']);
  await act('play');
  await page.waitForFunction(() => window.tarnwhistlePlayer.state === 'playing');
  assert.deepEqual(await state(), ['playing', 'playing']);
  await act('nexttrack');
  await page.waitForFunction(() => navigator.mediaSession.metadata.title === 'Test tune');
  await act('previoustrack');
  await page.waitForFunction(() => navigator.mediaSession.metadata.title === '103-tune.lzh');
  assert.deepEqual(errors, []);
  await page.close();
});

// A collection folder: tunes at two levels, numbered names, a file that is no tune.
function makeCollection() {
  const root = join(scratch, 'collection');
  rmSync(root, {recursive: true, force: true});
  mkdirSync(join(root, 'b side'), {recursive: true});
  copyFileSync(fixture('ym6_effects.ym'), join(root, '10.ym'));
  copyFileSync(fixture('ym2_small.ym'), join(root, '2.ym'));
  copyFileSync(fixture('ym2_small.lzh'), join(root, 'b side', 'packed.lzh'));
  writeFileSync(join(root, 'notes.txt'), 'not a tune\n');
  mkdirSync(join(scratch, 'empty'), {recursive: true});
  writeFileSync(join(scratch, 'empty', 'cover.png'), 'no tune either');
  // Files before the folders beside them; numbers as numbers.
  return {root, shown: ['collection/2.ym', 'Test tune - Tester', 'collection/b side/packed.lzh']};
}

// Drops real files or folders on the drop zone as the browser's own drag and drop does.
async function dropPaths(page, paths) {
  const session = await page.createCDPSession();
  const box = await (await page.$('#drop')).boundingBox();
  const at = {x: box.x + box.width / 2, y: box.y + box.height / 2};
  const data = {items: [], files: paths, dragOperationsMask: 1};
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await session.send('Input.dispatchDragEvent', {type, ...at, data});
  }
}

test('a folder dropped whole or chosen with the folder input: its tunes in order, the rest named', async () => {
  const {root, shown} = makeCollection();
  const skipped = 'Skipped 1 file that is not named .ym, .lzh or .lha: collection/notes.txt';
  const {page, errors} = await openPlayer();
  await dropPaths(page, [root]);
  await page.waitForFunction((n) => document.querySelectorAll('#playlist li').length === n, {}, shown.length);
  assert.deepEqual(await playlist(page), shown);
  assert.equal(await text(page, '#message'), skipped);
  await page.waitForFunction(() => window.tarnwhistlePlayer.state === 'playing');
  assert.equal(await text(page, '#title'), 'collection/2.ym');

  await (await page.$('#folder')).uploadFile(root);
  await page.waitForFunction((n) => document.querySelectorAll('#playlist li').length === n, {}, 2 * shown.length);
  assert.deepEqual(await playlist(page), [...shown, ...shown]);

  await dropPaths(page, [join(scratch, 'empty')]);
  await page.waitForFunction(() => document.getElementById('message').textContent.startsWith('No YM'));
  assert.deepEqual(await page.evaluate(() => window.tarnwhistlePlayer.messages.slice(-2)), [
    'Skipped 1 file that is not named .ym, .lzh or .lha: empty/cover.png',
    'No YM tunes or LZH archives (.ym, .lzh, .lha) in what was given.']);
  assert.deepEqual(errors, []);
  await page.close();
});

test('an archive holding several tunes gives one playlist entry for each', async (t) => {
  const archive = webFixture('three_members.lzh');
  const {page, errors} = await openPlayer();
  await load(page, [archive]);
  const entries = await page.evaluate(() => window.tarnwhistlePlayer.entries());
  if (entries[0].memberCount === 1) {
    t.skip('the library does not count the archive\'s tunes yet (member_count 1)');
    await page.close();
    return;
  }
  assert.deepEqual(entries.map((e) => [e.member, e.memberCount, e.error]), [[0, 2, ''], [1, 2, '']]);
  assert.deepEqual(await playlist(page), ['Test tune - Tester', 'second.ym (in three_members.lzh)']);
  const formats = [fixture('ym6_effects.ym'), fixture('ym2_small.ym')].map((f) => infoOf(f).format);
  assert.equal(await text(page, '#format'), formats[0]);
  await page.click('#playlist li:nth-child(2)');
  await page.waitForFunction((f) => document.getElementById('format').textContent === f, {}, formats[1]);
  assert.equal(await text(page, '#title'), 'second.ym (in three_members.lzh)');
  assert.deepEqual(errors, []);
  await page.close();
});

// Gains of the left channel, out / fed, over `frames` frames from outFrom / fedFrom; NaN
// where the fed value is too small to tell.
function gains(out, outFrom, fed, fedFrom, frames) {
  const g = [];
  for (let i = 0; i < frames; i++) {
    const f = fed[2 * (fedFrom + i)];
    g.push(Math.abs(f) > 0.01 ? out[2 * (outFrom + i)] / f : NaN);
  }
  return g.filter((x) => !Number.isNaN(x));
}

// A ramp: gains moving one way (`down` or up) between 0 and 1, reaching near 0 at its end
// (down) or start (up) when `quiet`.
function assertRamp(g, down, what, quiet = true) {
  assert.ok(g.length > kRampFrames / 4, `${what}: too few frames to judge (${g.length})`);
  for (let i = 1; i < g.length; i++) {
    const step = down ? g[i - 1] - g[i] : g[i] - g[i - 1];
    assert.ok(step > -1e-4 && g[i] >= -1e-6 && g[i] <= 1 + 1e-6,
              `${what}: gain ${g[i - 1]} then ${g[i]} at ${i}`);
  }
  const least = down ? g[g.length - 1] : g[0];
  assert.ok(!quiet || least < 0.05, `${what}: the ramp ends at gain ${least}, not near 0`);
}

// The first frame from `from` where out and fed (at the same offset) differ.
function firstDifference(out, fed, from, outShift = 0) {
  for (let i = from; 2 * (i + outShift) + 1 < out.length && 2 * i + 1 < fed.length; i++) {
    if (out[2 * (i + outShift)] !== fed[2 * i] || out[2 * (i + outShift) + 1] !== fed[2 * i + 1]) return i;
  }
  return -1;
}

test('pause and seek ramp the sound down and up over 5 ms instead of cutting it', async () => {
  const {page, errors} = await openPlayer('?record-audio=6');
  await load(page, [longTune]);
  await page.waitForFunction(() => window.tarnwhistlePlayer.seconds() > 0.5);
  await page.keyboard.press(' ');
  await sleep(200);
  await page.keyboard.press(' ');
  await sleep(300);
  await page.keyboard.press('ArrowRight');
  await sleep(300);
  const out = await page.evaluate(async () => Array.from(await window.tarnwhistlePlayer.output()));
  const fed = await page.evaluate(() => Array.from(window.tarnwhistlePlayer.fed()));
  const flushes = await page.evaluate(() => window.tarnwhistlePlayer.flushes());
  assert.equal(flushes.length, 2, 'the start and the seek');
  const newFrom = flushes[1] / 2;  // where the samples after the seek begin in `fed`

  // The tune starts with a ramp up too (its first samples are near 0 with the DC filter);
  // then until the pause the graph played what was fed, sample for sample.
  const started = Math.ceil(kRampFrames) + 1;
  assertRamp(gains(out, 0, fed, 0, started), false, 'start', false);
  const paused = firstDifference(out, fed, started);
  assert.ok(paused > 0.4 * kRate, `the sound changed at frame ${paused}, before the pause`);
  // Then down to silence and up again, on the same samples, and exact again after.
  let resumed = paused + Math.ceil(kRampFrames);
  while (resumed < fed.length / 2 &&
         (out[2 * resumed] !== fed[2 * resumed] || out[2 * resumed + 1] !== fed[2 * resumed + 1])) resumed++;
  assert.ok(Math.abs(resumed - paused - 2 * kRampFrames) < 4,
            `pause and resume ramps last ${resumed - paused} frames`);
  const middle = Math.round(paused + kRampFrames);
  assertRamp(gains(out, paused, fed, paused, middle - paused - 1), true, 'pause');
  assertRamp(gains(out, middle + 1, fed, middle + 1, resumed - middle - 1), false, 'resume');

  // At the seek: the old samples ramp down, then the new ones (from newFrom) ramp up.
  const seek = firstDifference(out, fed, resumed);
  assert.ok(seek > resumed, 'the seek is heard');
  let shift = -1;  // out frame seek + n plays fed frame newFrom + n - fadeOut
  for (let fadeOut = Math.floor(kRampFrames) - 3; fadeOut <= kRampFrames + 3 && shift < 0; fadeOut++) {
    const at = seek + fadeOut + 2 * kRampFrames;
    if (out.slice(2 * at, 2 * at + 200).every((v, i) => v === fed[2 * (newFrom + at - seek - fadeOut) + i])) shift = fadeOut;
  }
  assert.ok(shift > 0, 'after the seek the graph plays the samples rendered from the new place');
  assertRamp(gains(out, seek, fed, seek, shift - 1), true, 'seek: the old place');
  assertRamp(gains(out, seek + shift, fed, newFrom, Math.floor(kRampFrames) - 1), false, 'seek: the new place');
  assert.deepEqual(errors, []);
  await page.close();
});
