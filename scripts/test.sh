#!/usr/bin/env bash
# Runs every test: installs what is missing, then
#   1. a Release build with warnings as errors and the whole CTest suite;
#   2. the browser build and its tests in headless Chromium (scripts/test-web.sh);
#   3. a second build with AddressSanitizer and UndefinedBehaviorSanitizer
#      (-fno-sanitize-recover=all) running the whole suite again (leaks inside system
#      libraries suppressed by tests/lsan.supp);
#   4. the library's thread test built with ThreadSanitizer;
#   5. the libFuzzer targets (clang), each run for a short bounded time over its seeds.
# Usage: scripts/test.sh [--quick]     (--quick: step 1 only)
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "test.sh: unknown option: $arg" >&2; exit 2 ;;
  esac
done

scripts/bootstrap.sh test
jobs=$(nproc)

echo "== Release build, warnings as errors"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARNWHISTLE_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

if [ "$quick" = 0 ]; then
  echo "== Browser build and tests (headless Chromium)"
  TARNWHISTLE_WERROR=ON scripts/test-web.sh

  echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWHISTLE_WERROR=ON \
        -DTARNWHISTLE_SANITIZE=ON -DTARNWHISTLE_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$jobs"
  # SDL draws through its software renderer here: Mesa's GL driver, which SDL's default
  # renderer loads on an X server, leaves blocks behind when unloaded that no suppression
  # can name (see tests/lsan.supp). The Release run above covers the default renderer.
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
    SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

  echo "== ThreadSanitizer: tunes rendering in parallel threads"
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWHISTLE_WERROR=ON \
        -DTARNWHISTLE_ENGINE_ONLY=ON -DTARNWHISTLE_TSAN=ON -DTARNWHISTLE_BENCH=OFF >/dev/null
  cmake --build build-tsan -j "$jobs" --target api_thread_tests
  TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/api/api_thread_tests

  echo "== libFuzzer targets, ${FUZZ_SECONDS:-25} s each over their seeds"
  for target in fuzz/fuzz_*.cpp; do
    name=$(basename "$target" .cpp)
    scripts/fuzz.sh "${name#fuzz_}" "${FUZZ_SECONDS:-25}"
  done
fi
echo "== all tests passed"
