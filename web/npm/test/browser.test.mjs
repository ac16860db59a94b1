// The package in a page, as its users build one: a small app (app/) importing 'tarnwhistle'
// from the installed tarball, bundled by Vite and by webpack, each served with
// `Content-Security-Policy: script-src 'self' 'wasm-unsafe-eval'` and nothing looser, run in
// headless Chromium. The player's worklet (with the engine inside) plays: sound reaches the
// graph, currentTime moves, a seek lands, 'ended' fires at the end of a short tune; a refused
// file gives the loader's message; decoding to an AudioBuffer equals the engine's render.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {copyFileSync, cpSync, readFileSync, writeFileSync} from 'node:fs';
import {createServer} from 'node:http';
import {extname, join, normalize} from 'node:path';
import {after, before, test} from 'node:test';
import {build} from 'vite';
import webpack from 'webpack';

import {launchBrowser} from '../../tests/harness.mjs';
import {fixture, scratchInstall, ymtool} from './setup.mjs';

const kPolicy = "script-src 'self' 'wasm-unsafe-eval'";
const kTypes = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                '.lzh': 'application/octet-stream', '.ym': 'application/octet-stream'};

let scratch;
let server;
let url;
let browser;

// The app built by webpack 5 into dist-webpack/ (production mode: no eval), with a page of
// its own loading the bundle as a classic script, as webpack emits it.
async function buildWithWebpack(root) {
  const out = join(root, 'dist-webpack');
  const stats = await new Promise((resolve, reject) => webpack({
    mode: 'production', context: root, entry: './main.js',
    output: {path: out, publicPath: 'auto'},
  }, (error, result) => (error ? reject(error) : resolve(result))));
  if (stats.hasErrors()) throw new Error(stats.toString({all: false, errors: true}));
  const page = readFileSync(join(root, 'index.html'), 'utf8')
      .replace('<script type="module" src="./main.js"></script>', '<script src="main.js" defer></script>');
  writeFileSync(join(out, 'index.html'), page);
  return out;
}

before(async () => {
  scratch = scratchInstall();
  cpSync(new URL('./app/', import.meta.url).pathname, scratch.dir, {recursive: true});
  await build({root: scratch.dir, base: './', logLevel: 'error', build: {outDir: 'dist-vite'}});
  const roots = {vite: join(scratch.dir, 'dist-vite'), webpack: await buildWithWebpack(scratch.dir)};
  for (const dist of Object.values(roots)) {
    copyFileSync(fixture('ym6_effects.lzh'), join(dist, 'short.lzh'));
    copyFileSync(fixture('ym4.ym'), join(dist, 'refused.ym'));
  }
  // Static files: /vite/... from the Vite build, /webpack/... from webpack's, with the policy
  // on every answer; 404 for anything else.
  server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const [, bundler, rest = ''] = path.match(/^\/([a-z]+)(\/.*)?$/) || [];
    const dist = roots[bundler];
    const file = dist && join(dist, rest === '' || rest.endsWith('/') ? `${rest}index.html` : rest);
    let body;
    try {
      body = file && file.startsWith(dist) ? readFileSync(file) : null;
    } catch {
      body = null;
    }
    const headers = {'Content-Security-Policy': kPolicy};
    if (path === '/favicon.ico') {  // the browser asks; the app has none
      response.writeHead(204, headers).end();
      return;
    }
    if (!body) {
      response.writeHead(404, headers).end();
      return;
    }
    headers['Content-Type'] = kTypes[extname(file)] || 'application/octet-stream';
    response.writeHead(200, headers).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  url = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
  scratch?.remove();
});

for (const bundler of ['vite', 'webpack']) test(`the ${bundler} app plays under script-src 'self' 'wasm-unsafe-eval'`, async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(`page error: ${error.message}`));
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  page.on('requestfailed', (r) => errors.push(`request failed: ${r.url()}`));
  page.on('response', (r) => r.status() >= 400 && errors.push(`HTTP ${r.status()}: ${r.url()}`));
  const response = await page.goto(`${url}${bundler}/`, {waitUntil: 'load'});
  assert.equal(response.headers()['content-security-policy'], kPolicy);
  await page.click('#start');
  await page.waitForFunction(() => window.app.ready, {timeout: 10000});
  const now = () => page.evaluate(() => window.app.player.currentTime);

  // Five passes of a 1.28 s tune (loop from 0.16 s): sound in the analyser, time running, a seek landing.
  await page.evaluate(() => window.app.play('short.lzh', {repeat: 4, dcFilter: true}));
  assert.equal(await page.evaluate(() => window.app.player.duration.toFixed(2)), '5.76');
  await page.waitForFunction(() => window.app.player.currentTime > 0.3, {timeout: 5000});
  await page.waitForFunction(() => window.app.peak() > 0.01, {timeout: 5000, polling: 20});
  const before = await now();
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.ok(await now() > before + 0.2, 'currentTime does not move');
  await page.evaluate(() => window.app.player.seek(4.5));
  await new Promise((resolve) => setTimeout(resolve, 200));
  const landed = await now();
  assert.ok(landed >= 4.5 && landed < 5.0, `after seek(4.5) currentTime is ${landed}`);
  // Mute and width change where it plays: no jump back, sound goes on.
  const beforeChange = await now();
  await page.evaluate(() => {
    window.app.player.setSeparation(50);
    window.app.player.setMute([false, true, false]);
  });
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.ok(await now() > beforeChange, 'time went back after setMute/setSeparation');
  assert.ok(await page.evaluate(() => window.app.player.playing));
  assert.equal(await page.evaluate(() => {
    try { window.app.player.setSeparation(101); } catch (e) { return e.message; }
    return 'accepted';
  }), 'separation must be 0..100');
  await page.evaluate(() => window.app.player.pause());
  const paused = await now();
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.ok(Math.abs(await now() - paused) < 0.05, 'time runs while paused');

  // One pass: 'ended' at the end, the time at the duration.
  await page.evaluate(() => window.app.play('short.lzh'));
  await page.waitForFunction(() => window.app.events.some((e) => e.type === 'ended'), {timeout: 6000});
  const events = await page.evaluate(() => window.app.events);
  assert.deepEqual(events.map((e) => e.type), ['metadata', 'metadata', 'ended']);
  assert.ok(events[2].at > 1.2, `ended at ${events[2].at} s of 1.28`);
  await page.evaluate(() => window.app.player.play());  // after the end: from the start again
  await page.waitForFunction(() => window.app.player.currentTime > 0.1 && window.app.player.currentTime < 1,
                             {timeout: 3000});
  assert.equal(events[0].title, JSON.parse(spawnSync(ymtool, ['info', '--json', fixture('ym6_effects.lzh')],
                                                     {encoding: 'utf8'}).stdout).title);

  // A refused file: the loader's message, also as an 'error' event.
  const refused = spawnSync(ymtool, ['info', fixture('ym4.ym')], {encoding: 'utf8'}).stderr.trim()
      .replace(/^ymtool: [^:]*: /, '');
  assert.equal(await page.evaluate(() => window.app.loadRefused('refused.ym')), refused);
  assert.equal(await page.evaluate(() => window.app.events.at(-1).message), refused);

  assert.deepEqual(await page.evaluate(() => window.app.decode('short.lzh')),
                   {frames: Math.round(1.28 * 44100), channels: 2, same: true});
  // The worklet's samples are the engine's, sample for sample (an OfflineAudioContext
  // runs the same worklet), the settings and the mute passed through.
  for (const settings of [{}, {layout: 'BCA', separation: 40, quality: 'exact', dcFilter: true}, {mute: 5}]) {
    const {differences, peak} = await page.evaluate((s) => window.app.offline('short.lzh', s, 1.5), settings);
    assert.deepEqual(differences, [0, 0], JSON.stringify(settings));
    assert.ok(peak > 0.01, `${JSON.stringify(settings)}: silence`);
  }
  assert.deepEqual(await page.evaluate(() => window.app.violations), []);
  assert.deepEqual(errors, []);
  await page.close();
});
