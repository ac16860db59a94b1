// The intro page in headless Chromium: its frames are the native headless backend's, its
// sound is the intro's stream sample for sample, Escape ends it about 4 s later, and it can
// be watched again. Needs the native build (tarnwhistle, introrender) and the served site.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readdirSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, test} from 'node:test';

import {launchBrowser, nativeBuild, openPage, repoRoot} from './harness.mjs';
import {wavSamples} from './wav.mjs';

const kEscapeAtMs = 1000;
const kRate = 44100;

let browser;
let scratch;
before(async () => {
  browser = await launchBrowser();
  scratch = mkdtempSync(join(tmpdir(), 'tw-intro-test-'));
});
after(async () => {
  await browser?.close();
  if (scratch) rmSync(scratch, {recursive: true, force: true});
});

// In the page: decodes each PNG (base64) with the browser's own decoder and compares its
// pixels with the canvas after one more step; returns the frames that differ.
async function compareFrames(page, pngs, firstIndex) {
  return page.evaluate(async (pngs, firstIndex) => {
    const canvas = document.getElementById('screen');
    const screen = canvas.getContext('2d');
    const scratch = new OffscreenCanvas(320, 240).getContext('2d');
    const differing = [];
    for (let i = 0; i < pngs.length; i++) {
      const index = firstIndex + i;
      if (index > 0) window.tarnwhistleIntro.step(1);
      const bytes = Uint8Array.from(atob(pngs[i]), (c) => c.charCodeAt(0));
      const image = await createImageBitmap(new Blob([bytes], {type: 'image/png'}),
                                            {colorSpaceConversion: 'none'});
      scratch.drawImage(image, 0, 0);
      const want = scratch.getImageData(0, 0, 320, 240).data;
      const got = screen.getImageData(0, 0, 320, 240).data;
      let wrong = 0;
      for (let p = 0; p < want.length; p++) if (want[p] !== got[p]) wrong++;
      if (wrong > 0) differing.push({frame: index, values: wrong});
    }
    return differing;
  }, pngs, firstIndex);
}

test('step mode: every canvas frame equals the headless recording, through Escape and the end',
     async () => {
  const record = join(scratch, 'record');
  execFileSync(join(nativeBuild, 'shell/tarnwhistle'),
               ['--headless', '--record', record, '--escape-at', String(kEscapeAtMs / 1000)]);
  const frames = readdirSync(join(record, 'frames')).filter((f) => f.endsWith('.png')).sort();
  assert.ok(frames.length > 300, `only ${frames.length} frames recorded`);

  const {page, errors} = await openPage(browser, 'index.html?step');
  await page.waitForFunction(() => window.tarnwhistleIntro.status.state === 'ready');
  assert.equal(await page.evaluate((ms) => window.tarnwhistleIntro.start(ms), kEscapeAtMs), 1);
  const differing = [];
  for (let first = 0; first < frames.length; first += 60) {
    const batch = frames.slice(first, first + 60)
        .map((name) => readFileSync(join(record, 'frames', name)).toString('base64'));
    differing.push(...await compareFrames(page, batch, first));
  }
  assert.deepEqual(differing, []);
  // The recording's last frame was the last one presented: the next step ends the intro.
  assert.equal(await page.evaluate(() => window.tarnwhistleIntro.step(1)), 0);
  const status = await page.evaluate(() => window.tarnwhistleIntro.status);
  assert.equal(status.state, 'ended');
  assert.equal(status.exitCode, 0);
  assert.deepEqual(errors, []);
  await page.close();
});

// The intro's stream starts with its two buffers (2 x 2205 samples), filled when the stream
// opens, before the first tune is loaded: silence. The tune follows, as introrender renders
// it with the stream's timing; the native headless recording holds the same.
const kPrimedSamples = 2 * 2205;

test('live: the first 5 s fed to the audio graph are the intro stream; Escape ends it ~4 s later',
     async () => {
  const reference = join(scratch, 'reference.wav');
  // The intro plays the engine's exact model with its own call-size timing: introrender
  // renders just that.
  const introrender = join(nativeBuild, 'tools/introrender/introrender');
  execFileSync(introrender, [join(repoRoot, 'assets/103-tune.lzh'), '-o', reference, '--loop',
                             '--seconds', '5', '--chunk', '2205']);
  const tune = wavSamples(reference);
  assert.equal(tune.length, 5 * kRate);
  const headless = join(scratch, 'headless');
  execFileSync(join(nativeBuild, 'shell/tarnwhistle'),
               ['--headless', '--record', headless, '--escape-at', '6']);
  const played = wavSamples(join(headless, 'audio.wav'));

  const {page, errors} = await openPage(browser, 'index.html?record-audio=5');
  await page.waitForFunction(() => window.tarnwhistleIntro.status.state === 'ready');
  await page.click('#start');  // a real gesture: the audio context may start
  await page.waitForFunction(
      (n) => window.tarnwhistleIntro.recording().length >= n, {timeout: 20000}, 5 * kRate);
  const fed = await page.evaluate(() => Array.from(window.tarnwhistleIntro.recording()));
  assert.equal(fed.length, 5 * kRate);
  const firstDifference = (want) => fed.findIndex((value, i) => value !== want[i]);
  const expected = new Int16Array(fed.length);
  expected.set(tune.subarray(0, fed.length - kPrimedSamples), kPrimedSamples);
  assert.equal(firstDifference(expected), -1, 'differs from introrender --chunk 2205');
  assert.equal(firstDifference(played), -1, 'differs from the headless intro\'s sound');
  assert.equal(await page.evaluate(() => window.tarnwhistleIntro.status.sampleRate), kRate);

  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.tarnwhistleIntro.status.state === 'ended',
                             {timeout: 15000});
  const events = await page.evaluate(() => window.tarnwhistleIntro.status.events);
  const escape = events.find((e) => e.type === 'key' && e.key === 'Escape');
  const end = events.find((e) => e.type === 'ended');
  const seconds = (end.t - escape.t) / 1000;
  assert.ok(seconds > 4.0 && seconds < 5.0, `ended ${seconds} s after Escape`);
  assert.equal(end.exitCode, 0);
  assert.equal(await page.evaluate(() => window.tarnwhistleIntro.soundQueued()), 0);
  assert.ok(await page.$eval('#ended', (e) => !e.hidden), 'no "watch again" offered');

  // Watch again: it runs from the start.
  await page.click('#again');
  await page.waitForFunction(() => window.tarnwhistleIntro.status.state === 'running');
  assert.ok(await page.$eval('#ended', (e) => e.hidden));
  assert.deepEqual(errors, []);
  await page.close();
});
