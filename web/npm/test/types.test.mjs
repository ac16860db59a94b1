// The package's TypeScript declarations, as the tarball ships them: every call used in
// every-call.ts (and the wrong uses it marks) checked by the pinned TypeScript with
// `tsc --strict --noEmit`.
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
    copyFileSync(new URL('./every-call.ts', import.meta.url).pathname, join(scratch.dir, 'every-call.ts'));
    const run = (resolution) => spawnSync(process.execPath, [tsc, '--strict', '--noEmit', '--target', 'es2022',
      '--module', resolution === 'bundler' ? 'esnext' : 'node16', '--moduleResolution', resolution,
      '--lib', 'es2022,dom', 'every-call.ts'], {cwd: scratch.dir, encoding: 'utf8'});
    for (const resolution of ['bundler', 'node16']) {
      const result = run(resolution);
      assert.equal(result.status, 0, `${resolution}:\n${result.stdout}${result.stderr}`);
    }
  } finally {
    scratch.remove();
  }
});
