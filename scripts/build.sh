#!/usr/bin/env bash
# Configures and builds into build/ (Release with debug info): the whole tree, or only the targets named.
#   scripts/build.sh                    everything: the program, its tests and benchmarks
#   scripts/build.sh ocnp ocnp_demo_gen those targets and what they need
# OCNP_WERROR=ON (as CI sets it) makes a warning in the project's own code fail the build.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOCNP_WERROR="${OCNP_WERROR:-OFF}" >/dev/null
targets=()
if [ "$#" -gt 0 ]; then targets=(--target "$@"); fi
cmake --build "$here/build" -j"$(nproc)" "${targets[@]}"
