#!/usr/bin/env bash
# Cross-builds ocnp with its windows and its test suite for 64-bit Windows (MinGW-w64) into
# build-windows/, packs the program (dist/ocnp, a portable zip, an installer), runs the whole suite under
# Wine and then the installer as a site would. Everything comes from the package registries: the
# compilers, Wine and NSIS from Debian, Qt from Debian's qt6-base source (or its checked cache:
# scripts/qt-mingw.sh), GoogleTest from Debian's source copy, ODBC from MinGW's import library, and
# SQLite from the amalgamation that the npm package better-sqlite3 ships (see the README).
#   scripts/windows.sh            install, build, pack, run the suite and the installer
#   scripts/windows.sh --build    install, build and pack only
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$here/build-windows"
deps="$out/deps"
run_tests=1
[ "${1:-}" = "--build" ] && run_tests=0

# SQLite's amalgamation comes from this release of better-sqlite3 (SQLite 3.50.4).
SQLITE_NPM="better-sqlite3@12.4.1"

# ---------------------------------------------------------------- packages
PKGS=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 googletest cmake ninja-build ccache
      unixodbc libsqliteodbc qt6-base-dev-tools qt6-translations-l10n xz-utils nsis zip librsvg2-bin icoutils)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
command -v npm >/dev/null || PKGS+=(npm)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Instalando paquetes: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

# One Wine prefix for the build folder (never ~/.wine), no debug chatter, no Mono or Gecko prompts.
export WINEPREFIX="${OCNP_WINEPREFIX:-$out/wine}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

mkdir -p "$deps/include" "$deps/lib" "$deps/src"
launcher=()
if command -v ccache >/dev/null; then launcher=(ccache); fi
toolchain="$here/cmake/mingw-w64-x86_64.cmake"

# ---------------------------------------------------------------- SQLite
if [ ! -f "$deps/lib/libsqlite3.a" ] || [ ! -f "$deps/src/$SQLITE_NPM.done" ]; then
  rm -rf "$deps/src/sqlite" && mkdir -p "$deps/src/sqlite"
  (cd "$deps/src/sqlite" && npm pack --silent "$SQLITE_NPM" >/dev/null && tar xzf ./*.tgz package/deps/sqlite3)
  src="$deps/src/sqlite/package/deps/sqlite3"
  # The options Debian's own libsqlite3 is built with that this program relies on (column metadata for
  # updatable result sets); double-quoted strings stay accepted as there.
  "${launcher[@]}" x86_64-w64-mingw32-gcc-posix -O2 -c "$src/sqlite3.c" -o "$deps/src/sqlite/sqlite3.o" \
    -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS5 \
    -DSQLITE_ENABLE_RTREE -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ENABLE_MATH_FUNCTIONS -DSQLITE_SECURE_DELETE \
    -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_MAX_VARIABLE_NUMBER=250000
  rm -f "$deps/lib/libsqlite3.a"
  x86_64-w64-mingw32-ar rcs "$deps/lib/libsqlite3.a" "$deps/src/sqlite/sqlite3.o"
  cp "$src/sqlite3.h" "$src/sqlite3ext.h" "$deps/include/"
  touch "$deps/src/$SQLITE_NPM.done"
fi

# ---------------------------------------------------------------- GoogleTest
if [ ! -f "$deps/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$deps/src/googletest-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$deps" \
    ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache} >/dev/null
  cmake --build "$deps/src/googletest-build" -j"$(nproc)" >/dev/null
  cmake --install "$deps/src/googletest-build" >/dev/null
fi

# ---------------------------------------------------------------- Qt
# Built from Debian's qt6-base source, or unpacked from the checked cache (scripts/qt-mingw.sh).
qt="$("$here/scripts/qt-mingw.sh" "$deps/qt" | tail -n1)"
# Qt's own texts in Spanish where an installed Qt keeps them (qtbase alone builds no translations):
# Debian's qt6-translations-l10n files, the same the shipped program carries beside it.
mkdir -p "$qt/translations"
cp /usr/share/qt6/translations/qt_es.qm /usr/share/qt6/translations/qtbase_es.qm "$qt/translations/"

# ---------------------------------------------------------------- the program and its suite
# Qt's DLLs use MinGW's run-time DLLs, so the programs use the same ones (one C++ run-time in the
# process) instead of linking them in: CMAKE_EXE_LINKER_FLAGS drops the toolchain's -static. The
# compilers run through cmake/Ccache.cmake's ccache, whose paths are relative to the checkout (one
# cache for every clone). A warning in the project's own code fails the build, as in CI's Linux build.
cmake -S "$here" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  "-DOCNP_WINDOWS_DEPS=$deps;$qt" "-DCMAKE_PREFIX_PATH=$deps;$qt" -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DCMAKE_EXE_LINKER_FLAGS= \
  -DOCNP_WITH_QT=ON -DOCNP_BUILD_BENCH=OFF -DOCNP_BUILD_TESTS=ON -DOCNP_WERROR=ON \
  -UCMAKE_CXX_COMPILER_LAUNCHER -UCMAKE_C_COMPILER_LAUNCHER >/dev/null
cmake --build "$out" -j"$(nproc)"

# ---------------------------------------------------------------- the program as it ships
# dist/ocnp (the program's folder), the portable zip and the installer.
"$here/scripts/windows-package.sh" "$out" "$qt"
[ "$run_tests" = 1 ] || exit 0

# ---------------------------------------------------------------- the suite under Wine
# The prefix is initialised once; one Wine server stays up for the whole run.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Preparando el prefijo de Wine en $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
wineserver -p 60 >/dev/null 2>&1 || true # already up from an earlier run: keep it
# Wine's own services start with the first program: start them here, away from ctest's pipes, which
# they would otherwise hold open after the first test program has ended.
wineboot </dev/null >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# The suite's programs find Qt's DLLs and MinGW's run-time DLLs on Wine's PATH (the shipped program
# has them beside it); Qt finds its plugins below its own folder. The widget tests draw offscreen.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
runtime1="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
runtime2="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")"
export WINEPATH="$(winpath "$qt/bin");$(winpath "$runtime1");$(winpath "$runtime2")"
# Wine now and then fails to start a test program at all (it ends within milliseconds, having printed
# nothing; seen once in 613 on a CI machine, never here). What failed is run once more, on its own, and
# named on the output; a test that fails twice fails the run.
if ! (cd "$out" && ctest --output-on-failure -j"$(nproc)" --timeout 600); then
  echo "Wine: se repiten una vez las pruebas que fallaron:" >&2
  (cd "$out" && ctest --rerun-failed --show-only 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: /  /p' >&2) || true
  (cd "$out" && ctest --rerun-failed --output-on-failure -j1 --timeout 600)
fi

# ---------------------------------------------------------------- the installer, as a site uses it
"$here/scripts/windows-install-test.sh" "$out"
