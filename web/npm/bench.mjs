// The package's engine speed under Node, measured as web/BenchWeb.cpp measures the native
// library (compile it with g++ for the native figure; web/npm/bench.sh runs both): a tune
// rendered endlessly with the default settings (hi-fi), best of five runs of SECONDS of
// output each, processor time of the process (so that other work on the machine counts less).
//   plain:   tw_render, mono, 4096-frame calls: mono samples per second
//   worklet: as the player's worklet renders: stereo floats split into planes, 512-frame
//            calls (twn_render_planar): sample frames per second
// Usage: node web/npm/bench.mjs PACKAGE_DIR TUNE [SECONDS] [--worklet]
import {readFileSync} from 'node:fs';
import {join, resolve} from 'node:path';
import {pathToFileURL} from 'node:url';

const [pkgDir, tunePath, secondsArg, mode] = process.argv.slice(2);
if (!pkgDir || !tunePath) {
  console.error('usage: node web/npm/bench.mjs PACKAGE_DIR TUNE [SECONDS] [--worklet]');
  process.exit(2);
}
const {load} = await import(pathToFileURL(join(resolve(pkgDir), 'node.js')).href);
const seconds = Number(secondsArg) || 600;
const worklet = mode === '--worklet';
const engine = await load();
const tune = engine.open(readFileSync(tunePath), {repeat: -1, channels: worklet ? 2 : 1});
const x = engine.m.x;
const total = Math.floor(seconds * tune.sampleRate);
const block = worklet ? 512 : 4096;
const a = x.malloc(block * 2 * 4);
const b = x.malloc(block * 2 * 4);
let best = 0;
for (let run = 0; run < 5; run++) {
  const start = process.cpuUsage();
  if (worklet) {
    for (let done = 0; done < total;) done += x.twn_render_planar(tune.handle, a, b, block, 2);
  } else {
    for (let done = 0; done < total;) done += x.tw_render(tune.handle, a, block);
  }
  const used = process.cpuUsage(start);
  const took = (used.user + used.system) / 1e6;
  best = Math.max(best, total / took);
}
console.log(worklet
  ? `${tunePath}: ${(best / 1e6).toFixed(1)} M sample frames/s (package module, worklet shape: stereo floats in planes, 512-frame calls, best of 5 x ${seconds} s)`
  : `${tunePath}: ${(best / 1e6).toFixed(1)} M samples/s (package module, tw_render, mono, 4096-frame calls, best of 5 x ${seconds} s)`);
tune.close();
