// The intro page: loads the intro's WebAssembly module, starts it on a click (browsers start
// sound only after a gesture), runs one step of its main loop per animation frame, passes
// keys to it, and offers to watch again when it has ended. The module draws on the canvas
// and feeds the sound through `host` (the JavaScript half of web/WebBackend.cpp).
//
// Query parameters, for tests: `step` (step mode: the intro runs on the simulated clock,
// one frame per call of tarnwhistleIntro.step(), no sound), `record-audio=S` (keep a copy of
// the first S seconds of samples fed to the audio graph).
import {AudioFeed} from './audio-feed.js';

const kWidth = 320;
const kHeight = 240;
const kRate = 44100;

const params = new URLSearchParams(location.search);
const stepMode = params.has('step');
const recordSeconds = Math.max(0, Number(params.get('record-audio')) || 0);

const canvas = document.getElementById('screen');
const screen = canvas.getContext('2d', {alpha: false});
const startButton = document.getElementById('start');
const endedBox = document.getElementById('ended');
const messageBox = document.getElementById('message');

let module = null;  // the WebAssembly module, once loaded
let feed = null;    // the sound, once a click has allowed it
let running = false;

// What tests and curious people can look at: the state, timed events, time per frame.
const status = {
  state: 'loading',  // loading, ready, running, ended, failed
  events: [],        // {type: 'start' | 'key' | 'ended', t (ms, performance.now), ...}
  stepMs: [],        // main-thread time of each step (the last 3600)
  exitCode: null,
};

function setState(state, extra = {}) {
  status.state = state;
  status.events.push({type: state, t: performance.now(), ...extra});
  document.body.dataset.state = state;
}

function showMessage(text) {
  messageBox.textContent = text;
  messageBox.hidden = false;
}

const host = {
  present(pointer) {
    const bytes = new Uint8ClampedArray(module.HEAPU8.buffer, pointer, kWidth * kHeight * 4);
    screen.putImageData(new ImageData(bytes, kWidth, kHeight), 0, 0);
  },
  audioOpen() {
    if (!feed) return false;
    feed.flush();
    return true;
  },
  audioClose() {
    if (feed) feed.flush();
  },
  audioLead() {
    return feed ? feed.lead() : -1;
  },
  audioFeed(pointer, count) {
    feed.feed(new Int16Array(module.HEAPU8.buffer, pointer, count));
  },
  message(text, caption) {
    showMessage(`${caption}: ${text}`);
  },
  screenWidth() {
    return Math.round(innerWidth * devicePixelRatio);
  },
  screenHeight() {
    return Math.round(innerHeight * devicePixelRatio);
  },
  hideCursor() {
    canvas.classList.add('running');
  },
};

// Whole-number scale with crisp pixels; below 320 x 240 the picture shrinks to fit.
function fitCanvas() {
  const stage = canvas.parentElement;
  const fit = Math.min(stage.clientWidth / kWidth, stage.clientHeight / kHeight);
  const scale = fit >= 1 ? Math.floor(fit) : Math.max(fit, 0.1);
  canvas.style.width = `${kWidth * scale}px`;
  canvas.style.height = `${kHeight * scale}px`;
}

function ended() {
  running = false;
  status.exitCode = module._tw_intro_exit_code();
  module._tw_intro_stop();
  canvas.classList.remove('running');
  setState('ended', {exitCode: status.exitCode});
  endedBox.hidden = false;
}

function frame() {
  if (!running) return;
  const t0 = performance.now();
  const alive = module._tw_intro_step();
  status.stepMs.push(performance.now() - t0);
  if (status.stepMs.length > 3600) status.stepMs.shift();
  if (alive) {
    requestAnimationFrame(frame);
  } else {
    ended();
  }
}

function run() {
  endedBox.hidden = true;
  messageBox.hidden = true;
  const result = module._tw_intro_start(0, -1);
  if (result < 0) {
    setState('failed');
    showMessage('The intro could not start.');
    return;
  }
  running = true;
  setState('running');
  if (result === 0) {
    ended();
  } else {
    requestAnimationFrame(frame);
  }
}

async function startWithSound() {
  startButton.hidden = true;
  if (!feed) {
    try {
      feed = await AudioFeed.create({channels: 1, rate: kRate, recordFrames: recordSeconds * kRate});
      status.sampleRate = feed.context.sampleRate;
    } catch (error) {
      showMessage(`No sound: ${error.message}`);
    }
  }
  run();
}

// Virtual key codes (platform/Window.h) of the keys the page passes on.
function virtualKey(event) {
  const named = {Escape: 27, Enter: 13, ' ': 32, Backspace: 8, Tab: 9,
                 ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40};
  if (event.key in named) return named[event.key];
  let m = /^Key([A-Z])$/.exec(event.code);
  if (m) return m[1].charCodeAt(0);
  m = /^Digit([0-9])$/.exec(event.code);
  if (m) return m[1].charCodeAt(0);
  m = /^F([0-9]{1,2})$/.exec(event.key);
  if (m && Number(m[1]) >= 1 && Number(m[1]) <= 12) return 111 + Number(m[1]);
  return 0;
}

function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else if (document.documentElement.requestFullscreen) {
    document.documentElement.requestFullscreen().catch(() => {});
  }
}

function onKey(event, down) {
  if (down && event.code === 'KeyF') toggleFullscreen();
  if (!running || stepMode) return;
  const vk = virtualKey(event);
  if (vk === 0) return;
  if (down) status.events.push({type: 'key', key: event.key, t: performance.now()});
  module._tw_key(vk, down ? 1 : 0, event.repeat ? 1 : 0);
  if (vk === 27 || vk === 32 || (vk >= 37 && vk <= 40)) event.preventDefault();
}

// Step mode: the page's tests drive the intro frame by frame.
const stepApi = {
  // Starts the intro on the simulated clock; Escape at escapeAtMs (-1: never). 1 running.
  start(escapeAtMs = -1) {
    const result = module._tw_intro_start(1, escapeAtMs);
    running = result > 0;
    setState(running ? 'running' : 'ended');
    return result;
  },
  // Runs up to n steps (one presented frame each); 1 while the intro runs, 0 once ended.
  step(n = 1) {
    for (let i = 0; i < n && running; i++) {
      if (!module._tw_intro_step()) {
        running = false;
        status.exitCode = module._tw_intro_exit_code();
        module._tw_intro_stop();
        setState('ended', {exitCode: status.exitCode});
      }
    }
    return running ? 1 : 0;
  },
};

window.tarnwhistleIntro = {
  status,
  stepMode,
  recording: () => (feed ? feed.recording() : new Int16Array(0)),
  underruns: () => (feed ? feed.underruns : 0),
  soundQueued: () => (feed ? feed.lead() : 0),
  ...(stepMode ? stepApi : {}),
};

addEventListener('resize', fitCanvas);
addEventListener('keydown', (event) => onKey(event, true));
addEventListener('keyup', (event) => onKey(event, false));
document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);
startButton.addEventListener('click', startWithSound);
document.getElementById('again').addEventListener('click', run);
fitCanvas();

createTarnwhistleIntro({twHost: host}).then((loaded) => {
  module = loaded;
  setState('ready');
  if (!stepMode) startButton.hidden = false;
}, (error) => {
  setState('failed');
  showMessage(`The intro could not be loaded: ${error.message || error}`);
});
