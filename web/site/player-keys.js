// The player's keys, as in `ymtool play`: space pause, Left/Right 5 s back/on, Down/Up 30 s
// back/on, n next, p previous, l loop, h hi-fi or the exact model; and the system's media
// keys through the Media Session API (play, pause, next and previous track), with the
// tune's title and author as the metadata the system shows.

const kKeys = {
  ' ': ['pause'],
  ArrowLeft: ['seekBy', -5],
  ArrowRight: ['seekBy', 5],
  ArrowDown: ['seekBy', -30],
  ArrowUp: ['seekBy', 30],
  n: ['next'],
  p: ['previous'],
  l: ['toggleLoop'],
  h: ['toggleHifi'],
};

// Fields where keys are typed or chosen, not commands.
function typingIn(target) {
  if (!target || !target.tagName) return false;
  const tag = target.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable) return true;
  return tag === 'INPUT' && !['checkbox', 'range', 'button', 'file'].includes(target.type);
}

// Calls actions[name](argument) for the keys above; `actions` has pause, seekBy(seconds),
// next, previous, toggleLoop, toggleHifi.
export function bindKeys(actions) {
  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.altKey || event.metaKey || typingIn(event.target)) return;
    const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
    const binding = kKeys[key];
    if (!binding || (event.shiftKey && key.length > 1)) return;
    event.preventDefault();  // no scrolling, and a focused button or switch is not pressed
    const [name, argument] = binding;
    actions[name](argument);
  });
}

// The Media Session: handlers for play, pause, nexttrack and previoustrack (`handlers` has
// functions under those names), kept in `registered` as well (tests call them as the system
// would). Returns {show(title, artist), state(playing | paused | none)}; does nothing where
// the browser has no Media Session.
export function mediaSession(handlers, registered = {}) {
  const session = typeof navigator !== 'undefined' ? navigator.mediaSession : undefined;
  if (session) {
    for (const [action, handler] of Object.entries(handlers)) {
      try {
        session.setActionHandler(action, handler);
        registered[action] = handler;
      } catch {
        // An action this browser does not know: the page's own buttons still do it.
      }
    }
  }
  return {
    show(title, artist) {
      if (session && typeof MediaMetadata === 'function') {
        session.metadata = new MediaMetadata({title, artist, album: ''});
      }
    },
    state(state) {
      if (session) session.playbackState = state;
    },
  };
}
