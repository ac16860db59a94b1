// What the package's tests share: the packed tarball (TW_NPM_TARBALL, else the one
// scripts/web.sh made in build-web/npm/) installed with `npm install` into a scratch folder,
// the package imported from there by its name, ymtool of the native build
// (TW_NATIVE_BUILD, else build/) and the fixtures.
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readdirSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {pathToFileURL} from 'node:url';

export const repoRoot = new URL('../../../', import.meta.url).pathname;
export const nativeBuild = process.env.TW_NATIVE_BUILD || join(repoRoot, 'build');
export const ymtool = join(nativeBuild, 'tools/ymtool/ymtool');
export const fixture = (name) => join(repoRoot, name.includes('/') ? name : `tests/fixtures/${name}`);

export function tarball() {
  if (process.env.TW_NPM_TARBALL) return process.env.TW_NPM_TARBALL;
  const dir = join(repoRoot, 'build-web/npm');
  const found = readdirSync(dir).filter((f) => /^tarnwhistle-.*\.tgz$/.test(f));
  if (found.length !== 1) throw new Error(`expected one tarnwhistle-*.tgz in ${dir}, found ${found.length}`);
  return join(dir, found[0]);
}

// A scratch folder with the tarball installed (as a user would: npm install ./file.tgz) and
// `files` ({name: text}) written into it. remove() deletes it.
export function scratchInstall(files = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'tw-npm-test-'));
  writeFileSync(join(dir, 'package.json'), JSON.stringify({name: 'scratch', private: true, type: 'module'}));
  for (const [name, text] of Object.entries(files)) writeFileSync(join(dir, name), text);
  execFileSync('npm', ['install', '--no-audit', '--no-fund', '--loglevel=error', tarball()], {cwd: dir});
  return {dir, remove: () => rmSync(dir, {recursive: true, force: true})};
}

// The package as `import ... from 'tarnwhistle'` sees it from `dir` (Node's conditions).
export async function importPackage(dir) {
  writeFileSync(join(dir, 'entry.mjs'), "export * from 'tarnwhistle';\n");
  return import(pathToFileURL(join(dir, 'entry.mjs')).href);
}
