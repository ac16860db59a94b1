// The player page in headless Chromium: files through its file input, the loader's message
// for a refused one (the playlist goes on), the texts shown, and the WAV download equal to
// `ymtool render` of the same file with the same settings, byte for byte.
import assert from 'node:assert/strict';
import {execFileSync, spawnSync} from 'node:child_process';
import {existsSync, mkdtempSync, readdirSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, test} from 'node:test';

import {launchBrowser, nativeBuild, openPage, repoRoot} from './harness.mjs';
import {riffChunks} from './wav.mjs';

const ymtool = join(nativeBuild, 'tools/ymtool/ymtool');
const fixture = (name) => join(repoRoot, 'tests/fixtures', name);

let browser;
let scratch;
before(async () => {
  browser = await launchBrowser();
  scratch = mkdtempSync(join(tmpdir(), 'tw-player-test-'));
});
after(async () => {
  await browser?.close();
  if (scratch) rmSync(scratch, {recursive: true, force: true});
});

async function openPlayer() {
  const opened = await openPage(browser, 'player.html');
  await opened.page.waitForFunction(() => window.tarnwhistlePlayer.state === 'ready');
  return opened;
}

async function addFiles(page, paths) {
  const input = await page.$('#files');
  await input.uploadFile(...paths);
}

test('a refused file shows the loader\'s message; the playlist goes on with the next', async () => {
  const refused = spawnSync(ymtool, ['info', fixture('ym4.ym')], {encoding: 'utf8'});
  assert.equal(refused.status, 1);
  const loaderMessage = refused.stderr.trim().replace(/^ymtool: [^:]*: /, '');
  const info = JSON.parse(execFileSync(ymtool, ['info', '--json', fixture('ym6_effects.lzh')],
                                       {encoding: 'utf8'}));

  const {page, errors} = await openPlayer();
  await addFiles(page, [fixture('ym4.ym'), fixture('ym6_effects.lzh')]);
  await page.waitForFunction(() => document.querySelectorAll('#playlist li').length === 2);
  assert.equal(await page.$eval('#message', (e) => e.textContent), `ym4.ym: ${loaderMessage}`);
  assert.equal(await page.$eval('#playlist li.refused .why', (e) => e.textContent), loaderMessage);
  await page.waitForFunction(() => window.tarnwhistlePlayer.state === 'playing');
  assert.equal(await page.$eval('#title', (e) => e.textContent), info.title || '-');
  assert.equal(await page.$eval('#author', (e) => e.textContent), info.author || '-');
  assert.equal(await page.$eval('#format', (e) => e.textContent), info.format);
  assert.equal(await page.$eval('#playlist li.current', (e) => e.textContent),
               `${info.title}${info.author ? ` - ${info.author}` : ''}`);
  // Time runs.
  await page.waitForFunction(() => document.getElementById('time').textContent !== '0:00',
                             {timeout: 5000});
  assert.deepEqual(errors, []);
  await page.close();
});

// The library-based ymtool writes through libsndfile with the DC filter on by default.
const ymtoolOnTheLibrary =
    spawnSync(ymtool, ['render', '--help'], {encoding: 'utf8'}).stdout.includes('--no-dc-filter');

// ymtool with the library's default (hi-fi) has --exact for the engine's own model; before
// that, hi-fi was its --hifi option.
const ymtoolHasExact =
    spawnSync(ymtool, ['render', '--help'], {encoding: 'utf8'}).stdout.includes('--exact');

// Page switches and ymtool options that choose the same rendering.
const downloadCases = [
  {name: 'defaults (hi-fi)', ui: {}, args: ymtoolHasExact ? [] : ['--hifi']},
  {name: 'stereo ACB, 2 loops, 1.5 s fade, no DC filter',
   ui: {layout: '1', loops: '2', fade: '1.5', dc: false},
   args: ['--stereo', 'acb', '--loops', '2', '--fade', '1.5', '--no-dc-filter',
          ...(ymtoolHasExact ? [] : ['--hifi'])]},
  // Compared only where ymtool can choose the exact model.
  ...(ymtoolHasExact ? [{name: 'the exact model', ui: {hifi: false}, args: ['--exact']}] : []),
];

test('the WAV download equals ymtool render of the same file, byte for byte',
     {skip: ymtoolOnTheLibrary ? false : 'ymtool does not render through the library yet'},
     async () => {
  const tune = fixture('ym6_effects.lzh');
  const {page, errors} = await openPlayer();
  const downloads = join(scratch, 'downloads');
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
  await addFiles(page, [tune]);
  await page.waitForFunction(() => !document.getElementById('download').disabled);

  for (const c of downloadCases) {
    const reference = join(scratch, `${c.name}.wav`);
    execFileSync(ymtool, ['render', tune, '-o', reference, ...c.args]);
    const want = readFileSync(reference);
    // The software tag names the program that wrote the file: the page is given ymtool's
    // text, so the rest of the file can be compared whole.
    const software = riffChunks(want).find((chunk) => chunk.id === 'LIST');
    const isft = software ? listText(want, software, 'ISFT') : '';
    await page.evaluate((ui, isft) => {
      const set = (id, value) => {
        const element = document.getElementById(id);
        if (typeof value === 'boolean') element.checked = value; else element.value = value;
        element.dispatchEvent(new Event('change'));
      };
      set('layout', ui.layout ?? 'mono');
      set('loops', ui.loops ?? '1');
      set('fade', ui.fade ?? '0');
      set('dc', ui.dc ?? true);
      set('hifi', ui.hifi ?? true);
      window.tarnwhistlePlayer.softwareText = isft;
    }, c.ui, isft);
    rmSync(downloads, {recursive: true, force: true});
    await page.click('#download');
    const saved = join(downloads, 'ym6_effects.wav');
    for (let i = 0; i < 100 && !existsSync(saved); i++) await new Promise((r) => setTimeout(r, 100));
    assert.ok(existsSync(saved), `${c.name}: nothing downloaded (${existsSync(downloads) ? readdirSync(downloads) : 'no folder'})`);
    const got = readFileSync(saved);
    assert.equal(got.length, want.length, `${c.name}: size`);
    assert.ok(got.equals(want), `${c.name}: the bytes differ`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

// The text of sub-chunk `id` of a LIST INFO chunk (without its terminating zeros).
function listText(bytes, list, id) {
  for (let at = list.offset + 4; at + 8 <= list.offset + list.size;) {
    const size = bytes.readUInt32LE(at + 4);
    if (bytes.toString('latin1', at, at + 4) === id) {
      return bytes.toString('latin1', at + 8, at + 8 + size).replace(/\0+$/, '');
    }
    at += 8 + size + (size & 1);
  }
  return '';
}

test('a download past the 4 GiB a WAV file can hold is refused with a message', async () => {
  const {page, errors} = await openPlayer();
  // 99 passes of a 6:13 tune in stereo: 6.5 GB of samples.
  await addFiles(page, [join(repoRoot, 'assets/103-tune.lzh')]);
  await page.waitForFunction(() => !document.getElementById('download').disabled);
  await page.evaluate(() => {
    for (const [id, value] of [['layout', '0'], ['loops', '99']]) {
      document.getElementById(id).value = value;
      document.getElementById(id).dispatchEvent(new Event('change'));
    }
  });
  await page.click('#download');
  assert.equal(await page.$eval('#message', (e) => e.textContent),
               '103-tune.lzh: 615:27 is longer than a WAV file can hold (4 GiB): choose fewer loops.');
  assert.equal(await page.evaluate(() => window.tarnwhistlePlayer.downloads), undefined);
  assert.deepEqual(errors, []);
  await page.close();
});
