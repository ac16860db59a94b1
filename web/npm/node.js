// tarnwhistle for Node (18 or later): the engine read from tarnwhistle.wasm beside this file,
// tunes, WAV files; AudioBuffers and the worklet player for Web Audio implementations that
// run in Node. The calls are those of index.js.
import {readFile} from 'node:fs/promises';
import {Engine, TarnwhistleError, Tune} from './core.js';
import {Player, entryPoints} from './player.js';

export {Engine, Player, TarnwhistleError, Tune};

async function readBytes(url) {
  const file = await readFile(url);
  return new Uint8Array(file.buffer, file.byteOffset, file.byteLength);
}

export const {load, renderWav, renderAudioBuffer, createPlayer} = entryPoints(
    readBytes, new URL('./tarnwhistle.wasm', import.meta.url),
    new URL('./worklet.js', import.meta.url));
