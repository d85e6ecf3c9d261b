#!/usr/bin/env bash
# The installer under Wine, as a site uses it: a silent install, a run of the installed program (batch
# mode, on demo databases made by the installed generator), which keeps its files in the user's folder
# (%LOCALAPPDATA%\ocnp), never below Program Files; a silent uninstall that leaves nothing of the
# program behind and the user's files where they are. scripts/windows.sh runs it after the suite, in its prefix.
#   scripts/windows-install-test.sh BUILD_DIR
set -euo pipefail
out="$1"
setup="$(ls "$out"/ocnp-*-setup.exe | head -n1)"
fail() {
  echo "windows-install-test: FALLO: $*" >&2
  exit 1
}
say() { echo "windows-install-test: $*"; }
unix() { winepath -u "$1" 2>/dev/null; }
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ocnp'

pf="$(unix 'C:\Program Files\ocnp')"
menu="$(unix 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\ocnp')"
trial="$(unix 'C:\ocnp-prueba')"
rm -rf "$trial" && mkdir -p "$trial"
# An installed copy keeps the user's files in the user's own folder.
userdir="$(unix "$(wine cmd /c echo %LOCALAPPDATA% | tr -d '\r')")/ocnp"
[ "$userdir" != "/ocnp" ] || fail "no se pudo saber %LOCALAPPDATA%"
rm -rf "$userdir"
# A copy left by an earlier run that stopped half-way goes first.
if [ -f "$pf/Desinstalar ocnp.exe" ]; then wine "$pf/Desinstalar ocnp.exe" /S _?='C:\Program Files\ocnp' || true; fi
rm -rf "$pf" "$menu" "$(unix 'C:\OC_DIDUV')" "$(unix 'C:\OC_RERARARA')"

# ---------------------------------------------------------------- silent install
start=$(date +%s)
wine "$setup" /S
[ -f "$pf/ocnp.exe" ] || fail "ocnp.exe no quedó en $pf"
for f in Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll \
  libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll translations/qtbase_es.qm ocnp-demo-gen.exe \
  "Desinstalar ocnp.exe"; do
  [ -f "$pf/$f" ] || fail "falta $f en $pf"
done
[ -f "$menu/ocnp.lnk" ] || fail "no hay entrada en el menú Inicio ($menu)"
# The guide ocnp.exe --help points to, in Spanish, the viewer's part included.
head -n1 "$pf/LEAME.md" | grep -qx '# ocnp para Windows' || fail "LEAME.md no es la guía en castellano"
grep -q '^### Filtrar comprobantes en el visor' "$pf/LEAME.md" || fail "LEAME.md no trae la guía del visor"
wine reg query "$key" /v DisplayName 2>/dev/null | grep -q ocnp || fail "el desinstalador no está registrado"
installed="$(cd "$pf" && find . -type f | sort)"
say "instalado en $(( $(date +%s) - start )) s: $(echo "$installed" | wc -l) archivos"

# ---------------------------------------------------------------- a run of the installed program
wine "$pf/ocnp-demo-gen.exe" --out 'C:\ocnp-prueba\data' >/dev/null
set +e
OCNP_DATA_DIR='C:\ocnp-prueba\data' wine "$pf/ocnp.exe" --batch \
  "@Server=(embedded);@DbName=EMPRESA;@Usuario=EMPRESA;@UsuarioLogeado=ADMIN;@Password=EMPRESA;" \
  >"$trial/stdout" 2>"$trial/stderr"
code=$?
set -e
[ "$code" = 0 ] || { cat "$trial/stderr" >&2; fail "ocnp.exe --batch terminó con $code"; }
grep -q "PROCESO FINALIZADO" "$trial/stderr" || { cat "$trial/stderr" >&2; fail "sin PROCESO FINALIZADO"; }
exported="$(find "$(unix 'C:\OC_DIDUV')" -name 'OC_*.txt' | wc -l)"
[ "$exported" -gt 0 ] || fail "no se exportó ninguna orden en C:\\OC_DIDUV"
say "ocnp.exe --batch: código 0, $exported órdenes en C:\\OC_DIDUV"
[ -f "$userdir/V_MV_VENTAS_startup_perf.log" ] || fail "el registro de arranque no quedó en $userdir"
written="$(cd "$pf" && find . -type f | sort | comm -13 <(echo "$installed") -)"
[ -z "$written" ] || fail "el programa escribió en su carpeta de Program Files: $written"

# ---------------------------------------------------------------- silent uninstall
# The uninstaller runs from a copy in the temporary folder and returns at once: wait for its end.
wine "$pf/Desinstalar ocnp.exe" /S
for _ in $(seq 1 60); do
  [ -e "$pf/Desinstalar ocnp.exe" ] || break
  sleep 1
done
[ ! -e "$pf/Desinstalar ocnp.exe" ] || fail "el desinstalador no terminó en 60 s"
[ ! -e "$pf" ] || fail "quedó $pf: $(cd "$pf" && find . | tr '\n' ' ')"
[ ! -e "$menu" ] || fail "quedó la entrada del menú Inicio"
if wine reg query "$key" >/dev/null 2>&1; then fail "quedó la clave del desinstalador"; fi
[ -f "$userdir/V_MV_VENTAS_startup_perf.log" ] || fail "la desinstalación borró los archivos del usuario ($userdir)"
say "desinstalado: no queda nada en $pf ni en el menú Inicio; los archivos del usuario siguen en %LOCALAPPDATA%\\ocnp"
rm -rf "$trial" "$(unix 'C:\OC_DIDUV')" "$(unix 'C:\OC_RERARARA')" "$pf" "$userdir"
