/*
 * Keeps one placed shape in step with its scene path: it stores the matrix, derives the values
 * that hits and the kernel read from it, and puts the geometry into the top-level scene. A full
 * rebuild runs update, then set, then setTransform, while a plain move goes from updateTransform
 * straight to setTransform, so both end with the same derived values. Attaching comes after these,
 * because it hands the kernel the column matrix and the id as they then stand. The render flags
 * are worked out separately and passed in.
 */
#include "korvel/core/scene/instance.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/lights/emitter_directional.h"
#include "korvel/core/materials/material.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/matrix.h"

namespace hl::korvel {

Mat4d coreTransform(const korvel_sdk::Mat4& rowVector) {
    Mat4d m;
    for (int r = 0; r < 4; ++r) {
        // An SDK translation at (3, 0) lands at (0, 3), the column that worldBounds adds to each
        // corner.
        for (int c = 0; c < 4; ++c) m(r, c) = rowVector(c, r);
    }
    return m;
}

Instance::~Instance() = default;

// Leaves geometryId alone, so geometry attached under the old id stays until the next attach or
// detach.
void Instance::update(uint32_t newId, const korvel_sdk::Path& newPath, uint64_t newKey,
                      Intersector* newIntersector, const Mat4d& m, Material* newMaterial,
                      const MaterialElementMap* elements, uint32_t flags) {
    setPath(newPath);
    key = newKey;
    id = newId;
    color[0] = color[1] = color[2] = 0;
    color[3] = 1;
    // A caller that needs an index must set it after this call; with -1, updateTransform passes
    // all ones to the path.
    instanceIndex = -1;
    set(newIntersector, m, newMaterial, elements, flags);
}

void Instance::setPath(const korvel_sdk::Path& newPath) {
    path = newPath;
    // Taken from the stored copy, since the path member is what keeps this borrowed node alive.
    xform = path.isNull() ? nullptr : path->parent(0);
}

bool Instance::set(Intersector* newIntersector, const Mat4d& m, Material* newMaterial,
                   const MaterialElementMap* elements, uint32_t flags) {
    intersector = newIntersector;
    lightRecord = nullptr;
    changed = 1;
    material = newMaterial;
    renderFlags = flags;

    // The element table: entry i is the material of element i, the default where none is named.
    elementMaterials.release();
    // Signed and wider than the element ids, so that -1 can mean that none was named. With
    // material A on elements 0 and 3 and B on 1, largest is 3, the table gets four entries and
    // entry 2 takes the default.
    int64_t largest = -1;
    if (elements) {
        for (const auto& entry : *elements) {
            for (uint32_t e : entry.value) largest = std::max<int64_t>(largest, e);
        }
    }
    if (largest >= 0 && elementMaterials.create(static_cast<uint64_t>(largest) + 1)) {
        std::fill(elementMaterials.begin(), elementMaterials.end(), nullptr);
        for (const auto& entry : *elements) {
            for (uint32_t e : entry.value) elementMaterials[e] = entry.key;
        }
        for (Material*& slot : elementMaterials) {
            if (!slot) slot = material;
        }
        if (intersector) intersector->expandElementMaterials(elementMaterials, material);
    }
    return setTransform(m, true);
}

bool Instance::setTransform(const Mat4d& m, bool alsoBase) {
    if (alsoBase) baseTransform = m;
    transform = m;
    // A zero scale on an axis would make the transform singular.
    for (int i = 0; i < 3; ++i) {
        double& d = transform(i, i);
        // The negated comparison also catches NaN, and a tiny negative value becomes +1e-9. Only
        // transform is adjusted; baseTransform keeps the matrix as given.
        if (!(std::fabs(d) >= 1e-9)) d = 1e-9;
    }
    auto rowLength = [&](int r) {
        return std::sqrt(transform(r, 0) * transform(r, 0) + transform(r, 1) * transform(r, 1) +
                         transform(r, 2) * transform(r, 2));
    };
    auto columnLength = [&](int c) {
        return std::sqrt(transform(0, c) * transform(0, c) + transform(1, c) * transform(1, c) +
                         transform(2, c) * transform(2, c));
    };
    // Mean row length times the bottom-right element: a diagonal of 2, 2, 5, 1 gives 3.
    scale = static_cast<float>(std::fabs(transform(3, 3)) *
                               (rowLength(0) + rowLength(1) + rowLength(2)) / 3.0);
    for (int c = 0; c < 3; ++c) axisScale[c] = static_cast<float>(columnLength(c));
    inverse = math::inverse(transform);
    for (int i = 0; i < 16; ++i) {
        transformF[i] = static_cast<float>(transform[i]);
        inverseF[i] = static_cast<float>(inverse[i]);
    }
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            // Column 3, the translation, fills entries 12 to 15.
            transformColumnsF[c * 4 + r] = transformF(r, c);
            evalTransform(r, c) = transform(c, r);
        }
    }
    // Normals transform by the inverse transpose, so local +Z becomes the third row of the
    // inverse, which stays perpendicular to the surface under uneven scale. A zero length yields a
    // zero normal instead of a division by zero.
    const double nx = inverse(2, 0), ny = inverse(2, 1), nz = inverse(2, 2);
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    const double inv = len > 0 ? 1.0 / len : 0.0;
    normalZ[0] = static_cast<float>(nx * inv);
    normalZ[1] = static_cast<float>(ny * inv);
    normalZ[2] = static_cast<float>(nz * inv);
    return true;
}

bool Instance::updateTransform(double time) {
    // The cast below is valid only after isEmitter has agreed. Returning false leaves the stored
    // transform untouched.
    if (intersector && material && material->isEmitter()) {
        // Directional lights move only through the full update.
        if (static_cast<const Emitter*>(material)->isDirectionalEmitter()) return false;
        if (intersector->node.isTypeOf(hl::String("directionalLight"))) return false;
    }
    const uint64_t which = instanceIndex < 0 ? ~0ull : static_cast<uint64_t>(instanceIndex);
    return setTransform(coreTransform(path.transform(time, which)), true);
}

void Instance::attach(KernelDevice* device, KernelScene* topScene) {
    // Detaching comes first, so an instance that has lost its kernel scene ends up detached.
    detach(topScene);
    if (!intersector || !intersector->kernelScene) return;
    kernelAttachInstance(device, topScene, intersector->kernelScene, transformColumnsF.m, id);
    geometryId = id;
}

void Instance::detach(KernelScene* topScene) {
    if (geometryId == kInvalidId) return;
    kernelDetachGeometry(topScene, geometryId);
    geometryId = kInvalidId;
}

Aabbf Instance::worldBounds() const {
    const Aabbf b = intersector ? intersector->bounds : Aabbf{};
    // One inverted axis is enough to count as empty; transforming its corners could produce a box
    // that looks filled.
    if (b.max.x < b.min.x || b.min.y > b.max.y || b.min.z > b.max.z) return b;
    Aabbf out{{kFloatMax, kFloatMax, kFloatMax}, {-kFloatMax, -kFloatMax, -kFloatMax}};
    for (int corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 pick the maximum on x, y and z: corner 5 is max x, min y, max z.
        const float p[3] = {corner & 1 ? b.max.x : b.min.x, corner & 2 ? b.max.y : b.min.y,
                            corner & 4 ? b.max.z : b.min.z};
        for (int r = 0; r < 3; ++r) {
            const float v = transformF(r, 0) * p[0] + transformF(r, 1) * p[1] +
                            transformF(r, 2) * p[2] + transformF(r, 3);
            out.min[r] = std::min(out.min[r], v);
            out.max[r] = std::max(out.max[r], v);
        }
    }
    return out;
}

uint32_t readRenderFlags(const korvel_sdk::Node& parent, bool visible, bool materialFound) {
    // Sets the camera, reflection, refraction, indirect and cast-shadow bits, but not
    // kCaptureShadows. Visible, with a material and no renderFlags node, the result is 0x217C.
    uint32_t flags = 0x7C;
    if (visible) flags |= kPathVisible;
    if (materialFound) flags |= kMaterialFound;
    const korvel_sdk::Node rf = parent.input("renderFlags").asNode();
    if (!rf) return flags;
    static const struct {
        const char* name;
        uint32_t bit;
    } kSwitches[] = {{"visibleToCamera", kVisibleToCamera},
                     {"visibleInReflection", kVisibleInReflection},
                     {"visibleInRefraction", kVisibleInRefraction},
                     {"visibleToIndirect", kVisibleToIndirect},
                     {"castShadows", kCastShadows},
                     {"captureShadows", kCaptureShadows}};
    for (const auto& s : kSwitches) {
        if (rf.input(s.name).asBool()) {
            flags |= s.bit;
        } else {
            flags &= ~s.bit;
        }
    }
    const hl::String mode = rf.input("boolean").asString();
    if (mode == "remove") {
        flags |= kBooleanRemove;
    } else if (mode == "subtract") {
        flags |= kBooleanSubtract;
    } else if (mode == "cut") {
        // Contains the kBooleanSubtract bit, so a test for that bit also matches a cut.
        flags |= kBooleanCut;
    }
    return flags;
}

}  // namespace hl::korvel
