#!/usr/bin/env bash
# Configures and builds Korvel into ./build (or $KORVEL_BUILD_DIR), with $KORVEL_JOBS jobs
# (all processors when unset).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh
build_dir=${KORVEL_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
cmake --build "$build_dir" -j"${KORVEL_JOBS:-$(nproc)}"
