#!/usr/bin/env bash
# Builds the Debian package from build/ (as scripts/test.sh left it), installs it with apt-get, checks
# the manual pages and the desktop entry, runs the installed programs on fresh demo databases as an
# unprivileged user (and as root), and removes the package again. CI runs it after the test suite.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
APT=($SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq)
fail() {
  echo "package-test: FALLO: $*" >&2
  exit 1
}
say() { echo "package-test: $*"; }

work="$(mktemp -d)"
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

# A package left installed by an earlier run that stopped half-way goes first.
if dpkg-query -W -f='${Status}' ocnp 2>/dev/null | grep -q "install ok installed"; then
  "${APT[@]}" purge ocnp >/dev/null
fi

# --- Build the package -------------------------------------------------------------------------
[ -f "$build/CMakeCache.txt" ] || "$here/scripts/build.sh"
cmake --build "$build" -j"$(nproc)" --target ocnp ocnp_demo_gen ocnp_package_docs >/dev/null
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
rm -f "$build"/ocnp_*_amd64.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb="$build/ocnp_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb"
depends="$(dpkg-deb -f "$deb" Depends)"
say "paquete $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB)"
say "Depends: $depends"
for need in libqt6widgets6 libodbc2 libsqlite3-0 tdsodbc qt6-translations-l10n; do
  grep -q "\b$need\b" <<<"$depends" || fail "the package does not depend on $need"
done
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' >"$work/files"
say "archivos: $(tr '\n' ' ' <"$work/files")"

# --- Install it --------------------------------------------------------------------------------
"${APT[@]}" install "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install"; }
[ "$(command -v ocnp)" = /usr/bin/ocnp ] || fail "ocnp is not /usr/bin/ocnp"
[ "$(command -v ocnp-demo-gen)" = /usr/bin/ocnp-demo-gen ] || fail "no /usr/bin/ocnp-demo-gen"
got="$(ocnp --version)"
[ "$got" = "ocnp $version" ] || fail "ocnp --version said '$got'"
say "ocnp --version: $got"
for page in ocnp ocnp-demo-gen; do
  warnings="$(LC_ALL=C.UTF-8 man --warnings "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "man --warnings $page: $warnings"
  [ "$(LC_ALL=C.UTF-8 man "$page" 2>/dev/null | wc -l)" -gt 20 ] || fail "man $page shows nothing"
done
say "man --warnings ocnp, ocnp-demo-gen: sin avisos"
desktop-file-validate /usr/share/applications/ocnp.desktop || fail "desktop-file-validate"
say "desktop-file-validate: correcto"
grep -q '^## Running it' /usr/share/doc/ocnp/README.md || fail "no user guide in /usr/share/doc/ocnp"

# --- Run the installed programs ----------------------------------------------------------------
menu="@Server=(embedded);@DbName=EMPRESA;@Usuario=EMPRESA;@UsuarioLogeado=ADMIN;@Password=EMPRESA;"
touch "$work/stamp"
sleep 1 # find -newer compares modification times

# run_as WHO HOME: demo databases, then the batch export; checks exit code, exports and logs.
run_as() {
  local who="$1" home="$2"
  mkdir -p "$home"
  local as=()
  if [ "$who" = user ] && [ "$(id -u)" -eq 0 ]; then
    chown 65534:65534 "$home"
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  local env=(env -i "HOME=$home" PATH=/usr/bin:/bin LANG=C.UTF-8)
  (cd "$home" && "${as[@]}" "${env[@]}" ocnp-demo-gen --out "$home/demo-data" >/dev/null) ||
    fail "$who: ocnp-demo-gen"
  set +e
  (cd "$home" && "${as[@]}" "${env[@]}" "OCNP_DATA_DIR=$home/demo-data" ocnp --batch "$menu" \
    >"$work/$who.out" 2>"$work/$who.err")
  local code=$?
  set -e
  [ "$code" -eq 0 ] || { cat "$work/$who.err"; fail "$who: ocnp --batch ended with $code"; }
  local n1 n2
  n1="$(find "$home/ocnp/drive_c/OC_DIDUV" -name 'OC_*.txt' 2>/dev/null | wc -l)"
  n2="$(find "$home/ocnp/drive_c/OC_RERARARA" -name 'OC_*.txt' 2>/dev/null | wc -l)"
  [ "$n1" -gt 0 ] && [ "$n2" -gt 0 ] || fail "$who: exports OC_DIDUV=$n1 OC_RERARARA=$n2"
  local app="$home/.local/share/ocnp"
  [ -s "$app/V_MV_VENTAS_startup_perf.log" ] || fail "$who: no timing log in $app"
  say "$who (uid $("${as[@]}" id -u)): salida 0; $n1 + $n2 ordenes en $home/ocnp/drive_c;" \
    "carpeta de la aplicacion $app: $(ls "$app" | tr '\n' ' ')"
}
run_as user "$work/user"
run_as root "$work/root"

# Nothing below /usr changed but what other packages own (the machine may be installing them).
find /usr -xdev -newer "$work/stamp" ! -type d >"$work/changed" 2>/dev/null || true
while IFS= read -r f; do
  owners="$(dpkg -S "$f" 2>/dev/null | cut -d: -f1 | tr ',' '\n' | tr -d ' ' | grep -vx ocnp || true)"
  [ -n "$owners" ] || fail "written under /usr: $f"
done <"$work/changed"
say "nada escrito debajo de /usr"

# --- Remove it ---------------------------------------------------------------------------------
"${APT[@]}" purge ocnp >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get purge"; }
! dpkg-query -W -f='${Status}' ocnp 2>/dev/null | grep -q "installed" || fail "ocnp still installed"
while IFS= read -r f; do
  [ ! -e "$f" ] || fail "left behind: $f"
done <"$work/files"
[ ! -e /usr/share/doc/ocnp ] || fail "left behind: /usr/share/doc/ocnp"
[ -d "$work/user/.local/share/ocnp" ] || fail "the user's data folder went with the package"
say "apt-get purge: no queda nada del paquete; la carpeta de datos del usuario sigue"
say "correcto"
