// Makes the npm package from the built module: clears the noise jump tables from
// tarnwhistle.wasm's data (the package's JavaScript rebuilds them bit for bit before
// compiling; see restoreTables in core.js), stamps the library's version (from the top
// CMakeLists.txt's project()) into package.json, and runs `npm pack`.
// Usage: node web/npm/pack.mjs MODULE.wasm OUTDIR
//   writes OUTDIR/package/ (the package's files) and OUTDIR/tarnwhistle-VERSION.tgz, and
//   prints the sizes (each file gzipped, and the tarball).
// Exit codes: 0 done, 1 failed (a message says why), 2 bad usage.
import {execFileSync} from 'node:child_process';
import {copyFileSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync} from 'node:fs';
import {dirname, join, resolve} from 'node:path';
import {fileURLToPath} from 'node:url';
import {gzipSync} from 'node:zlib';
import {noiseTables, restoreTables} from './core.js';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const [wasmPath, outArg] = process.argv.slice(2);
const outDir = outArg && resolve(outArg);
if (!wasmPath || !outArg) {
  console.error('usage: node web/npm/pack.mjs MODULE.wasm OUTDIR');
  process.exit(2);
}
const fail = (message) => {
  console.error(`pack.mjs: ${message}`);
  process.exit(1);
};

// The version: project(tarnwhistle VERSION X.Y.Z ...) of the top CMakeLists.txt.
const cmake = readFileSync(join(root, 'CMakeLists.txt'), 'utf8');
const version = (cmake.match(/project\(\s*tarnwhistle\s+VERSION\s+(\d+\.\d+\.\d+)/) || [])[1];
if (!version) fail('no project(tarnwhistle VERSION X.Y.Z) in CMakeLists.txt');

// A WebAssembly custom section: id 0, size, name, payload (sizes as unsigned LEB128).
function leb128(value) {
  const out = [];
  do {
    let b = value & 0x7F;
    value >>>= 7;
    if (value) b |= 0x80;
    out.push(b);
  } while (value);
  return out;
}
function customSection(name, payload) {
  const nameBytes = new TextEncoder().encode(name);
  const body = [...leb128(nameBytes.length), ...nameBytes, ...payload];
  return Uint8Array.from([0, ...leb128(body.length), ...body]);
}

// Clears the tables (found by their exact bytes, once) and records where they were.
const wasm = new Uint8Array(readFileSync(wasmPath));
const tables = Buffer.from(noiseTables());
const at = Buffer.from(wasm).indexOf(tables);
let shipped = wasm;
if (at < 0) {
  console.warn('pack.mjs: the noise jump tables are not in the module as built: shipped as they are');
} else if (Buffer.from(wasm).indexOf(tables, at + 1) >= 0) {
  fail('the noise jump tables appear twice in the module');
} else {
  const cleared = wasm.slice();
  cleared.fill(0, at, at + tables.length);
  const record = new Uint8Array(8);
  new DataView(record.buffer).setUint32(0, at, true);
  new DataView(record.buffer).setUint32(4, tables.length, true);
  const section = customSection('tarnwhistle.tables', record);
  shipped = new Uint8Array(cleared.length + section.length);
  shipped.set(cleared);
  shipped.set(section, cleared.length);
  if (Buffer.compare(Buffer.from(restoreTables(shipped).subarray(0, wasm.length)), Buffer.from(wasm)) !== 0) {
    fail('the tables rebuilt from the shipped module differ from the built ones');
  }
}

// The package's folder: the files package.json lists, the module, the stamped version.
const pkgDir = join(outDir, 'package');
rmSync(pkgDir, {recursive: true, force: true});
mkdirSync(pkgDir, {recursive: true});
const manifest = JSON.parse(readFileSync(join(here, 'package.json'), 'utf8'));
manifest.version = version;
writeFileSync(join(pkgDir, 'package.json'), `${JSON.stringify(manifest, null, 2)}\n`);
for (const file of manifest.files) {
  if (file === 'tarnwhistle.wasm') continue;
  copyFileSync(join(here, file), join(pkgDir, file));
}
copyFileSync(join(here, 'README.md'), join(pkgDir, 'README.md'));
// The project's MIT licence travels with the package (npm includes LICENSE by itself).
copyFileSync(join(here, '..', '..', 'LICENSE'), join(pkgDir, 'LICENSE'));
writeFileSync(join(pkgDir, 'tarnwhistle.wasm'), shipped);

for (const old of readdirSync(outDir)) if (/^tarnwhistle-.*\.tgz$/.test(old)) rmSync(join(outDir, old));
const packed = execFileSync('npm', ['pack', '--silent', '--pack-destination', outDir], {cwd: pkgDir, encoding: 'utf8'})
    .trim().split('\n').pop();

// Sizes: the wasm and JavaScript gzipped (-9), and the tarball as npm makes it.
let total = 0;
for (const file of manifest.files.filter((f) => /\.(js|wasm)$/.test(f))) {
  const bytes = readFileSync(join(pkgDir, file));
  const gz = gzipSync(bytes, {level: 9}).length;
  total += gz;
  console.log(`  ${file}: ${bytes.length} bytes, ${gz} gzipped`);
}
const tarball = readFileSync(join(outDir, packed)).length;
console.log(`pack.mjs: ${join(outDir, packed)} (${tarball} bytes); wasm + JavaScript ${total} bytes gzipped`);
