// What every browser test shares: the site's address (the test script serves
// build-web/site/ and passes TW_SITE_URL), Debian's Chromium started headless through
// puppeteer-core, and a page that collects every page error and failed request.
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import puppeteer from 'puppeteer-core';

export const siteUrl = process.env.TW_SITE_URL || 'http://127.0.0.1:8000/';
export const repoRoot = new URL('../../', import.meta.url).pathname;
export const nativeBuild = process.env.TW_NATIVE_BUILD || join(repoRoot, 'build');

// Starts Chromium with a profile of its own, nothing reaching out to the network.
export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'tw-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    userDataDir: profile,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--autoplay-policy=no-user-gesture-required', '--window-size=800,600'],
    env: {...process.env, XDG_CONFIG_HOME: profile, XDG_CACHE_HOME: profile},
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, {recursive: true, force: true});
  };
  return browser;
}

// Opens path (relative to the site) in a new page; `errors` collects page errors, console
// errors and failed requests as text.
export async function openPage(browser, path) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(`console error: ${message.text()}`);
  });
  page.on('requestfailed', (request) =>
    errors.push(`request failed: ${request.url()} ${request.failure()?.errorText}`));
  page.on('response', (response) => {
    if (response.status() >= 400) errors.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  await page.setViewport({width: 800, height: 600});
  await page.goto(new URL(path, siteUrl).href, {waitUntil: 'load'});
  return {page, errors};
}
