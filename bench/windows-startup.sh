#!/usr/bin/env bash
# Start-up to the first window: the Linux build against the Windows build under Wine, on one X server
# (Xvfb), on the same demo databases, ROUNDS times each (5 by default); prints each round and the
# medians. The time runs from starting the program to the first window mapped on the screen (xdotool),
# with the main job's command line, as the suite's menu starts it. Wine's own start (its server and
# services) is paid once before the rounds, as on a machine that is already up.
# Beside ocnp, two floors say where the time goes: the least Qt Widgets program (one label shown), built
# for each side from bench/startup/qt_window.cpp, and under Wine the least Windows program (one window,
# bench/startup/win32_window.c): what Wine alone costs to start a program and map its window.
#   bench/windows-startup.sh [ROUNDS]     after scripts/build.sh and scripts/windows.sh --build
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
rounds="${1:-5}"
linux_exe="$here/build/src/app/ocnp"
gen="$here/build/demo/ocnp_demo_gen"
win_dir="$here/build-windows/dist/ocnp"
for f in "$linux_exe" "$gen" "$win_dir/ocnp.exe"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "falta $f: compile primero (scripts/build.sh, scripts/windows.sh --build)" >&2; exit 1; }
done
export WINEPREFIX="${OCNP_WINEPREFIX:-$here/build-windows/wine}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work="$(mktemp -d)"
display=":$(( 90 + RANDOM % 100 ))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY="$display"
sleep 1
qt_mingw="$(ls -d "$here"/build-windows/deps/qt/*/prefix 2>/dev/null | head -n1)"
[ -n "$qt_mingw" ] || { echo "falta Qt para MinGW en build-windows/deps/qt (scripts/windows.sh --build)" >&2; exit 1; }
# The floors: the Windows ones beside ocnp.exe's DLLs (a copy of its folder), the Linux one on Debian's Qt.
cp -r "$win_dir" "$work/floor"
x86_64-w64-mingw32-gcc-posix -O2 -municode -mwindows "$here/bench/startup/win32_window.c" -o "$work/floor/win32_window.exe"
x86_64-w64-mingw32-g++-posix -O2 -std=c++17 -mwindows "$here/bench/startup/qt_window.cpp" -o "$work/floor/qt_window.exe" \
  -I"$qt_mingw/include" -I"$qt_mingw/include/QtCore" -I"$qt_mingw/include/QtGui" -I"$qt_mingw/include/QtWidgets" \
  -L"$qt_mingw/lib" -lQt6Widgets -lQt6Gui -lQt6Core -w
# shellcheck disable=SC2046
g++ -O2 -std=c++17 -fPIC "$here/bench/startup/qt_window.cpp" -o "$work/qt_window" $(pkg-config --cflags --libs Qt6Widgets)
line="@Server=(embedded);@DbName=EMPRESA;@Usuario=EMPRESA;@UsuarioLogeado=ADMIN;@Password=EMPRESA;"
"$gen" --out "$work/data" >/dev/null
wineserver -p 60 >/dev/null 2>&1 || true
wineboot </dev/null >/dev/null 2>&1

now() { date +%s.%N; }
# Runs "$@" and prints the seconds until the first window is mapped; the program is ended then.
first_window() {
  local start pid t
  start=$(now)
  "$@" >/dev/null 2>&1 &
  pid=$!
  while ! xdotool search --onlyvisible --name '.' >/dev/null 2>&1; do
    if ! kill -0 "$pid" 2>/dev/null; then echo "el programa terminó sin ventana" >&2; return 1; fi
    sleep 0.01
  done
  t=$(echo "$(now) - $start" | bc)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  while xdotool search --onlyvisible --name '.' >/dev/null 2>&1; do sleep 0.05; done # its windows gone
  echo "$t"
}
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# One round of each not counted: the first window of a Wine prefix starts its desktop process and
# builds its font cache, the first start of the Linux build fills the page cache.
mkdir -p "$work/app"
OCNP_APP_DIR="$work/app" OCNP_DATA_DIR="$work/data" OCNP_DRIVE_C="$work/c" QT_QPA_PLATFORM=xcb \
  first_window "$linux_exe" "$line" >/dev/null
OCNP_APP_DIR="Z:${work//\//\\}\\app" OCNP_DATA_DIR="Z:${work//\//\\}\\data" \
  first_window wine "$win_dir/ocnp.exe" "$line" >/dev/null

linux=() wine=() qt_linux=() qt_wine=() win32=()
for i in $(seq 1 "$rounds"); do
  rm -rf "$work/app" "$work/c" && mkdir -p "$work/app"
  t=$(OCNP_APP_DIR="$work/app" OCNP_DATA_DIR="$work/data" OCNP_DRIVE_C="$work/c" QT_QPA_PLATFORM=xcb \
      first_window "$linux_exe" "$line")
  linux+=("$t")
  rm -rf "$work/app" && mkdir -p "$work/app"
  t=$(OCNP_APP_DIR="Z:${work//\//\\}\\app" OCNP_DATA_DIR="Z:${work//\//\\}\\data" \
      first_window wine "$win_dir/ocnp.exe" "$line")
  wine+=("$t")
  qt_linux+=("$(QT_QPA_PLATFORM=xcb first_window "$work/qt_window")")
  qt_wine+=("$(first_window wine "$work/floor/qt_window.exe")")
  win32+=("$(first_window wine "$work/floor/win32_window.exe")")
  printf 'ronda %d: ocnp Linux %.3f s, ocnp Wine %.3f s | Qt mínimo Linux %.3f s, Wine %.3f s | Windows mínimo Wine %.3f s\n' \
    "$i" "${linux[-1]}" "${wine[-1]}" "${qt_linux[-1]}" "${qt_wine[-1]}" "${win32[-1]}"
done
m() { printf '%s\n' "$@" | median; }
ml=$(m "${linux[@]}") mw=$(m "${wine[@]}") mql=$(m "${qt_linux[@]}") mqw=$(m "${qt_wine[@]}") m32=$(m "${win32[@]}")
printf 'mediana: Linux %.3f s, Windows bajo Wine %.3f s, razón %.2f\n' "$ml" "$mw" "$(echo "$mw / $ml" | bc -l)"
printf 'pisos: Qt mínimo Linux %.3f s, Qt mínimo Wine %.3f s (razón %.2f); Windows mínimo Wine %.3f s\n' \
  "$mql" "$mqw" "$(echo "$mqw / $mql" | bc -l)" "$m32"
printf 'lo propio de ocnp (sobre el Qt mínimo): Linux %.3f s, Wine %.3f s\n' \
  "$(echo "$ml - $mql" | bc -l)" "$(echo "$mw - $mqw" | bc -l)"
