/*
 * Brings a mesh in line with its scene node: reads the inputs, compares them with the settings of
 * the previous update and uses the differences to decide what must be redone. Terrains and grid
 * surfaces are built from a height field, while other meshes bind their arrays to the input
 * buffers and may then be subdivided and displaced. The order matters: settings are read, then
 * compared, then arrays are rebound, refined, displaced and given normals, and bounds follow from
 * the result. A failed subdivision or displacement falls back to the input arrays with a warning.
 */
#include <algorithm>
#include <cstring>

#include "hl/fs.h"
#include "hl/log.h"
#include "korvel/core/geometry/height_field.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/runtime/dev_log.h"
#include "korvel_sdk/impl/mesh_check.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/path.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel {

using korvel_sdk::AttrType;
using korvel_sdk::Input;
using korvel_sdk::Node;

namespace {

bool sameNoCase(const hl::String& a, const char* b) { return a.compareNoCase(hl::String(b)) == 0; }

// A node's input when it has one: reading a missing one through `input` would create it.
Input inputOf(const Node& node, const char* name) {
    return node && node.hasInput(hl::String(name)) ? node.input(name) : Input();
}

Input memberOf(const Input& in, const char* name) {
    return in && in.hasInput(hl::String(name)) ? in.input(name) : Input();
}

uint64_t hashOf(const Input& in) { return in ? in.hash() : 0; }

hl::BufRef bufferOf(const Input& in) { return in ? in.asBuffer() : hl::BufRef(); }

// The shifts make the result depend on order, so exchanging two hashes normally changes it. An
// absent input contributes too: its hash is 0, but the constant and the shifted bits are still
// mixed in.
void combineHash(uint64_t& h, uint64_t value) { h ^= value + 0x9e3779b9ull + (h << 6) + (h >> 2); }

// The scene settings' input of that name, or null.
Input settingOf(const Input& from, const char* name) {
    if (!from) return Input();
    const Node owner = from.node();
    if (!owner) return Input();
    return inputOf(owner.scene().settings(), name);
}

// A subdivision input holds the subdivision node; its values are that node's inputs.
Input subdivisionValue(const Input& subdivision, const char* name) {
    const Node held = subdivision.type() == AttrType::Node ? subdivision.asNode() : Node();
    return held ? inputOf(held, name) : memberOf(subdivision, name);
}

// Points the array at the buffer's elements; a strided buffer is copied, being unusable in
// place by the kernel.
template <class T>
void bindBuffer(Vector<T>& array, const hl::BufRef& b, const char* what, const hl::String& mesh) {
    if (!b.ptr || b.count == 0) {
        array.release();
        return;
    }
    const auto* first = static_cast<uint8_t*>(b.ptr) + b.offset;
    // A stride of 0 means tightly packed. Attaching avoids a copy, so the array depends on the
    // buffer's memory staying in place.
    if (b.stride == 0 || b.stride == sizeof(T)) {
        array.attach(reinterpret_cast<T*>(const_cast<uint8_t*>(first)), b.count);
        return;
    }
    if (!array.create(b.count)) {
        hl::logError("Mesh '%s': no memory for its %s.", mesh.buf(), what);
        return;
    }
    // The destination is packed: with a stride of 32, element 2 of a float3 buffer is read 64
    // bytes past the offset and lands at byte 24.
    for (uint64_t i = 0; i < b.count; ++i)
        std::memcpy(static_cast<void*>(array.data + i), first + i * b.stride, sizeof(T));
}

}  // namespace

bool MeshSettings::rendersAsBox() const {
    return sameNoCase(renderAs, "box") || sameNoCase(renderAs, "infinityCove");
}
bool MeshSettings::rendersAsDisk() const { return sameNoCase(renderAs, "disk"); }
bool MeshSettings::rendersAsPlane() const { return sameNoCase(renderAs, "plane"); }
// Decided by exclusion, so an empty or unknown renderAs renders as a mesh.
bool MeshSettings::rendersAsMesh() const {
    return !rendersAsBox() && !sameNoCase(renderAs, "sphere") &&
           !sameNoCase(renderAs, "cylinder") && !rendersAsPlane() && !rendersAsDisk();
}

// A displacement change also requires subdividing again, because update then rebinds the input
// buffers and so discards the refined arrays.
bool MeshSettings::subdivisionNeeded() const {
    return subdivisionOn && subdivisionLevel > 0 &&
           (geometryChanged || subdivisionChanged || displacementChanged);
}

bool MeshSettings::needsDisplacement() const {
    return displacementOn && (geometryChanged || displacementChanged ||
                              (subdivisionOn && subdivisionLevel > 0 && subdivisionChanged));
}

// The flags build on one another, so their order matters: a geometry change also marks
// subdivision, displacement and normals as changed. Toggling flipNormals alone, for example, sets
// all four. A buffer at a new address counts as changed even with an equal hash, since the arrays
// may point straight into the old one.
void MeshSettings::diffSettings(const MeshSettings& p) {
    buffersChanged = polygons.ptr != p.polygons.ptr || points.ptr != p.points.ptr ||
                     normals.ptr != p.normals.ptr || uvs.ptr != p.uvs.ptr ||
                     tangents.ptr != p.tangents.ptr;
    renderAsChanged = !(renderAs == p.renderAs);
    geometryChanged = geometryHash != p.geometryHash || buffersChanged || renderAsChanged ||
                      flipNormals != p.flipNormals;
    subdivisionChanged = subdivisionOn != p.subdivisionOn ||
                         subdivisionLevel != p.subdivisionLevel ||
                         subdivisionHash != p.subdivisionHash || geometryChanged;
    displacementChanged = displacementOn != p.displacementOn ||
                          displacementHash != p.displacementHash || subdivisionChanged;
    normalsChanged = recomputeNormals != p.recomputeNormals || smoothAngle != p.smoothAngle ||
                     flipNormals != p.flipNormals || geometryChanged || subdivisionChanged ||
                     displacementChanged;
}

// A negative level defers to the scene settings, and the scene's maximum applies in either case. A
// level of -1 with a scene level of 3 and a maximum of 2 gives 2. An absent maximum reads as 0 and
// so turns subdivision off.
uint64_t Mesh::resolveSubdivisionLevel(const Input& subdivision, bool ipr) {
    if (!subdivision) return 0;
    auto readInt = [](const Input& in) { return in ? in.asInt() : 0; };
    int64_t level;
    if (ipr) {
        level = readInt(subdivisionValue(subdivision, "iprLevel"));
        if (level < 0) level = readInt(settingOf(subdivision, "iprSubdivLevel"));
    } else {
        level = readInt(subdivisionValue(subdivision, "level"));
        if (level < 0) level = int64_t(readInt(settingOf(subdivision, "subdivLevel")));
    }
    const int64_t cap = readInt(settingOf(subdivision, "maxSubdivLevel"));
    level = std::min(level, cap);
    return level < 0 ? 0 : uint64_t(level);
}

// The input counts only when something is connected to it. The scene can switch displacement off,
// and an absent scene setting leaves it on.
bool Mesh::displacementActive(const Input& displacement) {
    if (!displacement || !displacement.connected()) return false;
    const Input mode = settingOf(displacement, "displacement");
    return !(mode && sameNoCase(mode.asString(), "disabled"));
}

// Drops refined or displaced data and returns to the input buffers. It serves both as the start of
// a rebuild and as the fallback after a failure, and must run before subdivide, which relies on
// the checks and the UV set count made here.
void Mesh::resetToInputs() {
    bindBuffer(polygons, settings.polygons, "polygons", name);
    bindBuffer(points, settings.points, "points", name);
    bindBuffer(normals, settings.normals, "normals", name);
    bindBuffer(uvs, settings.uvs, "uvs", name);
    bindBuffer(tangents, settings.tangents, "tangents", name);
    triangles.release();
    // The UVs of all sets are stored together per point, and the division rounds down: 250 UVs for
    // 100 points count as 2 sets. Points must be bound first.
    settings.uvSetCount = points.size ? uvs.size / points.size : 0;
    settings.appliedLevel = 0;

    // Everything the kernel and the hit evaluation index must be in range.
    for (const math::Vec4u& q : polygons) {
        if (q.x >= points.size || q.y >= points.size || q.z >= points.size || q.w >= points.size) {
            hl::logError("Mesh '%s': a polygon refers to a point it does not have (%llu points).",
                         name.buf(), (unsigned long long)points.size);
            // One bad index drops all polygons, not just the one at fault, and subdivide then
            // finds nothing to refine.
            polygons.release();
            break;
        }
    }
    if (normals.size && normals.size < points.size) {
        hl::logWarning("Mesh '%s': fewer normals than points; they are recomputed.", name.buf());
        normals.release();
    }
    // Tangents are needed per point and UV set: 100 points with 2 sets need 200. Without UV sets
    // the product is 0 and they are kept.
    if (tangents.size && tangents.size < points.size * settings.uvSetCount) {
        hl::logWarning("Mesh '%s': fewer tangents than UVs; they are ignored.", name.buf());
        tangents.release();
    }
}

void Mesh::updateGridSurface(const Node& node) {
    // A terrain names its image through the path node in "map"; other grids are path nodes.
    const Input map = inputOf(node, "map");
    const Node source = map && map.type() == AttrType::Node ? map.asNode() : node;
    const hl::String file = source && source.isPath() ? source.asPath() : hl::String();
    auto real = [&](const char* n) {
        const Input in = inputOf(node, n);
        return in ? float(in.asReal()) : 0.0f;
    };
    const Input mode = inputOf(node, "mode");
    HeightField field;
    // Without an existing file the surface is generated from fixed parameters instead.
    if (!file.isEmpty() && hl::fs::isFile(file)) {
        field.load(file, real("minHeight"), real("maxHeight"),
                   mode && sameNoCase(mode.asString(), "minmax"));
    } else {
        field.generate(1024, 1024, 120087, 0, 0.01f, 64, 1.5f);
    }
    // The grid is delivered as triangles, so polygons left from an earlier update must go.
    polygons.release();
    if (!buildHeightFieldGrid(points, uvs, normals, tangents, triangles, field))
        logDevError("buildHeightFieldGrid(%u, %u) failed", field.image.width, field.image.height);
    settings.uvSetCount = 1;
    updateBounds();
    valid = 1;
}

bool Mesh::buildsAsMesh(const Node& node) {
    return node.isTypeOf(
        hl::StringVector{hl::String("mesh"), hl::String("gridSurface"), hl::String("terrain")});
}

bool Mesh::update(const korvel_sdk::Path& path, bool iprFlag) {
    const Node leaf = path.leaf();
    if (!leaf || !buildsAsMesh(leaf)) {
        valid = 0;
        return false;
    }
    node = leaf;
    name = leaf.name();
    valid = 0;
    ipr = iprFlag;
    dirty = 1;
    // Must be copied before the members are overwritten; diffSettings and the smoothing test below
    // compare against it.
    previous = settings;
    MeshSettings& s = settings;

    // Buffers, viewed as the element types the arrays hold.
    steps = inputOf(leaf, "steps");
    const Input step0 = steps && steps.inputCount() > 0 ? steps.input(uint64_t(0)) : Input();
    const Input polygonsIn = inputOf(leaf, "polygons");
    const Input pointsIn = memberOf(step0, "points");
    const Input normalsIn = memberOf(step0, "normals");
    const Input uvsIn = memberOf(step0, "uvs");
    const Input tangentsIn = memberOf(step0, "tangents");
    s.polygons = korvel_sdk::impl::asVec4uView(bufferOf(polygonsIn));
    s.points = korvel_sdk::impl::asPos3fView(bufferOf(pointsIn));
    s.normals = korvel_sdk::impl::asVec3fView(bufferOf(normalsIn));
    s.uvs = korvel_sdk::impl::asVec2fView(bufferOf(uvsIn));
    s.tangents = korvel_sdk::impl::asVec4fView(bufferOf(tangentsIn));
    s.geometryHash = 0;
    for (const Input* in : {&polygonsIn, &pointsIn, &normalsIn, &uvsIn, &tangentsIn})
        combineHash(s.geometryHash, hashOf(*in));

    // Subdivision: an override node of type "subdivision" wins over the mesh's own input.
    const Input subdivision = inputOf(leaf, "subdivision");
    s.subdivisionInput = subdivision;
    s.subdivisionHash = hashOf(subdivision);
    if (subdivision) {
        Node mutableLeaf = leaf;
        Input resolved = inputOf(leaf, "__resolvedSubdivision__");
        if (!resolved)
            resolved = mutableLeaf.createInput("__resolvedSubdivision__", AttrType::Node);
        // The helper input persists on the node between updates, so it is emptied first; otherwise
        // it would keep naming an override that has since been removed.
        resolved.setNode(Node());
        const Input overrideIn = subdivisionValue(subdivision, "override");
        const Node overrideNode =
            overrideIn && overrideIn.type() == AttrType::Node ? overrideIn.asNode() : Node();
        if (overrideNode && overrideNode.isTypeOf(hl::String("subdivision"))) {
            resolved.setNode(overrideNode);
            s.subdivisionInput = resolved;
            // Taking the override's own hash makes edits to that node register as a subdivision
            // change.
            s.subdivisionHash = overrideNode.hash();
        }
    }
    s.subdivisionLevel = resolveSubdivisionLevel(s.subdivisionInput, iprFlag);
    s.subdivisionOn = s.subdivisionLevel != 0;
    const Input maxMemory =
        s.subdivisionInput ? subdivisionValue(s.subdivisionInput, "maxMemory") : Input();
    s.maxMemory = maxMemory ? maxMemory.asUInt() : 0;

    s.displacementInput = inputOf(leaf, "displacement");
    s.displacementHash = hashOf(s.displacementInput);
    s.displacementOn = displacementActive(s.displacementInput);

    // Plain inputs; a missing one reads as the SDK's default.
    auto text = [&](const char* n) {
        const Input in = inputOf(leaf, n);
        return in ? in.asString() : hl::String();
    };
    auto flag = [&](const char* n) {
        const Input in = inputOf(leaf, n);
        return in && in.asBool();
    };
    s.smoothTerminator = sameNoCase(text("terminator"), "smooth");
    s.flipU = flag("flipU");
    s.flipV = flag("flipV");
    s.flipNormals = flag("flipNormals");
    s.renderAs = text("renderAs");
    s.rounding = text("rounding");
    const Input radius = inputOf(leaf, "radius");
    s.radius = radius ? radius.asReal() : 0;
    const Input boxFrame = inputOf(leaf, "boxFrame");
    s.boxFrame = boxFrame ? boxFrame.asMat4() : math::Mat4();
    const Input boxSize = inputOf(leaf, "boxSize");
    s.boxSize = boxSize ? boxSize.asVec3() : math::Vec3();
    const hl::String normalsMode = text("normals");
    s.flatNormals = sameNoCase(normalsMode, "flat") ? 1 : 0;
    s.recomputeNormals = sameNoCase(normalsMode, "recompute");

    const Input angle = inputOf(leaf, "smoothAngle");
    s.smoothAngle = float((angle ? angle.asReal() : 0.0) * 0.017453292519943295);
    // The angle is in radians here. Recomputing with 30 degrees gives about 0.5236 + 0.0001, while
    // an angle of 0 selects flat normals instead.
    if (s.recomputeNormals) {
        if (s.smoothAngle >= 1e-6f) {
            s.smoothAngle += 1e-4f;
        } else {
            s.flatNormals = 1;
            s.smoothAngle = 0;
        }
    } else {
        s.smoothAngle = 0.6981317f + 1e-4f;  // 40 degrees
    }

    // Runs after the last setting is read, because the flags compare finished values, and before
    // the branches that act on them.
    s.diffSettings(previous);
    const bool subdivisionNeeded = s.subdivisionNeeded();
    const bool displacementNeeded = s.needsDisplacement();

    if (leaf.isTypeOf(hl::StringVector{hl::String("gridSurface"), hl::String("terrain")})) {
        updateGridSurface(leaf);
        return true;
    }

    if (!s.rendersAsMesh()) {
        resetToInputs();
        if (points.size) fitRenderAsBox();
    }
    updateRenderAsSurface();
    // With a delegate set the update ends here, without refinement, smoothing or new bounds for
    // the mesh's own arrays.
    if (delegate) {
        valid = 1;
        return true;
    }

    if (!s.subdivisionOn && !s.displacementOn) {
        logDev("      no subd or displacement");
        resetToInputs();
        // Normals can be empty because none were supplied or because resetToInputs rejected a
        // short array. A failure only warns, and the mesh still becomes valid.
        if (s.recomputeNormals || !normals.size) {
            if (!updateSmoothNormals(s.smoothAngle))
                hl::logWarning("Insufficient memory to smooth normals for mesh '%s'.", name.buf());
        }
    } else {
        logDev("      redoing subd or displacement");
        // When none of these changed, the refined and displaced arrays of the previous update are
        // kept.
        if (s.geometryChanged || s.subdivisionChanged || s.displacementChanged || s.renderAsChanged)
            resetToInputs();
        bool normalsDone = false;
        bool subdivided = true;
        if (subdivisionNeeded) {
            // Normals wait if displacement follows, because it moves the points and would make
            // them stale.
            subdivided = subdivide(!displacementNeeded, normalsDone);
            if (!subdivided) {
                normalsDone = false;
                resetToInputs();
                hl::logWarning("Insufficient memory to subdivide mesh '%s'.", name.buf());
            }
        }
        // Skipped after a failed subdivision, which has already returned to the inputs. If
        // displacement itself fails, the refined arrays are given up as well.
        if (subdivided && displacementNeeded && !displace(path, normalsDone)) {
            normalsDone = false;
            resetToInputs();
            hl::logWarning("Insufficient memory to displace mesh '%s'.", name.buf());
        }
        // Changing just the angle from 30 to 60 degrees keeps the arrays but still recomputes the
        // normals. The previous settings are asked too, so the update after a rebuild smooths once
        // more.
        const bool smoothAgain = subdivisionNeeded || previous.subdivisionNeeded() ||
                                 displacementNeeded || previous.needsDisplacement() ||
                                 s.flatNormals != previous.flatNormals ||
                                 s.smoothAngle != previous.smoothAngle;
        if (!normalsDone && s.flatNormals != 1 && smoothAgain) {
            if (!updateSmoothNormals(s.smoothAngle))
                hl::logWarning("Insufficient memory to smooth normals for mesh '%s'.", name.buf());
        }
    }
    // Bounds follow refinement and displacement because both change the points.
    updateBounds();
    valid = 1;
    return true;
}

}  // namespace hl::korvel
