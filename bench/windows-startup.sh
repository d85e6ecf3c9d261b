#!/usr/bin/env bash
# Start-up to the first window: the Linux build against the Windows build under Wine, on one X server
# (Xvfb), on the same demo databases, ROUNDS times each (5 by default); prints each round and the
# medians. The time runs from starting the program to the first window mapped on the screen (xdotool),
# with the main job's command line, as the suite's menu starts it. Wine's own start (its server and
# services) is paid once before the rounds, as on a machine that is already up.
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

linux=() wine=()
for i in $(seq 1 "$rounds"); do
  rm -rf "$work/app" "$work/c" && mkdir -p "$work/app"
  t=$(OCNP_APP_DIR="$work/app" OCNP_DATA_DIR="$work/data" OCNP_DRIVE_C="$work/c" QT_QPA_PLATFORM=xcb \
      first_window "$linux_exe" "$line")
  linux+=("$t")
  rm -rf "$work/app" && mkdir -p "$work/app"
  t=$(OCNP_APP_DIR="Z:${work//\//\\}\\app" OCNP_DATA_DIR="Z:${work//\//\\}\\data" \
      first_window wine "$win_dir/ocnp.exe" "$line")
  wine+=("$t")
  printf 'ronda %d: Linux %.3f s, Wine %.3f s\n' "$i" "${linux[-1]}" "${wine[-1]}"
done
ml=$(printf '%s\n' "${linux[@]}" | median)
mw=$(printf '%s\n' "${wine[@]}" | median)
printf 'mediana: Linux %.3f s, Windows bajo Wine %.3f s, razón %.2f\n' "$ml" "$mw" "$(echo "$mw / $ml" | bc -l)"
