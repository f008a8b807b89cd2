#!/usr/bin/env bash
# Builds Korvel with its tests and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh -DKORVEL_BUILD_TESTS=ON -DKORVEL_BUILD_BENCH=ON
ctest --test-dir "${KORVEL_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)"
