#!/usr/bin/env bash
# The Windows program as it ships, from a cross-build (scripts/windows.sh calls it):
#   <build>/dist/ocnp/                      the program's folder: ocnp.exe, ocnp-demo-gen.exe, Qt's DLLs,
#                                           platforms/qwindows.dll, styles/, MinGW's run-time DLLs,
#                                           translations/ (Qt's Spanish), LEAME.md
#   <build>/ocnp-<version>-windows-x64.zip  that folder, for a copy on a share (a portable copy)
#   <build>/ocnp-<version>-setup.exe        the installer (NSIS)
#   scripts/windows-package.sh BUILD_DIR QT_PREFIX
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$1"
qt="$2"
cxx=x86_64-w64-mingw32-g++-posix
strip=x86_64-w64-mingw32-strip
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/CMakeCache.txt")"
dist="$out/dist/ocnp"
rm -rf "$out/dist" && mkdir -p "$dist/platforms" "$dist/styles" "$dist/translations"

cp "$out/src/app/ocnp.exe" "$dist/"
cp "$out/demo/ocnp_demo_gen.exe" "$dist/ocnp-demo-gen.exe"
cp "$qt/bin/Qt6Core.dll" "$qt/bin/Qt6Gui.dll" "$qt/bin/Qt6Widgets.dll" "$dist/"
cp "$qt/plugins/platforms/qwindows.dll" "$dist/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$dist/styles/"
# The C and C++ run-times Qt and the program share, from the compiler that built them.
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  path="$($cxx -print-file-name=$dll)"
  [ -f "$path" ] || { echo "no se encontró $dll ($path)" >&2; exit 1; }
  cp "$path" "$dist/"
done
# Qt's own Spanish texts (buttons of message boxes, the context menus of text fields), as Debian's
# qt6-translations-l10n ships them; the program looks for them in translations/ beside it first.
for qm in qt_es.qm qtbase_es.qm; do
  cp "/usr/share/qt6/translations/$qm" "$dist/translations/"
done
"$strip" --strip-unneeded "$dist"/*.exe "$dist"/*.dll "$dist"/platforms/*.dll "$dist"/styles/*.dll
# The guide for operators, in Spanish: packaging/windows/LEAME.md.in with the README's Spanish guide to
# the viewer.
cmake -DIN="$here/README.md" -DTEMPLATE="$here/packaging/windows/LEAME.md.in" -DOUT="$dist/LEAME.md" \
  -P "$here/packaging/windows/Leame.cmake"

# ---------------------------------------------------------------- the portable copy
zip="$out/ocnp-$version-windows-x64.zip"
rm -f "$zip"
(cd "$out/dist" && zip -qr9 "$zip" ocnp)

# ---------------------------------------------------------------- the installer
# The uninstaller removes exactly the files installed (deepest folders last), so that what the program
# wrote beside them stays.
list="$out/dist/uninstall-files.nsh"
(
  cd "$dist"
  find . -type f | sed 's|^\./||' | sort | while read -r f; do
    printf 'Delete "$INSTDIR\\%s"\n' "${f//\//\\}"
  done
  find . -mindepth 1 -type d | sed 's|^\./||' | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2- |
    while read -r d; do printf 'RMDir "$INSTDIR\\%s"\n' "${d//\//\\}"; done
) > "$list"
setup="$out/ocnp-$version-setup.exe"
makensis -V2 -DVERSION="$version" -DSRCDIR="$dist" -DFILELIST="$list" -DOUTFILE="$setup" \
  -DICON="$out/src/app/winres/ocnp.ico" "$here/packaging/windows/ocnp.nsi"
size=$(stat -c %s "$setup")
echo "Instalador: $setup ($(( size / 1024 )) KiB); copia portátil: $zip ($(( $(stat -c %s "$zip") / 1024 )) KiB)"
# The installer stays well under 40 MB.
[ "$size" -lt $(( 40 * 1024 * 1024 )) ] || { echo "el instalador pasa de 40 MB" >&2; exit 1; }
