#!/usr/bin/env bash
# A virtual screen for trying the Windows build's windows under Wine by hand, as an operator would, and
# for keeping pictures of what they showed: an X server (Xvfb) of the size asked, the tools to type,
# click and grab on it (xdotool, xwd, ImageMagick's convert), and the build folder's Wine prefix.
#   scripts/wine-screen.sh start [WIDTHxHEIGHT]   starts the screen (800x600 by default) on display :77
#   scripts/wine-screen.sh run PROGRAM [ARG...]   runs a Windows program on it (in the background)
#   scripts/wine-screen.sh shot FILE.png          saves the whole screen
#   scripts/wine-screen.sh stop                   ends Wine's server and the screen
# OCNP_SCREEN (default :77) names the display; with `eval "$(scripts/wine-screen.sh env)"` a shell gets
# DISPLAY and the Wine settings, so that xdotool and wine can be called directly.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
display="${OCNP_SCREEN:-:77}"
state="$here/build-windows/screen"
export DISPLAY="$display"
export WINEPREFIX="${OCNP_WINEPREFIX:-$here/build-windows/wine}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

need_tools() {
  local pkgs=(xvfb xdotool x11-apps imagemagick) missing=() p SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Instalando paquetes: ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
      --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

case "${1:-}" in
  start)
    need_tools
    mkdir -p "$state"
    size="${2:-800x600}"
    Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp >"$state/xvfb.log" 2>&1 &
    echo $! >"$state/xvfb.pid"
    for _ in $(seq 300); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
    xdotool getdisplaygeometry >/dev/null 2>&1 || { echo "la pantalla $display no arrancó: $state/xvfb.log" >&2; exit 1; }
    echo "Pantalla $display de $size"
    ;;
  run)
    shift
    mkdir -p "$state"
    wine "$@" >>"$state/wine.log" 2>&1 &
    echo $!
    ;;
  shot)
    xwd -root -display "$display" -silent | convert xwd:- "$2"
    echo "$2"
    ;;
  env)
    printf 'export DISPLAY=%q WINEPREFIX=%q WINEDEBUG=-all WINEDLLOVERRIDES=%q\n' \
      "$display" "$WINEPREFIX" "$WINEDLLOVERRIDES"
    ;;
  stop)
    wineserver -k >/dev/null 2>&1 || true
    if [ -f "$state/xvfb.pid" ]; then kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true; rm -f "$state/xvfb.pid"; fi
    ;;
  *)
    sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
