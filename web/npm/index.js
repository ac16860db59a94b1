// tarnwhistle for browsers and bundlers: the engine (tarnwhistle.wasm, found next to this
// file through import.meta.url, so that Vite and webpack copy it), tunes, WAV files,
// AudioBuffers and a player on an AudioWorkletNode (worklet.js, found the same way).
// Nothing here needs more than `script-src 'self' 'wasm-unsafe-eval'`: no eval, no data: or
// blob: URLs.
import {Engine, TarnwhistleError, Tune, engineFromBytes} from './core.js';
import {Player, playerOn} from './player.js';

export {Engine, Player, TarnwhistleError, Tune};

let loading = null;  // Promise<{engine, module, bytes}> of the first load()

async function fetchBytes(url) {
  const response = await fetch(url);
  if (!response.ok) throw new TarnwhistleError(`cannot load ${url}: HTTP ${response.status}`, 'io');
  return new Uint8Array(await response.arrayBuffer());
}

function loaded(options = {}) {
  if (!loading) {
    const url = options.wasmUrl || new URL('./tarnwhistle.wasm', import.meta.url);
    loading = fetchBytes(url).then(async (bytes) => ({...await engineFromBytes(bytes), bytes}));
    loading.catch(() => { loading = null; });  // a later call may try again
  }
  return loading;
}

// Resolves to the engine (one per page: later calls give the same one). `wasmUrl` loads the
// module from elsewhere than next to this file.
export async function load(options) {
  return (await loaded(options)).engine;
}

// The whole tune as a 16-bit WAV file (RF64 past 4 GiB).
export async function renderWav(data, settings) {
  return (await load()).renderWav(data, settings);
}

// The whole tune as an AudioBuffer of `context`.
export async function renderAudioBuffer(context, data, settings) {
  return (await load()).renderAudioBuffer(context, data, settings);
}

// A player on an AudioWorkletNode of `context`, the engine running inside the worklet.
export async function createPlayer(context, options = {}) {
  const {engine, module} = await loaded(options);
  const workletUrl = options.workletUrl || new URL('./worklet.js', import.meta.url);
  return playerOn(context, {engine, module, workletUrl, options});
}
