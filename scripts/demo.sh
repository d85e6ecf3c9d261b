#!/usr/bin/env bash
# Installs, builds, and runs the program on the embedded demo databases.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/build.sh"
"$here/build/src/app/ocnp" --version
