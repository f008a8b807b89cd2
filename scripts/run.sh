#!/usr/bin/env bash
# Installs what is missing, builds Korvel, generates the bundled room scene into the build tree
# and renders it with korvel_cli (512 x 512, 64 samples per pixel). The image goes to
# $KORVEL_OUTPUT_DIR (./output when unset).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh -DKORVEL_BUILD_TESTS=OFF -DKORVEL_BUILD_BENCH=OFF
build_dir=${KORVEL_BUILD_DIR:-build}
room_dir="$build_dir/room"
output_dir=${KORVEL_OUTPUT_DIR:-output}
mkdir -p "$room_dir" "$output_dir"
"$build_dir/bin/korvel_room" "$room_dir"
"$build_dir/bin/korvel_cli" "-i:$room_dir/room.ksx" "-o:$output_dir/room.png"
echo "The room is in $(cd "$output_dir" && pwd)/room.png"
