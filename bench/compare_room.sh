#!/usr/bin/env bash
# Renders the bundled room with korvel_cli and, side by side, with the comparison renderers that
# are installed: the Embree 3.13 path-tracer tutorial (Debian's embree-tools, `pathtracer`) and
# Blender Cycles on the CPU. Prints each one's seconds and the ratios. Measuring only: not run
# in CI. Needs a build with korvel_cli and korvel_room ($KORVEL_BUILD_DIR, ./build when unset).
#   --textured         the second room: image-textured walls and a rough conductor sphere
#   --install-embree   installs embree-tools first (apt-get, needs root or sudo)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${KORVEL_BUILD_DIR:-build}
threads=16
room_args=()
install_embree=0
for arg in "$@"; do
    case "$arg" in
        --textured) room_args=(--textured) ;;
        --install-embree) install_embree=1 ;;
        *) echo "unknown option $arg" >&2; exit 2 ;;
    esac
done

if [ "$install_embree" = 1 ] && ! command -v pathtracer >/dev/null; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y embree-tools
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build_dir/bin/korvel_room" "${room_args[@]}" "$work" >/dev/null

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# korvel_cli: process start to exit, the room's own settings (512 x 512, 64 spp, 8 bounces).
start=$(now)
"$build_dir/bin/korvel_cli" "-i:$work/room.ksx" "-o:$work/korvel/room.png" \
    "-pf:with nnsettings:
  .threads = $threads;" >"$work/korvel.log" 2>&1 || { cat "$work/korvel.log"; exit 1; }
korvel=$(seconds "$start" "$(now)")
echo "korvel_cli          ${korvel} s"

# The Embree tutorial: wall time including loading and the acceleration structure build.
if command -v pathtracer >/dev/null; then
    embree_obj="$work/room.obj"
    if [ -f "$work/wall.tga" ]; then
        # The tutorial reads only TGA files stored top row first: it gets a copy in that order.
        mkdir -p "$work/embree"
        python3 - "$work/wall.tga" "$work/embree/wall.tga" <<'PY'
import sys
d = bytearray(open(sys.argv[1], "rb").read())
w, h, depth = d[12] | d[13] << 8, d[14] | d[15] << 8, d[16] // 8
start, row = 18 + d[0], w * depth
pixels = d[start:start + h * row]
if not d[17] & 0x20:
    pixels = b"".join(pixels[(h - 1 - y) * row:(h - y) * row] for y in range(h))
d[17] |= 0x20
open(sys.argv[2], "wb").write(d[:start] + pixels)
PY
        cp "$work/room.obj" "$work/room.mtl" "$work/embree/"
        embree_obj="$work/embree/room.obj"
    fi
    start=$(now)
    pathtracer -i "$embree_obj" --size 512 512 --spp 64 --max-path-length 8 \
        --vp 0 2 7.5 --vi 0 1.5 0 --vu 0 1 0 --fov 50 --threads "$threads" \
        --pointlight 0 3.5 0 10 10 10 -o "$work/embree.ppm" >"$work/embree.log" 2>&1
    embree=$(seconds "$start" "$(now)")
    echo "embree pathtracer   ${embree} s   korvel/embree $(ratio "$korvel" "$embree") (goal <= 1.2)"
else
    echo "embree pathtracer   not installed (--install-embree installs embree-tools)"
fi

# Blender Cycles on the CPU: the render time only. The OBJ importer turns y-up into z-up, so
# the camera and the light are given in Blender's frame.
if command -v blender >/dev/null; then
    cat >"$work/cycles.py" <<PY
import math, time, bpy
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.obj(filepath="$work/room.obj")
# The textured room's sphere: the importer has no conductor, the principled shader's metal is one.
metal = bpy.data.materials.get("metal")
if metal is not None and metal.node_tree is not None:
    shader = metal.node_tree.nodes.get("Principled BSDF")
    shader.inputs["Base Color"].default_value = (0.9, 0.65, 0.35, 1)
    shader.inputs["Metallic"].default_value = 1.0
    shader.inputs["Roughness"].default_value = 0.3
scene = bpy.context.scene
scene.render.engine = "CYCLES"
scene.cycles.device = "CPU"
scene.cycles.samples = 64
scene.cycles.use_adaptive_sampling = False
scene.cycles.use_denoising = False
scene.cycles.max_bounces = 8
scene.render.threads_mode = "FIXED"
scene.render.threads = $threads
scene.render.resolution_x = 512
scene.render.resolution_y = 512
scene.render.resolution_percentage = 100
cam = bpy.data.objects.new("cam", bpy.data.cameras.new("cam"))
cam.data.angle = math.radians(50)
cam.location = (0, -7.5, 2)
scene.collection.objects.link(cam)
target = bpy.data.objects.new("target", None)
target.location = (0, 0, 1.5)
scene.collection.objects.link(target)
track = cam.constraints.new("TRACK_TO")
track.target = target
track.track_axis = "TRACK_NEGATIVE_Z"
track.up_axis = "UP_Y"
scene.camera = cam
light = bpy.data.objects.new("point", bpy.data.lights.new("point", "POINT"))
light.data.energy = 4 * math.pi * 10
light.location = (0, 0, 3.5)
scene.collection.objects.link(light)
scene.render.filepath = "$work/cycles.png"
start = time.time()
bpy.ops.render.render(write_still=True)
print("CYCLES_SECONDS %.3f" % (time.time() - start))
PY
    blender -b --python "$work/cycles.py" >"$work/cycles.log" 2>&1
    cycles=$(awk '/^CYCLES_SECONDS/ { print $2 }' "$work/cycles.log")
    if [ -n "$cycles" ]; then
        echo "blender cycles      ${cycles} s   cycles/korvel $(ratio "$cycles" "$korvel") (goal >= 1.5)"
    else
        echo "blender cycles      failed (see its log below)"
        tail -20 "$work/cycles.log"
    fi
else
    echo "blender cycles      not installed"
fi
