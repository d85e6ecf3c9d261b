#!/usr/bin/env bash
# Installs what is needed, builds the program and the demo generator (scripts/test.sh builds the rest:
# the tests and benchmarks), makes the embedded demo databases and runs the main job on them: start-up,
# login, access log, and the export of the last 10 days' purchase orders of both branches.
#   ./scripts/demo.sh            batch mode (no window; messages on standard error)
#   ./scripts/demo.sh --windows  the same with the program's windows (needs a display)
#   ./scripts/demo.sh --no-qt    batch mode from a build without Qt (build-noqt/; installs nothing)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build"
if [ "${1:-}" = "--no-qt" ]; then
  build="$here/build-noqt"
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOCNP_WITH_QT=OFF \
    -DOCNP_WERROR="${OCNP_WERROR:-OFF}" >/dev/null
  cmake --build "$build" -j"$(nproc)" --target ocnp ocnp_demo_gen
else
  "$here/scripts/build.sh" ocnp ocnp_demo_gen
fi

run="$build/demo-run"
mkdir -p "$run/app"
"$build/demo/ocnp_demo_gen" --out "$run/data" >/dev/null
export OCNP_DATA_DIR="$run/data"
export OCNP_APP_DIR="$run/app"
export OCNP_DRIVE_C="${OCNP_DRIVE_C:-$run/drive_c}"

mode=(--batch)
if [ "${1:-}" = "--windows" ]; then mode=(); fi
# The suite's menu starts the program this way: server, database (also the database login), the
# operator, and the database name as password (a trusted start).
set +e
"$build/src/app/ocnp" "${mode[@]}" \
  "@Server=(embedded);@DbName=EMPRESA;@Usuario=EMPRESA;@UsuarioLogeado=ADMIN;@Password=EMPRESA;"
code=$?
set -e
echo
echo "Bases de demostración: $OCNP_DATA_DIR"
echo "Registro de arranque:  $OCNP_APP_DIR/V_MV_VENTAS_startup_perf.log"
for d in "$OCNP_DRIVE_C/OC_DIDUV" "$OCNP_DRIVE_C/OC_RERARARA"; do
  n=$(find "$d" -maxdepth 1 -name 'OC_*.txt' 2>/dev/null | wc -l)
  echo "Órdenes exportadas en $d: $n archivos"
done
exit $code
