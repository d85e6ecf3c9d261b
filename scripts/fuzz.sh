#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour sanitizers) and runs each of them
# for a given time, starting from its seed corpus and replaying its regression inputs first.
#
#   scripts/fuzz.sh [-t SECONDS] [-p PARALLEL] [-o OUTDIR] [TARGET...]
#
#   -t  seconds each target runs (default 20, the CI smoke time)
#   -p  how many targets run at the same time (default 1; each runs with -jobs=1)
#   -o  where the working corpora, logs and any crash inputs go (default build-fuzz/run)
# Without TARGET names every target runs. Exits non-zero when any target finds a crash, leak or hang.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds=20
parallel=1
build="${OCNP_FUZZ_BUILD:-$here/build-fuzz}"
out=""
while getopts "t:p:o:" opt; do
  case "$opt" in
    t) seconds="$OPTARG" ;;
    p) parallel="$OPTARG" ;;
    o) out="$OPTARG" ;;
    *) echo "uso: $0 [-t segundos] [-p paralelos] [-o carpeta] [objetivo...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
out="${out:-$build/run}"

CXX="${CXX:-$(command -v clang++ || command -v clang++-14)}"
CC="${CC:-$(command -v clang || command -v clang-14)}"
cmake -S "$here/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_C_COMPILER="$CC" -DOCNP_FUZZ=ON >/dev/null
cmake --build "$build" -j2

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for exe in "$build"/fuzz_*; do targets+=("$(basename "$exe" | sed 's/^fuzz_//')"); done
fi

mkdir -p "$out"
run_one() {
  local t="$1"
  local work="$out/$t"
  mkdir -p "$work/corpus" "$work/artifacts"
  local dirs=("$work/corpus")
  [ -d "$here/fuzz/corpus/$t" ] && dirs+=("$here/fuzz/corpus/$t")
  [ -d "$here/fuzz/regressions/$t" ] && dirs+=("$here/fuzz/regressions/$t")
  # One process per target (no -jobs or -fork: those would start more). New inputs go to the first
  # folder only; the seeds and regressions in the repository stay as they are.
  local rc=0
  "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$work/artifacts/" "${dirs[@]}" \
    >"$work/log" 2>&1 || rc=$?
  echo "$rc" >"$work/status"
}

failed=()
running=0
for t in "${targets[@]}"; do
  if [ ! -x "$build/fuzz_$t" ]; then echo "no existe el objetivo fuzz_$t" >&2; failed+=("$t"); continue; fi
  rm -f "$out/$t/status"
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then wait -n || true; running=$((running - 1)); fi
done
wait

for t in "${targets[@]}"; do
  log="$out/$t/log"
  [ -f "$log" ] || continue
  status="$(cat "$out/$t/status" 2>/dev/null || echo "?")"
  [ "$status" = "0" ] || failed+=("$t")
  stats="$(grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" | tr -s ' \n' ' ')"
  cov="$(grep -E '^#[0-9]+.*cov:' "$log" | tail -1 | sed -E 's/.*(cov: [0-9]+ ft: [0-9]+).*/\1/')"
  echo "$t: salida $status; $cov; $stats"
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "Fallaron: ${failed[*]} (entradas en $out/<objetivo>/artifacts)" >&2
  exit 1
fi
