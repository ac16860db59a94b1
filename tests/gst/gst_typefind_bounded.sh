#!/usr/bin/env bash
# The type finder reads LZH member headers, never unpacks: on an archive of 40 text members
# (about 6 MB, made here with jlha) gst-typefind-1.0 reads a small part of the file
# (counted with strace, beside what GStreamer's other type finders read), needs about the memory it needs for a small tune (maximum resident
# size), and does not call it audio/x-ym; with a tune as a 41st member it does.
source "$(dirname "$0")/gst_env.sh"
need gst-typefind-1.0 jlha strace python3
[ -x /usr/bin/time ] || { echo "SKIP: /usr/bin/time is not installed"; exit 77; }

# 40 members of 256000 bytes of letters and spaces (seeded: the same archive every run).
mkdir "$work/members"
python3 - "$work/members" <<'PY'
import random, sys
rng = random.Random(24)
for i in range(40):
    text = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz     \n") for _ in range(256000))
    open(f"{sys.argv[1]}/notes{i:02d}.txt", "w").write(text)
PY
(cd "$work/members" && TZ=UTC jlha c2o5 ../text.lzh notes*.txt >/dev/null &&
 cp "$FIXTURE_DIR/ym2_small.ym" zz-tune.ym && TZ=UTC jlha c2o5 ../text_then_tune.lzh notes*.txt zz-tune.ym >/dev/null)
size=$(stat -c %s "$work/text.lzh")
[ "$size" -gt 4000000 ] || fail "the text archive is only $size bytes"

typefind() { gst-typefind-1.0 "$1" 2>&1 | sed -n 's/^.* - //p'; }
[ "$(typefind "$work/text.lzh")" != audio/x-ym ] || fail "an archive of texts is called audio/x-ym"
[ "$(typefind "$work/text_then_tune.lzh")" = audio/x-ym ] || fail "an archive with a tune after 40 texts is not audio/x-ym"
echo "ok the type finder tells the archive of texts from the one with a tune"

# Bytes read from the archive (strace names each descriptor's file), against the same run
# without our plugin: GStreamer's other type finders read about a megabyte of any file.
bytes_read() {
  strace -f -qq -y -e trace=read,pread64 -o "$work/trace" gst-typefind-1.0 "$work/text.lzh" >/dev/null 2>&1 || true
  grep -F "text.lzh>" "$work/trace" | sed -n 's/.*= \([0-9][0-9]*\)$/\1/p' | awk '{s += $1} END {print s + 0}'
}
with=$(bytes_read)
without=$(GST_PLUGIN_PATH=/nonexistent GST_REGISTRY="$work/other-registry.bin" bytes_read)
echo "read $with bytes of $size with the plugin, $without without it"
[ $((with - without)) -lt 262144 ] || fail "the type finder read $((with - without)) bytes of a $size-byte archive"

# Memory: the maximum resident size against the same run on a small tune.
rss() { /usr/bin/time -f %M gst-typefind-1.0 "$1" 2>&1 >/dev/null | tail -1; }
small=$(rss "$FIXTURE_DIR/ym2_small.ym")
large=$(rss "$work/text.lzh")
echo "maximum resident size: $large KiB on the archive, $small KiB on a small tune"
[ $((large - small)) -lt 16384 ] || fail "the type finder took $((large - small)) KiB more on the archive"
echo "gst typefind bounded: ok"
