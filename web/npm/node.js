// tarnwhistle for Node (18 or later): the engine read from tarnwhistle.wasm beside this file,
// tunes, WAV files; AudioBuffers and the worklet player for Web Audio implementations that
// run in Node.
import {readFile} from 'node:fs/promises';
import {Engine, TarnwhistleError, Tune, engineFromBytes} from './core.js';
import {Player, playerOn} from './player.js';

export {Engine, Player, TarnwhistleError, Tune};

let loading = null;

function loaded(options = {}) {
  if (!loading) {
    const url = options.wasmUrl || new URL('./tarnwhistle.wasm', import.meta.url);
    loading = readFile(url).then(async (file) => {
      const bytes = new Uint8Array(file.buffer, file.byteOffset, file.byteLength);
      return {...await engineFromBytes(bytes), bytes};
    });
    loading.catch(() => { loading = null; });
  }
  return loading;
}

export async function load(options) {
  return (await loaded(options)).engine;
}

export async function renderWav(data, settings) {
  return (await load()).renderWav(data, settings);
}

export async function renderAudioBuffer(context, data, settings) {
  return (await load()).renderAudioBuffer(context, data, settings);
}

export async function createPlayer(context, options = {}) {
  const {engine, module} = await loaded(options);
  const workletUrl = options.workletUrl || new URL('./worklet.js', import.meta.url);
  return playerOn(context, {engine, module, workletUrl, options});
}
