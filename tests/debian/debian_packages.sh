#!/usr/bin/env bash
# The Debian packages as a distribution builds them and a user installs them:
#  1. dpkg-buildpackage -us -uc -b in a clean copy of the tracked sources (uncommitted edits
#     of tracked files included), in a plain environment;
#  2. lintian -I --pedantic on the .changes: no error, no warning;
#  3. what each package holds and depends on (the shared library alone in libtarnwhistle2,
#     the GStreamer plugin free of the programs' libraries, libtarnwhistle2 (>= 2.0) from
#     the symbols file, no build path in any binary);
#  4. apt-get install of the packages into a throwaway Debian root (mmdebstrap), where
#     installed_checks.sh runs with no environment variables of ours; then apt-get purge
#     leaves none of their files behind.
# Usage: debian_packages.sh SOURCE_DIR. Needs root (chroot). Exit 77: a tool is missing.
set -euo pipefail
source_dir=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in git dpkg-buildpackage lintian mmdebstrap; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ "$(id -u)" = 0 ] || { echo "SKIP: installing into a throwaway root needs root"; exit 77; }

work=$(mktemp -d /tmp/tarnwhistle-debian.XXXXXX)
root=$work/root
cleanup() {
  mountpoint -q "$root/proc" 2>/dev/null && umount "$root/proc"
  rm -rf "$work"
}
trap cleanup EXIT
packages=(libtarnwhistle2 libtarnwhistle-dev ymtool tarnwhistle-intro gstreamer1.0-tarnwhistle
          python3-tarnwhistle)
[ -e "$source_dir/vlc/CMakeLists.txt" ] && packages+=(vlc-plugin-tarnwhistle)
[ -e "$source_dir/audacious/CMakeLists.txt" ] && packages+=(audacious-plugin-tarnwhistle)

# --- 1. the build ---
snapshot=$(git -C "$source_dir" stash create)
git -C "$source_dir" archive --prefix=tarnwhistle/ "${snapshot:-HEAD}" | tar -x -C "$work"
build_env=(PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$work" LANG=C.UTF-8
           DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)")
# A local cache only speeds up repeated runs; the packages are the same without it.
if command -v ccache >/dev/null; then
  build_env+=(CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
              CCACHE_DIR="${CCACHE_DIR:-${HOME:-/root}/.cache/ccache}")
fi
start=$(date +%s)
(cd "$work/tarnwhistle" && env -i "${build_env[@]}" dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1 ||
  { tail -60 "$work/build.log"; fail "dpkg-buildpackage failed"; }
echo "ok dpkg-buildpackage -us -uc -b ($(($(date +%s) - start)) s)"
changes=$(ls "$work"/tarnwhistle_*.changes)
deb() { ls "$work/$1"_*.deb; }
for p in "${packages[@]}"; do
  deb "$p" >/dev/null || fail "no package $p"
  deb "$p-dbgsym" >/dev/null 2>&1 || [ "$p" = libtarnwhistle-dev ] || fail "no package $p-dbgsym"
done

# --- 2. lintian ---
lintian -I --pedantic --tag-display-limit 0 "$changes" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
! grep -qE '^[EW]: ' "$work/lintian.log" || fail "lintian reports errors or warnings"
echo "ok lintian -I --pedantic: no error, no warning"

# --- 3. contents and dependencies ---
files() { dpkg-deb -c "$(deb "$1")" | awk '$1 !~ /^d/ {print $6}' | grep -vE '^\./usr/share/(doc|lintian)/'; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[ -z "$(files libtarnwhistle2 | grep -v "^\./usr/lib/$multiarch/libtarnwhistle\.so\.2")" ] ||
  fail "libtarnwhistle2 holds more than the shared library: $(files libtarnwhistle2)"
[ "$(dpkg-deb -f "$(deb libtarnwhistle2)" Multi-Arch)" = same ] || fail "libtarnwhistle2 is not Multi-Arch: same"
for want in /usr/include/tarnwhistle/tarnwhistle.h "/usr/lib/$multiarch/libtarnwhistle.so" \
            "/usr/lib/$multiarch/libtarnwhistle.a" "/usr/lib/$multiarch/pkgconfig/tarnwhistle.pc" \
            "/usr/lib/$multiarch/cmake/tarnwhistle/tarnwhistleConfig.cmake"; do
  files libtarnwhistle-dev | grep -qx ".$want" || fail "libtarnwhistle-dev lacks $want"
done
depends=$(dpkg-deb -f "$(deb gstreamer1.0-tarnwhistle)" Depends)
grep -q 'libtarnwhistle2 (>= 2\.0)' <<<"$depends" || fail "the plugin's Depends lacks libtarnwhistle2 (>= 2.0): $depends"
for unwanted in libsdl2 libncurses libtinfo libsndfile libebur128 libtag; do
  ! grep -q "$unwanted" <<<"$depends" || fail "the plugin depends on $unwanted: $depends"
done
for p in "${packages[@]}"; do
  ! dpkg-deb -f "$(deb "$p")" Depends | grep -qE 'libtarnwhistle2 \(= ' ||
    [ "$p" = libtarnwhistle-dev ] || fail "$p depends on one exact version of libtarnwhistle2"
  dpkg-deb -x "$(deb "$p")" "$work/contents"
done
! grep -rlF "$work/tarnwhistle" "$work/contents" || fail "build paths in the packages' files (above)"
# The intro's icon is what its committed script draws.
python3 "$source_dir/packaging/make_icon.py" "$work/icon.svg"
cmp -s "$work/icon.svg" "$source_dir/packaging/tarnwhistle.svg" || fail "packaging/tarnwhistle.svg differs from what make_icon.py draws"
echo "ok what the packages hold and depend on"

# --- 4. installed into a throwaway root ---
# The packages go in by apt-get install ./*.deb inside mmdebstrap's last step, while the
# root still has its package lists and the host's name service.
mkdir -p "$work/debs"
for p in "${packages[@]}"; do cp "$(deb "$p")" "$work/debs/"; done
mmdebstrap --variant=apt \
  --include=ca-certificates,gstreamer1.0-tools,gstreamer1.0-plugins-base,libglib2.0-bin,desktop-file-utils,gcc,libc6-dev,pkgconf,man-db \
  --customize-hook='mkdir -p "$1/tmp/debs"' \
  --customize-hook="copy-in $(echo "$work"/debs/*.deb) /tmp/debs" \
  --customize-hook='chroot "$1" sh -c "cd /tmp/debs && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ./*.deb"' \
  bookworm "$root" >"$work/mmdebstrap.log" 2>&1 || { tail -40 "$work/mmdebstrap.log"; fail "mmdebstrap with apt-get install ./*.deb"; }
echo "ok apt-get install ./*.deb of ${packages[*]} in a throwaway root"
mkdir -p "$root/tmp/t"
cp "$source_dir/assets/106-tune.ym" "$root/tmp/t/tune.ym"
cp "$here/installed_checks.sh" "$here/use_library.c" "$root/tmp/t/"
mount -t proc proc "$root/proc"
in_root() { env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 chroot "$root" "$@"; }
in_root sh /tmp/t/installed_checks.sh /tmp/t || fail "the installed packages (above)"

ours=$(in_root dpkg -L "${packages[@]}" | sort -u)
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "${packages[@]}" >"$work/purge.log" 2>&1 ||
  { tail -30 "$work/purge.log"; fail "apt-get purge"; }
left=$(while read -r f; do [ -f "$root$f" ] && echo "$f"; done <<<"$ours" || true)
[ -z "$left" ] || fail "files left after the purge: $left"
! in_root grep -q 'audio/x-ym' /usr/share/mime/types || fail "audio/x-ym is still in the MIME database"
echo "ok apt-get purge leaves none of the packages' files"
echo "debian packages: ok"
