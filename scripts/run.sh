#!/usr/bin/env bash
# Builds Korvel and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh -DKORVEL_BUILD_TESTS=OFF -DKORVEL_BUILD_BENCH=OFF
"${KORVEL_BUILD_DIR:-build}/bin/korvel_cli" --version
