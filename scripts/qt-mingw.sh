#!/usr/bin/env bash
# Qt 6 for 64-bit Windows (MinGW-w64), the part of it this program uses: qtbase's Core, Gui and Widgets,
# the windows, offscreen and minimal platform plugins, the windowsvista style and the ico image plugin.
# Debian ships no Qt built for MinGW, so it is cross-built from Debian's own qt6-base source with
# Debian's MinGW-w64 (POSIX threads) compiler, into a folder named after both versions:
#
#   <root>/qt6-base-<source version>_mingw-w64-x86_64-gcc<compiler major>-posix_shared/prefix
#
# A folder already made is used as it is. Otherwise, when the cache folder (OCNP_QT_CACHE_DIR, else
# ../shared/cache beside the checkout) holds the tarball of that very name and its SHA-256 is the one
# SHA256SUMS there names, the tarball is unpacked instead of building (seconds instead of about half an
# hour of two cores). Anything else (no tarball, another checksum) builds from source.
#
#   scripts/qt-mingw.sh [ROOT]     prints the prefix on its last line; ROOT defaults to build-windows/deps/qt
#
# The source build needs a deb-src entry: one for bookworm is added in a sources file of our own
# (/etc/apt/sources.list.d/ocnp-deb-src.sources) only when it comes to that. The host tools (moc, rcc,
# uic) are Debian's qt6-base-dev-tools, which must be the same version as the source: that version is
# therefore the source version of the key.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
root="${1:-$here/build-windows/deps/qt}"
cache="${OCNP_QT_CACHE_DIR:-$here/../shared/cache}"
cxx=x86_64-w64-mingw32-g++-posix
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

need=(qt6-base-dev-tools g++-mingw-w64-x86-64-posix xz-utils)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

srcver="$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)"
upstream="${srcver%%+*}"          # 6.4.2+dfsg-10 -> 6.4.2
gcc_major="$($cxx -dumpversion)"; gcc_major="${gcc_major%%[.-]*}"
key="qt6-base-${srcver}_mingw-w64-x86_64-gcc${gcc_major}-posix_shared"
dest="$root/$key"
if [ -f "$dest/.complete" ]; then
  echo "$dest/prefix"
  exit 0
fi
mkdir -p "$root"
tmp="$(mktemp -d "$root/.tmp.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT

# ---------------------------------------------------------------- the cache
tarball="$cache/$key.tar.xz"
if [ -f "$tarball" ] && [ -f "$cache/SHA256SUMS" ]; then
  want="$(awk -v f="$key.tar.xz" '$2 == f || $2 == "*" f { print $1 }' "$cache/SHA256SUMS")"
  got="$(sha256sum "$tarball" | cut -d' ' -f1)"
  if [ -n "$want" ] && [ "$want" = "$got" ]; then
    echo "Qt para MinGW: se usa $tarball (SHA-256 verificado)" >&2
    tar xJf "$tarball" -C "$tmp"
    [ -f "$tmp/prefix/lib/cmake/Qt6/Qt6Config.cmake" ] || { echo "$tarball no contiene prefix/" >&2; exit 1; }
    rm -rf "$dest" && mkdir -p "$dest"
    mv "$tmp/prefix" "$dest/prefix"
    echo "cache $tarball $got" > "$dest/.complete"
    echo "$dest/prefix"
    exit 0
  fi
  echo "Qt para MinGW: $tarball no coincide con SHA256SUMS (${got}); se compila desde el código fuente" >&2
fi

# ---------------------------------------------------------------- from source
echo "Qt para MinGW: se compila qt6-base $srcver desde el código fuente de Debian (unos 30 minutos de CPU)" >&2
for p in cmake ninja-build perl dpkg-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "$p" >/dev/null
done
if ! apt-get source --print-uris "qt6-base=$srcver" >/dev/null 2>&1; then
  . /etc/os-release
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$VERSION_CODENAME" "$VERSION_CODENAME" | $SUDO tee /etc/apt/sources.list.d/ocnp-deb-src.sources >/dev/null
  $SUDO apt-get update -qq
fi
# apt-get source unpacks and applies Debian's patches (the security fixes among them).
(cd "$tmp" && apt-get source -qq "qt6-base=$srcver" >/dev/null)
src="$(find "$tmp" -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)"
[ -x "$src/configure" ] || { echo "no se encontró el código fuente de qt6-base en $tmp" >&2; exit 1; }
mkdir -p "$tmp/build" "$tmp/prefix"
# Debian removed the bundled SQLite, wintab and iaccessible2 from the source: no sql, no tablet events.
# Direct2D stays at its default: without it Qt 6.4's qwindows.dll does not link.
(cd "$tmp/build" && "$src/configure" -prefix "$tmp/prefix" -release -shared -opensource -confirm-license \
  -qt-host-path /usr -nomake tests -nomake examples \
  -no-opengl -no-dbus -no-icu -no-fontconfig -no-vulkan \
  -qt-zlib -qt-libpng -no-libjpeg -no-gif -qt-freetype -qt-harfbuzz -qt-pcre -qt-doubleconversion -qt-libmd4c \
  -no-feature-network -no-feature-sql -no-feature-concurrent -no-feature-xml \
  -no-feature-testlib -no-feature-printsupport -no-feature-tabletevent \
  -- -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
     -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >/dev/null)
cmake --build "$tmp/build" --parallel "$(nproc)"
cmake --install "$tmp/build" --strip >/dev/null
rm -rf "$dest" && mkdir -p "$dest"
mv "$tmp/prefix" "$dest/prefix"
echo "source qt6-base $srcver ($upstream) $($cxx -dumpfullversion)" > "$dest/.complete"
echo "$dest/prefix"
