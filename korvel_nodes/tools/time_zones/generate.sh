#!/bin/sh
# Regenerates korvel_nodes/data/time_zones.zlib by hand (never run by the build):
#   sh korvel_nodes/tools/time_zones/generate.sh
# Needs node, npm and python3; works in a scratch folder.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
npm install --no-save --ignore-scripts @photostructure/tz-lookup@11.2.0 >/dev/null
cp "$here/zones.js" .
node zones.js cells
PYTHONTZPATH=/usr/share/zoneinfo python3 "$here/offsets.py" cells 2025 \
    "$here/../../data/time_zones.zlib"
