#!/bin/bash
# Renders a small scene on 4 threads with both solvers under a 1.5 GB address-space limit, as
# batch schedulers set one: every run must end with exit 0 and an image. A scene without a
# sample limit of its own (an imported model) ends at a few samples per pixel.
# Usage: address_limit_render.sh <korvel_cli> <scene>
set -u
cli=$1
scene=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
for solver in vantor corin; do
    fragment="nnsettings.threads = 4; nnbeautyPass.solver = \"$solver\";"
    fragment+=" nnbeautyPass.targetLevel = 6; nnbeautyPass.saveKsi = 0;"
    fragment+=" nnbeautyPass.samplesLimit = 0.016;"
    (
        ulimit -v 1500000 || exit 99
        exec timeout 60 "$cli" "-i:$scene" "-o:$out/$solver.png" -res:64x64 "-pf:$fragment"
    ) >"$out/$solver.log" 2>&1
    code=$?
    if [ "$code" -ne 0 ] || [ ! -s "$out/$solver.png" ]; then
        echo "$solver: exit $code under the limit"
        grep -E "ERROR|Cannot" "$out/$solver.log"
        status=1
    fi
done
exit $status
