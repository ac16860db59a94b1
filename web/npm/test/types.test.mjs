// The package's TypeScript declarations, as the tarball ships them: every call used in
// every-call.ts (and the wrong uses it marks) checked by the pinned TypeScript with
// `tsc --strict --noEmit`, and node-only.ts with no DOM library of its own (a Node program).
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {copyFileSync} from 'node:fs';
import {join} from 'node:path';
import {test} from 'node:test';

import {scratchInstall} from './setup.mjs';

const tsc = new URL('./node_modules/typescript/bin/tsc', import.meta.url).pathname;

test('tsc --strict --noEmit accepts every call and refuses the wrong ones', () => {
  const scratch = scratchInstall();
  try {
    for (const file of ['every-call.ts', 'node-only.ts']) {
      copyFileSync(new URL(`./${file}`, import.meta.url).pathname, join(scratch.dir, file));
    }
    const run = (resolution, lib, file) => spawnSync(process.execPath, [tsc, '--strict', '--noEmit',
      '--target', 'es2022', '--module', resolution === 'bundler' ? 'esnext' : 'node16',
      '--moduleResolution', resolution, '--lib', lib, file],
    {cwd: scratch.dir, encoding: 'utf8'});
    for (const [resolution, lib, file] of [['bundler', 'es2022,dom', 'every-call.ts'],
                                           ['node16', 'es2022,dom', 'every-call.ts'],
                                           ['node16', 'es2022', 'node-only.ts']]) {
      const result = run(resolution, lib, file);
      assert.equal(result.status, 0, `${resolution}, ${lib}, ${file}:\n${result.stdout}${result.stderr}`);
    }
  } finally {
    scratch.remove();
  }
});
