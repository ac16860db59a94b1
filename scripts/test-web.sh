#!/usr/bin/env bash
# The browser tests: builds the site and the npm package (scripts/web.sh --build-only),
# installs the pinned puppeteer-core (npm ci in web/tests/), serves build-web/site/ on a free
# port of 127.0.0.1, runs web/tests/*.test.mjs in Debian's Chromium (headless) with Node's
# test runner, and stops the server by its PID. Then the npm package's tests
# (web/npm/test/*.test.mjs, with the pinned TypeScript, Vite and puppeteer-core from npm ci
# there): the tarball installed into scratch folders, renders against ymtool, tsc --strict,
# a Vite app in Chromium under a strict Content-Security-Policy. The tests compare with the native programs: build/ must hold
# the native build (scripts/test.sh makes it first; TW_NATIVE_BUILD names another folder).
# Usage: scripts/test-web.sh
# Exit codes: 0 every test passed, 1 a test or the build failed.
set -euo pipefail
cd "$(dirname "$0")/.."

native=${TW_NATIVE_BUILD:-$PWD/build}
for program in shell/tarnwhistle tools/ymtool/ymtool; do
  [ -x "$native/$program" ] || { echo "test-web.sh: $native/$program is missing: build natively first" >&2; exit 1; }
done

bash scripts/web.sh --build-only
(cd web/tests && npm ci --no-audit --no-fund --loglevel=error)
(cd web/npm/test && npm ci --no-audit --no-fund --loglevel=error)

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
log=$(mktemp)
python3 -m http.server "$port" --bind 127.0.0.1 --directory build-web/site >"$log" 2>&1 &
server=$!
stop_server() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -f "$log"
}
trap stop_server EXIT
for _ in $(seq 50); do
  python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/index.html')" \
    2>/dev/null && break
  sleep 0.1
done

status=0
(cd web/tests && TW_SITE_URL="http://127.0.0.1:$port/" TW_NATIVE_BUILD="$native" \
  node --test --test-concurrency=1 --test-reporter=spec ./*.test.mjs) || status=1
(cd web/npm/test && TW_NATIVE_BUILD="$native" \
  node --test --test-concurrency=1 --test-reporter=spec ./*.test.mjs) || status=1
exit "$status"
