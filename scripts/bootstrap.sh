#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Usage: scripts/bootstrap.sh [build|test|web]   (test adds the tools of the end-to-end tests
# and of the browser tests; web: what the browser build needs)
set -euo pipefail
mode=${1:-build}

packages=(cmake g++ make pkg-config libsdl2-dev libpng-dev libgtest-dev libgmock-dev libbenchmark-dev
          libsndfile1-dev libncurses-dev libfftw3-dev)
# ymtool: loudness (ReplayGain, --normalize) and the ReplayGain tags written after encoding.
packages+=(libebur128-dev libtag1-dev)
if [ "$mode" = web ]; then
  packages=(cmake make emscripten python3 chromium)
  # The npm package is packed by web/npm/pack.mjs with Node and `npm pack`.
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
fi
if [ "$mode" = test ]; then
  packages+=(abigail-tools clang libclang-rt-dev jlha-utils valgrind xvfb x11-utils x11-apps xdotool imagemagick
             pulseaudio pulseaudio-utils sox matchbox-window-manager flac tmux
             emscripten chromium)
  # The browser tests run on Node and npm (puppeteer-core); Debian's when none is there.
  # ymtool's tests: man pages (man -l), completions (bash, zsh), RF64 read back (sndfile-info), fsync order (strace).
  packages+=(man-db bash-completion zsh sndfile-programs strace)
  # ymtool's batch tests: Opus tags (opusinfo), MP3 tags (ffprobe), album loudness (ffmpeg's
  # ebur128 filter).
  packages+=(opus-tools ffmpeg)
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
fi

# The GStreamer plugin (built where these are found; not for the browser build), and its
# tests with the real GStreamer tools, the Python GI seek test, the Debian package checks
# and the plugin's measurement (bench/gst_decode.sh).
if [ "$mode" != web ]; then
  packages+=(libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev)
fi
if [ "$mode" = test ]; then
  packages+=(gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
             gstreamer1.0-plugins-base-apps python3-gst-1.0 dpkg-dev lintian shared-mime-info hyperfine)
  # The Debian packages (tests/debian): debhelper, pybuild and the build dependencies of
  # debian/control; mmdebstrap for the throwaway root they are installed into; desktop
  # entries checked by desktop-file-validate.
  packages+=(debhelper dh-python pybuild-plugin-pyproject python3-all-dev libvlccore-dev audacious-dev
             mmdebstrap desktop-file-utils)
fi

# The VLC module and the Audacious plugin (built where these are found), and their tests
# through the real players: cvlc (run as nobody via runuser), headless Audacious driven by
# audtool in a private D-Bus session, its file writer and ALSA outputs (audacious-plugins).
if [ "$mode" != web ]; then
  packages+=(libvlccore-dev audacious-dev)
fi
if [ "$mode" = test ]; then
  packages+=(vlc-bin vlc-plugin-base audacious audacious-plugins dbus)
fi

# The Python package's test: a virtual environment over Debian's Python and its packages.
if [ "$mode" = test ]; then
  packages+=(python3-venv python3-dev pybind11-dev python3-pybind11 python3-setuptools
             python3-numpy python3-pytest python3-soundfile python3-dask python3-distributed)
fi

# The end-to-end tests and fixture checks use python3 (standard library only).
if [ "$mode" = test ] && ! command -v python3 >/dev/null; then
  packages+=(python3)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "bootstrap: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" != 0 ]; then
  command -v sudo >/dev/null || { echo "bootstrap: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=300 update -qq
$sudo apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}"
