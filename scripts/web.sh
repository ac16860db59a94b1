#!/usr/bin/env bash
# Builds the browser version (the intro and the player, compiled to WebAssembly with
# Emscripten) into build-web/site/ and the npm package into build-web/npm/ (the tarball
# tarnwhistle-VERSION.tgz, and package/ unpacked), and serves the site on 127.0.0.1,
# printing the address. The player page runs the package's own files (site/tarnwhistle/).
# The site is static files with relative paths: copy build-web/site/ to any web server.
# Installs Emscripten (and Chromium, for the browser tests) through apt-get when missing.
# Usage: scripts/web.sh [--build-only] [--port N]
#   --build-only  build the site, do not serve it
#   --port N      serve on port N (default: a free port)
# Exit codes: 0 done (or the server stopped by Ctrl-C), 1 the build failed, 2 bad usage.
set -euo pipefail
cd "$(dirname "$0")/.."

serve=1
port=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build-only) serve=0 ;;
    --port)
      [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] && [ "$2" -ge 1 ] && [ "$2" -le 65535 ] ||
        { echo "web.sh: --port needs a number from 1 to 65535" >&2; exit 2; }
      port=$2
      shift ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "web.sh: unknown option: $1 (see 'scripts/web.sh --help')" >&2; exit 2 ;;
  esac
  shift
done

scripts/bootstrap.sh web

# Debian's Emscripten runs on Debian's Node modules and Python.
export NODE_PATH=/usr/share/nodejs EMSDK_PYTHON=/usr/bin/python3
jobs=2
site=build-web/site
emcmake cmake -S web -B build-web/cmake -DCMAKE_BUILD_TYPE=Release \
  -DTARNWHISTLE_WERROR="${TARNWHISTLE_WERROR:-OFF}" \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=$(command -v node);--no-experimental-fetch" >/dev/null ||
  { echo "web.sh: configuring the Emscripten build failed" >&2; exit 1; }
cmake --build build-web/cmake -j "$jobs" || { echo "web.sh: the build failed" >&2; exit 1; }
node web/npm/pack.mjs build-web/cmake/tarnwhistle-npm.wasm build-web/npm ||
  { echo "web.sh: packing the npm package failed" >&2; exit 1; }
tarball=$(ls build-web/npm/tarnwhistle-*.tgz)

# The site: the pages and scripts from web/site/, the modules from the build.
rm -rf "$site.new"
mkdir -p "$site.new"
cp web/site/*.html web/site/*.js web/site/*.css "$site.new/"
cp build-web/cmake/tarnwhistle-intro.js build-web/cmake/tarnwhistle-intro.wasm "$site.new/"
# The player's engine: the package as the tarball holds it.
tar -xzf "$tarball" -C "$site.new"
mv "$site.new/package" "$site.new/tarnwhistle"
rm -rf "$site"
mv "$site.new" "$site"
echo "web.sh: built $(pwd)/$site ($(du -sb "$site" | cut -f1) bytes)"

[ "$serve" = 1 ] || exit 0
if [ "$port" = 0 ]; then
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
fi
echo "Serving on http://127.0.0.1:$port/ (intro) and http://127.0.0.1:$port/player.html; Ctrl-C stops."
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"
