// tarnwhistle for browsers and bundlers: the engine (tarnwhistle.wasm, found next to this
// file through import.meta.url, so that Vite and webpack copy it), tunes, WAV files,
// AudioBuffers and a player on an AudioWorkletNode (worklet.js, found the same way).
// Nothing here needs more than `script-src 'self' 'wasm-unsafe-eval'`: no eval, no data: or
// blob: URLs.
import {Engine, TarnwhistleError, Tune} from './core.js';
import {Player, entryPoints} from './player.js';

export {Engine, Player, TarnwhistleError, Tune};

async function fetchBytes(url) {
  const response = await fetch(url);
  if (!response.ok) throw new TarnwhistleError(`cannot load ${url}: HTTP ${response.status}`, 'io');
  return new Uint8Array(await response.arrayBuffer());
}

// load(options): resolves to the engine (one per page: later calls give the same one;
// `wasmUrl` loads the module from elsewhere than next to this file). renderWav(data,
// settings): the whole tune as a 16-bit WAV file (RF64 past 4 GiB). renderAudioBuffer(
// context, data, settings): the whole tune as an AudioBuffer of `context`.
// createPlayer(context, options): a player on an AudioWorkletNode of `context`, the engine
// running inside the worklet.
export const {load, renderWav, renderAudioBuffer, createPlayer} = entryPoints(
    fetchBytes, new URL('./tarnwhistle.wasm', import.meta.url),
    new URL('./worklet.js', import.meta.url));
