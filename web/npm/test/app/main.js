// A small app as a user of the package writes one: the package imported by its name,
// bundled by Vite, a player on an AudioWorkletNode started by a click, an analyser after it.
// window.app lets the test drive it and look at what happened.
import {TarnwhistleError, createPlayer, load, renderAudioBuffer} from 'tarnwhistle';

const app = {ready: false, events: [], violations: [], player: null, context: null};
window.app = app;
document.addEventListener('securitypolicyviolation', (event) => {
  app.violations.push(`${event.violatedDirective}: ${event.blockedURI}`);
});

const fetchBytes = async (name) => new Uint8Array(await (await fetch(name)).arrayBuffer());

document.getElementById('start').addEventListener('click', async () => {
  const context = new AudioContext({sampleRate: 44100});
  const player = await createPlayer(context);
  const analyser = context.createAnalyser();
  analyser.fftSize = 2048;
  player.connect(analyser);
  analyser.connect(context.destination);
  for (const type of ['metadata', 'ended', 'error']) {
    player.addEventListener(type, (event) => app.events.push({type, at: player.currentTime,
      title: event.metadata?.title, message: event.error?.message}));
  }
  const samples = new Float32Array(analyser.fftSize);
  // The largest magnitude in the analyser's window: sound reaching the graph.
  app.peak = () => {
    analyser.getFloatTimeDomainData(samples);
    return samples.reduce((m, s) => Math.max(m, Math.abs(s)), 0);
  };
  app.play = async (name, settings) => {
    player.load(await fetchBytes(name), settings);
    player.play();
  };
  app.loadRefused = async (name) => {
    try {
      player.load(await fetchBytes(name));
      return 'loaded';
    } catch (error) {
      return error instanceof TarnwhistleError ? error.message : `not a TarnwhistleError: ${error}`;
    }
  };
  // The whole tune decoded into an AudioBuffer, against the engine's own render.
  app.decode = async (name) => {
    const bytes = await fetchBytes(name);
    const buffer = await renderAudioBuffer(context, bytes, {channels: 2});
    const tune = (await load()).open(bytes, {channels: 2, sampleRate: context.sampleRate});
    const expected = tune.render();
    tune.close();
    let same = buffer.length * 2 === expected.length;
    for (let c = 0; c < 2 && same; c++) {
      const plane = buffer.getChannelData(c);
      for (let i = 0; i < buffer.length; i++) if (plane[i] !== expected[i * 2 + c]) { same = false; break; }
    }
    return {frames: buffer.length, channels: buffer.numberOfChannels, same};
  };
  // `seconds` of the tune played by a player on an OfflineAudioContext (the worklet as in
  // a live page), with `change(player)` called once it plays; the planes against the
  // engine's own render of the same settings (the worklet renders stereo).
  app.offline = async (name, settings, seconds) => {
    const bytes = await fetchBytes(name);
    const frames = Math.round(seconds * 44100);
    const offline = new OfflineAudioContext(2, frames, 44100);
    const p = await createPlayer(offline);
    p.connect(offline.destination);
    p.load(bytes, settings);
    p.play();
    while (!p.settled) await new Promise((resolve) => setTimeout(resolve, 5));
    const buffer = await offline.startRendering();
    const tune = (await load()).open(bytes, {...settings, channels: 2, sampleRate: 44100});
    const expected = tune.render(frames);
    tune.close();
    const differences = [0, 1].map((c) => {
      const plane = buffer.getChannelData(c);
      let count = 0;
      for (let i = 0; i < frames; i++) if (plane[i] !== (i * 2 + c < expected.length ? expected[i * 2 + c] : 0)) count++;
      return count;
    });
    return {differences, peak: buffer.getChannelData(0).reduce((m, s) => Math.max(m, Math.abs(s)), 0)};
  };
  app.player = player;
  app.context = context;
  app.ready = true;
  document.getElementById('status').textContent = 'ready';
});
