#!/usr/bin/env bash
# The Debian package: cpack -G DEB builds it from the build tree; it holds everything
# `cmake --install` installs (under /usr), declares its dependencies, passes lintian without
# errors; unpacked into a scratch root with dpkg -x, its programs run there
# (LD_LIBRARY_PATH), gst-inspect-1.0 finds its plugin there (GST_PLUGIN_PATH) and the plugin
# decodes a tune; its MIME description builds a MIME database that knows audio/x-ym.
source "$(dirname "$0")/gst_env.sh"
need cpack dpkg-deb dpkg-shlibdeps gst-inspect-1.0 gst-launch-1.0

cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
deb=$(ls "$work"/pkg/tarnwhistle_*.deb)

# Everything cmake --install installs is in the package, and nothing else.
DESTDIR="$work/installed" cmake --install "$BUILD_DIR" --prefix /usr >/dev/null
# (The package's manual pages are gzipped.)
(cd "$work/installed" && find . ! -type d | sed -E 's|^(\./usr/share/man/.*\.[0-9][a-z]*)$|\1.gz|' | sort) \
  >"$work/install.list"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$work/package.list"
diff "$work/install.list" "$work/package.list" || fail "the package and cmake --install differ"
for want in ./usr/bin/tarnwhistle ./usr/include/tarnwhistle/tarnwhistle.h \
            /libtarnwhistle.so.2 /pkgconfig/tarnwhistle.pc /cmake/tarnwhistle/tarnwhistleConfig.cmake \
            /gstreamer-1.0/libgsttarnwhistle.so ./usr/share/mime/packages/tarnwhistle.xml \
            ./usr/share/doc/tarnwhistle/copyright ./usr/share/doc/tarnwhistle/changelog.gz; do
  grep -q -- "$want\$" "$work/package.list" || fail "the package lacks $want"
done

depends=$(dpkg-deb -f "$deb" Depends)
for want in libc6 libstdc++6 libgstreamer1.0-0 libgstreamer-plugins-bad1.0-0; do
  grep -q "$want" <<<"$depends" || fail "Depends lacks $want: $depends"
done

if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
  cat "$work/lintian.log"
  ! grep -q '^E: ' "$work/lintian.log" || fail "lintian reports errors"
else
  echo "lintian not installed: not run"
fi

root=$work/root
dpkg -x "$deb" "$root"
plugin=$(find "$root" -name libgsttarnwhistle.so)
libdir=$(dirname "$(find "$root" -name libtarnwhistle.so.2)")
export LD_LIBRARY_PATH="$libdir"
if [ -e "$root/usr/bin/ymtool" ]; then
  "$root/usr/bin/ymtool" --version || fail "the packaged ymtool --version failed"
else
  echo "ymtool is not installed by this build: not run"
fi
export GST_PLUGIN_PATH
GST_PLUGIN_PATH=$(dirname "$plugin")
GST_REGISTRY="$work/package-registry.bin"
inspect=$(gst-inspect-1.0 tarnwhistledec)
grep -q "Filename *$plugin" <<<"$inspect" || fail "gst-inspect-1.0 does not find the packaged plugin"
timeout 60 gst-launch-1.0 -q filesrc location="$SOURCE_DIR/assets/106-tune.ym" ! decodebin \
  ! audioconvert ! wavenc ! filesink location="$work/tune.wav" || fail "the packaged plugin does not decode"
[ "$(stat -c %s "$work/tune.wav")" -gt 300000 ] || fail "the packaged plugin wrote too little"

if command -v update-mime-database >/dev/null; then
  update-mime-database "$root/usr/share/mime" >/dev/null 2>&1
  grep -q 'audio/x-ym' "$root/usr/share/mime/types" || fail "the MIME database lacks audio/x-ym"
  grep -q 'audio/x-ym' "$root/usr/share/mime/globs" || fail "the MIME globs lack *.ym"
  grep -aq 'QuEnLaR!' "$root/usr/share/mime/magic" || fail "the MIME magic lacks the check string"
fi
echo "deb package: ok"
