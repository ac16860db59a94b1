# Sourced by the GStreamer tests: a scratch folder and registry, the built plugin on
# GST_PLUGIN_PATH, and `need TOOL...` that skips the test (exit 77) when a tool is missing.
# From CTest: GST_PLUGIN_DIR, TW_LIBRARY, FIXTURE_DIR, SOURCE_DIR, BUILD_DIR (YMTOOL).
set -euo pipefail
need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GST_PLUGIN_PATH="$GST_PLUGIN_DIR"
export GST_REGISTRY="$work/registry.bin"
export GST_DEBUG_NO_COLOR=1
fail() { echo "FAIL: $*" >&2; exit 1; }
