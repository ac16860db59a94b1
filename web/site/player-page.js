// The player page: a playlist of YM-family tunes opened or dropped by the user (files or
// whole folders; an archive holding several tunes gives one entry for each), played through
// the npm package's engine (player-lib.js over tarnwhistle/index.js), with the texts, time and seek
// bar, pause, loop, stereo layout, hi-fi (default) or exact model, DC filter, the keys of
// `ymtool play` and the system's media keys (player-keys.js), the three voices drawn live
// (player-voices.js), and a download of the tune as WAV rendered in the page.
//
// Sound: the library renders floats (never clamped) on the main thread, in blocks, 0.3 s
// ahead of what the audio graph has played (audio-feed.js), at the context's own rate when
// the browser does not give 44100 Hz. Pausing, seeking, switching and stopping ramp the
// gain over kRampSeconds, so no cut clicks. Playback is always two channels (mono is the
// ABC layout at separation 0, which the library makes equal to its mono output); the
// download has the chosen layout.
//
// Query parameter, for tests: `record-audio=S` keeps the first S seconds of the samples fed
// to the audio graph and of what the graph played.
import {AudioFeed} from './audio-feed.js';
import {PlayerLibrary} from './player-lib.js';
import {filesFromDrop, filesFromInput} from './player-files.js';
import {bindKeys, mediaSession} from './player-keys.js';
import {drawMeters, drawScope} from './player-voices.js';
import {renderWav} from './player-download.js';

const kBlockFrames = 2048;   // frames per render call while playing
const kLeadSeconds = 0.3;    // rendered ahead of playback
const kRampSeconds = 0.005;  // gain ramp at a pause, seek, switch or stop
const recordSeconds = Math.max(0, Number(new URLSearchParams(location.search).get('record-audio')) || 0);

const $ = (id) => document.getElementById(id);
const ui = {
  files: $('files'), folder: $('folder'), drop: $('drop'), message: $('message'),
  title: $('title'), author: $('author'), format: $('format'), time: $('time'),
  total: $('total'), seek: $('seek'), play: $('play'), pause: $('pause'),
  previous: $('previous'), next: $('next'), loop: $('loop'), layout: $('layout'),
  hifi: $('hifi'), dc: $('dc'), mutes: [$('muteA'), $('muteB'), $('muteC')], voices: $('voices'), scope: $('scope'), loops: $('loops'),
  fade: $('fade'), download: $('download'), saved: $('saved'), playlist: $('playlist'),
};

let lib = null;    // PlayerLibrary
let feed = null;   // the sound, made at the first user action
// {name, bytes, member, memberCount, memberName, title, author, format, error}
const entries = [];
const player = {
  index: -1, tune: 0, rate: 44100, finished: false, paused: false, history: [], info: null,
  seeking: false,
};

// What tests can look at and call: the state, messages, the software text the WAV files
// carry, the quality the tune plays at, the time played, the voices muted, the media
// session's handlers.
const status = {
  state: 'loading', messages: [], softwareText: '', quality: null, mediaActions: {},
  seconds: () => playedFrames() / player.rate,
  mute: () => (player.tune ? lib.mute(player.tune) : null),
  fed: () => (feed ? feed.recording() : new Float32Array(0)),
  output: () => (feed ? feed.output() : Promise.resolve(new Float32Array(0))),
  flushes: () => (feed ? feed.flushes : []),
  entries: () => entries.map(({name, member, memberCount, error}) => ({name, member, memberCount, error})),
};
window.tarnwhistlePlayer = status;

function showMessage(text) {
  ui.message.textContent = text;
  ui.message.hidden = false;
  status.messages.push(text);
}

// The name a tune is shown by: its title when the file carries one, else its file name
// (for an archive holding several tunes, the member's name and the archive's).
function shownTitle(entry) {
  if (entry.title) return entry.title;
  return entry.memberCount > 1 && entry.memberName ? `${entry.memberName} (in ${entry.name})` : entry.name;
}

// The settings the switches choose; `forDownload` takes loops and fade too.
function chosenSettings(entry, forDownload) {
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
    member: entry.member,
    mute: ui.mutes.reduce((bits, box, i) => bits | (box.checked ? 1 << i : 0), 0),
  };
}

function minutes(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

function drawPlaylist() {
  ui.playlist.replaceChildren(...entries.map((entry, i) => {
    const item = document.createElement('li');
    item.textContent = entry.error ? entry.name
                                   : shownTitle(entry) + (entry.author ? ` - ${entry.author}` : '');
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
  for (const button of [ui.play, ui.previous, ui.next]) button.disabled = !playable;
}

async function ensureSound() {
  if (feed) {
    if (feed.context.state === 'suspended') feed.context.resume();
    return;
  }
  try {
    feed = await AudioFeed.create({channels: 2, rate: 44100, followContextRate: true,
                                   rampSeconds: kRampSeconds, recordFrames: recordSeconds * 44100,
                                   recordOutputFrames: recordSeconds * 44100});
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
  if (player.tune) lib.close(player.tune);
  player.tune = 0;
}

const media = mediaSession({
  play: () => userAction(() => (player.tune ? setPaused(false) : startPlaying())),
  pause: () => setPaused(true),
  nexttrack: () => userAction(next),
  previoustrack: () => userAction(previous),
}, status.mediaActions);

// Starts the entry at `index` (from the start): a ramp down of what played, then the tune.
function play(index) {
  const entry = entries[index];
  if (!entry || entry.error) return;
  closeTune();
  const opened = lib.open(entry.bytes, chosenSettings(entry, false));
  player.index = index;
  if (!opened.tune) {  // cannot happen for an entry that opened before, but say so
    entry.error = opened.message;
    showMessage(`${entry.name}: ${opened.message}`);
    drawPlaylist();
    next();
    return;
  }
  player.tune = opened.tune;
  player.info = lib.info(player.tune);
  status.quality = lib.quality(player.tune);
  player.finished = false;
  player.paused = false;
  player.history = [];
  if (feed) {
    feed.flush({fade: true});
    feed.pause(false);
  }
  const title = shownTitle(entry);
  ui.title.textContent = title;
  ui.author.textContent = entry.author || '-';
  ui.format.textContent = entry.format || '-';
  ui.pause.disabled = false;
  ui.download.disabled = false;
  ui.pause.textContent = 'Pause';
  media.show(title, entry.author);
  media.state('playing');
  status.state = 'playing';
  drawPlaylist();
  pump();
}

function startPlaying() {
  play(player.index >= 0 && !entries[player.index].error ? player.index
                                                         : entries.findIndex((e) => !e.error));
}

// The next playable entry after (step 1) or before (step -1) the current one; past either
// end only with loop on; -1 when there is none.
function neighbour(step) {
  for (let i = 1; i <= entries.length; i++) {
    const raw = player.index + step * i;
    if ((raw < 0 || raw >= entries.length) && !ui.loop.checked) return -1;
    const candidate = ((raw % entries.length) + entries.length) % entries.length;
    if (!entries[candidate].error) return candidate;
  }
  return -1;
}

function next() {
  const candidate = neighbour(1);
  if (candidate >= 0) play(candidate); else stop();
}

// The previous entry; at the first one (loop off) the current tune from its start.
function previous() {
  const candidate = neighbour(-1);
  if (candidate >= 0) play(candidate); else if (player.index >= 0) play(player.index);
}

function stop() {
  closeTune();
  if (feed) feed.flush({fade: true});
  status.state = 'stopped';
  ui.pause.disabled = true;
  media.state('none');
}

function setPaused(paused) {
  if (!feed || !player.tune || player.paused === paused) return;
  player.paused = paused;
  feed.pause(paused);
  if (!paused && feed.context.state === 'suspended') feed.context.resume();
  ui.pause.textContent = paused ? 'Resume' : 'Pause';
  status.state = paused ? 'paused' : 'playing';
  media.state(paused ? 'paused' : 'playing');
  pump();
}

// Where playback is: frames rendered minus the lead still queued.
function playedFrames() {
  if (!player.tune) return 0;
  return Math.max(0, lib.position(player.tune) - (feed ? feed.lead() : 0));
}

// Moves playback to sample frame `frame` (clamped by the library), ramping over the cut.
function seekTo(frame) {
  if (!player.tune) return;
  lib.seek(player.tune, Math.max(0, frame));
  player.finished = false;
  player.history = [];
  if (feed) feed.flush({fade: true});
  pump();
}

// Re-opens the current tune with the switches' settings where it is playing now.
function reopen() {
  if (!player.tune) return;
  const at = playedFrames();
  const entry = entries[player.index];
  closeTune();
  const opened = lib.open(entry.bytes, chosenSettings(entry, false));
  if (!opened.tune) {
    showMessage(`${entry.name}: ${opened.message}`);
    stop();
    return;
  }
  player.tune = opened.tune;
  status.quality = lib.quality(player.tune);
  seekTo(at);
}

function pump() {
  if (!player.tune || player.paused || !feed) return;
  while (!player.finished && feed.lead() < kLeadSeconds * player.rate) {
    const samples = lib.renderFloat(player.tune, kBlockFrames, 2);
    if (samples.length > 0) feed.feed(samples);
    const voices = lib.voices(player.tune);
    if (voices) {
      player.history.push({at: lib.position(player.tune), voices});
      if (player.history.length > 64) player.history.shift();
    }
    if (samples.length < kBlockFrames * 2) player.finished = true;
  }
  if (player.finished && feed.lead() === 0) next();
}

function drawVoices() {
  const at = playedFrames();
  let shown = null;
  for (const h of player.history) if (h.at - kBlockFrames <= at) shown = h;
  const clock = player.info ? player.info.masterClock : 0;
  drawMeters(ui.voices, shown && shown.voices, clock);
  drawScope(ui.scope, shown && shown.voices, clock, at / player.rate);
}

function drawTime() {
  if (!player.tune) return;
  const length = lib.length(player.tune);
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

// An entry for member `member` of the file's bytes (its error when the loader refuses it).
function entryFor(path, bytes, member) {
  const entry = {name: path, bytes, member, memberCount: 1, memberName: '', title: '', author: '',
                 format: '', error: ''};
  const opened = lib.open(bytes, {rate: 44100, channels: 1, layout: 0, separation: 100,
                                  dcFilter: 0, repeat: 0, fadeSeconds: 0, quality: 1, member});
  if (!opened.tune) {
    entry.error = opened.message;
    showMessage(`${path}: ${opened.message}`);
    return entry;
  }
  const info = lib.info(opened.tune);
  entry.memberCount = info.memberCount;
  entry.memberName = lib.text(opened.tune, 'member');
  // YM2!/YM3!/YM3b carry no texts: the loader's placeholders are not shown.
  if (info.textsFromFile) {
    entry.title = lib.text(opened.tune, 'title');
    entry.author = lib.text(opened.tune, 'author');
  }
  entry.format = lib.text(opened.tune, 'format');
  lib.close(opened.tune);
  return entry;
}

// Adds what filesFromInput / filesFromDrop found to the playlist; starts the first tune
// when nothing was playable before.
async function addFiles({files, skipped = [], failed = [], folders = 0}) {
  const wasEmpty = !entries.some((e) => !e.error);
  for (const {file, path} of files) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const first = entryFor(path, bytes, 0);
    entries.push(first);
    for (let member = 1; member < first.memberCount; member++) entries.push(entryFor(path, bytes, member));
  }
  for (const text of failed) showMessage(`Could not read ${text}`);
  if (skipped.length > 0) {
    const shown = skipped.slice(0, 5).join(', ') + (skipped.length > 5 ? ', ...' : '');
    showMessage(`Skipped ${skipped.length} file${skipped.length > 1 ? 's' : ''} that ` +
                `${skipped.length > 1 ? 'are' : 'is'} not named .ym, .lzh or .lha: ${shown}`);
  }
  if (files.length === 0 && (folders > 0 || skipped.length > 0)) {
    showMessage('No YM tunes or LZH archives (.ym, .lzh, .lha) in what was given.');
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
  let wav;
  try {
    wav = renderWav(lib, entry, chosenSettings(entry, true), shownTitle(entry), status.softwareText);
  } catch (error) {
    showMessage(`${entry.name}: ${error.message}`);
    return;
  }
  ui.saved.href = URL.createObjectURL(new Blob([wav.file], {type: 'audio/wav'}));
  ui.saved.download = wav.name;
  ui.saved.textContent = wav.name;
  ui.saved.hidden = false;
  ui.saved.click();
  status.downloads = (status.downloads || 0) + 1;
}

for (const input of [ui.files, ui.folder]) {
  input.addEventListener('change', () => {
    addFiles(filesFromInput(input));  // read before clearing: clearing empties its list
    input.value = '';
  });
}
ui.drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  ui.drop.classList.add('over');
});
ui.drop.addEventListener('dragleave', () => ui.drop.classList.remove('over'));
ui.drop.addEventListener('drop', (event) => {
  event.preventDefault();
  ui.drop.classList.remove('over');
  filesFromDrop(event.dataTransfer).then(addFiles);
});
ui.play.addEventListener('click', () => userAction(startPlaying));
ui.previous.addEventListener('click', () => userAction(previous));
ui.next.addEventListener('click', () => userAction(next));
ui.pause.addEventListener('click', () => setPaused(!player.paused));
ui.seek.addEventListener('input', () => { player.seeking = true; });
ui.seek.addEventListener('change', () => {
  player.seeking = false;
  seekTo(Number(ui.seek.value));
});
for (const control of [ui.loop, ui.layout, ui.hifi, ui.dc, ...ui.mutes]) {
  control.addEventListener('change', reopen);
}
ui.download.addEventListener('click', download);

const toggle = (box) => {
  box.checked = !box.checked;
  box.dispatchEvent(new Event('change'));
};
// Keys do nothing until the library has loaded.
const whenLoaded = (action) => (argument) => lib && action(argument);
bindKeys({
  pause: whenLoaded(() => setPaused(!player.paused)),
  seekBy: whenLoaded((seconds) => seekTo(playedFrames() + seconds * player.rate)),
  next: whenLoaded(() => userAction(next)),
  previous: whenLoaded(() => userAction(previous)),
  toggleLoop: whenLoaded(() => toggle(ui.loop)),
  toggleHifi: whenLoaded(() => toggle(ui.hifi)),
});

PlayerLibrary.load().then((loaded) => {
  lib = loaded;
  status.softwareText = `tarnwhistle ${lib.version} (web player)`;
  status.state = 'ready';
  setInterval(pump, 20);
  requestAnimationFrame(animate);
}, (error) => {
  status.state = 'failed';
  showMessage(`The player could not be loaded: ${error.message || error}`);
});
