// The player page: a playlist of YM-family tunes opened or dropped by the user, played
// through the public library compiled to WebAssembly (tarnwhistle-player.js), with the
// texts, time and seek bar, pause, loop, stereo layout, hi-fi and DC filter switches, the
// three voices drawn live, and a download of the tune as WAV rendered in the page.
//
// Sound: the library renders on the main thread, in blocks, 0.3 s ahead of what the audio
// graph has played (audio-feed.js); at the context's own rate when the browser does not
// give 44100 Hz. Playback is always two channels (mono is the ABC layout at separation 0,
// which the library makes equal to its mono output); the download has the chosen layout.
import {AudioFeed} from './audio-feed.js';
import {wavFile} from './wav-writer.js';

const kBlockFrames = 2048;   // frames per render call while playing
const kLeadSeconds = 0.3;    // rendered ahead of playback
const kWavBlockFrames = 65536;
const kNoteNames = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];

const $ = (id) => document.getElementById(id);
const ui = {
  files: $('files'), drop: $('drop'), message: $('message'), title: $('title'),
  author: $('author'), format: $('format'), time: $('time'), total: $('total'), seek: $('seek'),
  play: $('play'), pause: $('pause'), next: $('next'), loop: $('loop'), layout: $('layout'),
  hifi: $('hifi'), dc: $('dc'), voices: $('voices'), loops: $('loops'), fade: $('fade'),
  download: $('download'), saved: $('saved'), playlist: $('playlist'),
};

let lib = null;    // the WebAssembly module
let feed = null;   // the sound, made at the first user action
const entries = [];  // {name, bytes, title, author, format, error}
const player = {
  index: -1, tune: 0, rate: 44100, finished: false, paused: false, history: [], info: null,
  seeking: false,
};
let scratch = {};  // buffers in the module's memory

// What tests can look at and set: the state, and the software text the WAV files carry.
const status = {state: 'loading', messages: [], softwareText: ''};
window.tarnwhistlePlayer = status;

function showMessage(text) {
  ui.message.textContent = text;
  ui.message.hidden = false;
  status.messages.push(text);
}

// A zero-terminated byte string of the module's memory.
function bytesAt(pointer) {
  const heap = lib.HEAPU8;
  let end = pointer;
  while (heap[end] !== 0) end++;
  return heap.slice(pointer, end);
}
// The library's texts are UTF-8 (converted from the Atari ST character set).
const utf8 = new TextDecoder('utf-8');
const textOf = (bytes) => utf8.decode(bytes);
// A text of a tune ("title", ...) as bytes.
const tuneBytes = (tune, key) => {
  const keyBytes = new TextEncoder().encode(`${key}\0`);
  const pointer = lib._malloc(keyBytes.length);
  lib.HEAPU8.set(keyBytes, pointer);
  const bytes = bytesAt(lib._tw_get_text(tune, pointer));
  lib._free(pointer);
  return bytes;
};

// Opens entry bytes with settings; {tune} or {error, message}.
function openTune(bytes, s) {
  const data = lib._malloc(Math.max(1, bytes.length));
  lib.HEAPU8.set(bytes, data);
  const tune = lib._twp_open(data, bytes.length, s.rate, s.channels, s.layout, s.separation,
                             s.dcFilter, s.repeat, s.fadeSeconds, s.quality);
  lib._free(data);  // the library keeps its own copy
  if (tune) return {tune};
  return {error: lib._twp_error(), message: textOf(bytesAt(lib._twp_message()))};
}

function infoOf(tune) {
  lib._twp_info(tune, scratch.info);
  const v = new Float64Array(lib.HEAPU8.buffer, scratch.info, 8);
  return {songType: v[0], frameCount: v[1], frameRate: v[2], loopFrame: v[3],
          masterClock: v[4], packed: v[5], passFrames: v[6], loopFrames: v[7]};
}

// The settings the switches choose; `forDownload` takes loops and fade too.
function chosenSettings(forDownload) {
  const mono = ui.layout.value === 'mono';
  const loops = Math.min(99, Math.max(1, Math.floor(Number(ui.loops.value) || 1)));
  return {
    rate: forDownload ? 44100 : player.rate,
    channels: forDownload && mono ? 1 : 2,
    layout: mono ? 0 : Number(ui.layout.value),
    separation: mono ? 0 : 100,
    dcFilter: ui.dc.checked ? 1 : 0,
    repeat: forDownload ? loops - 1 : (ui.loop.checked ? -1 : 0),
    fadeSeconds: forDownload ? Math.min(60, Math.max(0, Number(ui.fade.value) || 0)) : 0,
    quality: ui.hifi.checked ? 1 : 0,
  };
}

function minutes(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

function drawPlaylist() {
  ui.playlist.replaceChildren(...entries.map((entry, i) => {
    const item = document.createElement('li');
    item.textContent = entry.error ? entry.name : `${entry.title || entry.name}` +
        (entry.author ? ` - ${entry.author}` : '');
    if (entry.error) {
      item.classList.add('refused');
      const why = document.createElement('span');
      why.className = 'why';
      why.textContent = entry.error;
      item.append(why);
    } else {
      item.addEventListener('click', () => userAction(() => play(i)));
    }
    if (i === player.index) item.classList.add('current');
    return item;
  }));
  const playable = entries.some((e) => !e.error);
  ui.play.disabled = !playable;
  ui.next.disabled = !playable;
}

async function ensureSound() {
  if (feed) {
    if (feed.context.state === 'suspended' && !player.paused) feed.context.resume();
    return;
  }
  try {
    feed = await AudioFeed.create({channels: 2, rate: 44100, followContextRate: true});
    player.rate = feed.rate;
  } catch (error) {
    showMessage(`No sound: ${error.message}`);
  }
}

// Runs action after making sure the sound may start (inside the user's gesture).
function userAction(action) {
  ensureSound().then(action);
}

function closeTune() {
  if (player.tune) lib._tw_close(player.tune);
  player.tune = 0;
}

function play(index) {
  const entry = entries[index];
  if (!entry || entry.error) return;
  closeTune();
  const opened = openTune(entry.bytes, chosenSettings(false));
  player.index = index;
  if (!opened.tune) {  // cannot happen for an entry that opened before, but say so
    entry.error = opened.message;
    showMessage(`${entry.name}: ${opened.message}`);
    drawPlaylist();
    next();
    return;
  }
  player.tune = opened.tune;
  player.info = infoOf(player.tune);
  player.finished = false;
  player.paused = false;
  player.history = [];
  if (feed) {
    feed.flush();
    feed.context.resume();
  }
  ui.title.textContent = entry.title || '-';
  ui.author.textContent = entry.author || '-';
  ui.format.textContent = entry.format || '-';
  ui.pause.disabled = false;
  ui.download.disabled = false;
  ui.pause.textContent = 'Pause';
  status.state = 'playing';
  drawPlaylist();
  pump();
}

function next() {
  for (let i = 1; i <= entries.length; i++) {
    const candidate = (player.index + i) % entries.length;
    if (!entries[candidate].error && (candidate > player.index || ui.loop.checked)) {
      play(candidate);
      return;
    }
  }
  stop();
}

function stop() {
  closeTune();
  if (feed) feed.flush();
  status.state = 'stopped';
  ui.pause.disabled = true;
}

// Where playback is: frames rendered minus the lead still queued.
function playedFrames() {
  if (!player.tune) return 0;
  return Math.max(0, lib._twp_position(player.tune) - (feed ? feed.lead() : 0));
}

// Re-opens the current tune with the switches' settings where it is playing now.
function reopen() {
  if (!player.tune) return;
  const at = playedFrames();
  const entry = entries[player.index];
  closeTune();
  const opened = openTune(entry.bytes, chosenSettings(false));
  if (!opened.tune) return;
  player.tune = opened.tune;
  lib._twp_seek(player.tune, at);
  player.finished = false;
  player.history = [];
  if (feed) feed.flush();
  pump();
}

function pump() {
  if (!player.tune || player.paused) return;
  if (feed) {
    const heap16 = () => new Int16Array(lib.HEAPU8.buffer, scratch.samples, kBlockFrames * 2);
    while (!player.finished && feed.lead() < kLeadSeconds * player.rate) {
      const frames = lib._tw_render(player.tune, scratch.samples, kBlockFrames);
      if (frames > 0) feed.feed(heap16().subarray(0, frames * 2));
      if (lib._twp_voices(player.tune, scratch.voices) === 3) {
        const v = new Int32Array(lib.HEAPU8.buffer, scratch.voices, 18);
        player.history.push({at: lib._twp_position(player.tune), voices: Array.from(v)});
        if (player.history.length > 64) player.history.shift();
      }
      if (frames < kBlockFrames) player.finished = true;
    }
    if (player.finished && feed.lead() === 0) next();
  }
}

function noteOf(period, clock) {
  if (period <= 0 || !clock) return '---';
  const n = Math.round(12 * Math.log2(clock / (16 * period) / 440)) + 69;
  if (n < 0 || n > 127) return '---';
  return `${kNoteNames[n % 12]}${Math.floor(n / 12) - 1}`;
}

function drawVoices() {
  const g = ui.voices.getContext('2d');
  const {width, height} = ui.voices;
  g.fillStyle = '#0a0a0a';
  g.fillRect(0, 0, width, height);
  const at = playedFrames();
  let shown = null;
  for (const h of player.history) if (h.at - kBlockFrames <= at) shown = h;
  if (!shown) return;
  const clock = player.info ? player.info.masterClock : 0;
  g.font = '14px monospace';
  for (let i = 0; i < 3; i++) {
    const [tone, noise, volume, envelope, toneOn, noiseOn] = shown.voices.slice(i * 6, i * 6 + 6);
    const y = 10 + i * 36;
    const level = envelope ? 15 : volume;
    const audible = (toneOn || noiseOn) && level > 0;
    g.fillStyle = envelope ? '#c8f' : '#6cf';
    g.fillRect(60, y, audible ? (level / 15) * 260 : 0, 22);
    g.fillStyle = '#ccc';
    g.fillText('ABC'[i], 10, y + 16);
    g.fillText(`${toneOn ? noteOf(tone, clock) : '---'} ${noiseOn ? `n${noise}` : '  '}` +
               `${envelope ? ' env' : ''}`, 330, y + 16);
  }
}

function drawTime() {
  if (!player.tune) return;
  const length = lib._twp_length(player.tune);
  const total = length >= 0 ? length : player.info.passFrames;
  const at = playedFrames();
  ui.time.textContent = minutes(at / player.rate);
  ui.total.textContent = length >= 0 ? minutes(total / player.rate) : `${minutes(total / player.rate)} (loop)`;
  if (!player.seeking) {
    ui.seek.max = String(Math.max(0, Math.floor(total)));
    ui.seek.value = String(Math.floor(length >= 0 ? at : at % Math.max(1, total)));
  }
}

function animate() {
  pump();
  drawTime();
  drawVoices();
  requestAnimationFrame(animate);
}

async function addFiles(fileList) {
  const wasEmpty = !entries.some((e) => !e.error);
  for (const file of fileList) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const entry = {name: file.name, bytes, title: '', author: '', format: '', error: ''};
    const opened = openTune(bytes, {rate: 44100, channels: 1, layout: 0, separation: 100,
                                    dcFilter: 0, repeat: 0, fadeSeconds: 0, quality: 0});
    if (opened.tune) {
      entry.title = textOf(tuneBytes(opened.tune, 'title'));
      entry.author = textOf(tuneBytes(opened.tune, 'author'));
      entry.format = textOf(tuneBytes(opened.tune, 'format'));
      lib._tw_close(opened.tune);
    } else {
      entry.error = opened.message;
      showMessage(`${file.name}: ${opened.message}`);
    }
    entries.push(entry);
  }
  drawPlaylist();
  if (wasEmpty && player.index < 0) {
    const first = entries.findIndex((e) => !e.error);
    if (first >= 0) userAction(() => play(first));
  }
}

// Renders the current tune with the chosen loops, fade, layout and switches and saves it.
function download() {
  const entry = entries[player.index];
  if (!entry) return;
  const s = chosenSettings(true);
  const opened = openTune(entry.bytes, s);
  if (!opened.tune) {
    showMessage(`${entry.name}: ${opened.message}`);
    return;
  }
  const tune = opened.tune;
  const length = lib._twp_length(tune);
  const samples = new Int16Array(length * s.channels);
  const block = lib._malloc(kWavBlockFrames * s.channels * 2);
  for (let done = 0; done < length;) {
    const frames = lib._tw_render(tune, block, kWavBlockFrames);
    if (frames === 0) break;
    samples.set(new Int16Array(lib.HEAPU8.buffer, block, frames * s.channels), done * s.channels);
    done += frames;
  }
  lib._free(block);
  const file = wavFile({
    rate: s.rate, channels: s.channels, samples,
    texts: {title: tuneBytes(tune, 'title'), artist: tuneBytes(tune, 'author'),
            comment: tuneBytes(tune, 'comment'),
            software: new TextEncoder().encode(status.softwareText)},
  });
  lib._tw_close(tune);
  const url = URL.createObjectURL(new Blob([file], {type: 'audio/wav'}));
  ui.saved.href = url;
  ui.saved.download = `${entry.name.replace(/\.[^.]*$/, '') || 'tune'}.wav`;
  ui.saved.textContent = ui.saved.download;
  ui.saved.hidden = false;
  ui.saved.click();
  status.downloads = (status.downloads || 0) + 1;
}

ui.files.addEventListener('change', () => {
  addFiles(Array.from(ui.files.files));  // a copy: clearing the input empties its list
  ui.files.value = '';
});
ui.drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  ui.drop.classList.add('over');
});
ui.drop.addEventListener('dragleave', () => ui.drop.classList.remove('over'));
ui.drop.addEventListener('drop', (event) => {
  event.preventDefault();
  ui.drop.classList.remove('over');
  addFiles(Array.from(event.dataTransfer.files));
});
ui.play.addEventListener('click', () => userAction(() => {
  play(player.index >= 0 && !entries[player.index].error ? player.index
                                                          : entries.findIndex((e) => !e.error));
}));
ui.next.addEventListener('click', () => userAction(next));
ui.pause.addEventListener('click', () => {
  if (!feed || !player.tune) return;
  player.paused = !player.paused;
  if (player.paused) feed.context.suspend(); else feed.context.resume();
  ui.pause.textContent = player.paused ? 'Resume' : 'Pause';
  status.state = player.paused ? 'paused' : 'playing';
});
ui.seek.addEventListener('input', () => { player.seeking = true; });
ui.seek.addEventListener('change', () => {
  player.seeking = false;
  if (!player.tune) return;
  lib._twp_seek(player.tune, Number(ui.seek.value));
  player.finished = false;
  player.history = [];
  if (feed) feed.flush();
  pump();
});
for (const control of [ui.loop, ui.layout, ui.hifi, ui.dc]) control.addEventListener('change', reopen);
ui.download.addEventListener('click', download);

createTarnwhistlePlayer().then((loaded) => {
  lib = loaded;
  scratch = {samples: lib._malloc(kBlockFrames * 2 * 2), voices: lib._malloc(18 * 4),
             info: lib._malloc(8 * 8)};
  status.softwareText = `tarnwhistle ${textOf(bytesAt(lib._tw_version()))} (web player)`;
  status.state = 'ready';
  setInterval(pump, 20);
  requestAnimationFrame(animate);
}, (error) => {
  status.state = 'failed';
  showMessage(`The player could not be loaded: ${error.message || error}`);
});
