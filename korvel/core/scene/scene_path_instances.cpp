/*
 * Places a scene path's geometry as instances, one for a plain path or one per instancer element,
 * each with a further instance for a mesh's grass. Instances are known by keys hashed from the
 * path, the element number and the grass node, so a later pass can find them again. A full update
 * resolves the leaf's intersector and material and places new instances, while a flag refresh
 * rebuilds the keys and touches the instances already there. Both take the keys they handle out of
 * the caller's staleKeys.
 */
#include <vector>

#include "hl/log.h"
#include "korvel/core/geometry/curve_set.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/impl/path.h"
#include "korvel_sdk/impl/value.h"
#include "korvel_sdk/input.h"

namespace hl::korvel {

using korvel_sdk::Node;
using korvel_sdk::Path;
using korvel_sdk::impl::hashCombine;

namespace {

bool isType(const Node& node, const char* type) { return node.isTypeOf(hl::String(type)); }

// The "instances" buffer of the instancer's first step.
hl::BufRef instancesBuffer(const Node& instancer) {
    const korvel_sdk::Input steps = instancer.input("steps");
    if (steps.inputCount() == 0) return hl::BufRef();
    return steps.input(uint64_t(0)).input("instances").asBuffer(false);
}

std::vector<korvel_sdk::Mat4> stepTransforms(const Path& path) {
    return static_cast<const korvel_sdk::impl::Path*>(path.impl())->instanceTransforms();
}

// The first instancer on the path, or an empty node.
Node pathInstancer(const Path& path) {
    const korvel_sdk::NodeVector nodes = path.nodes();
    for (uint64_t i = 0; i < nodes.size(); ++i) {
        if (isType(nodes[i], "instancer")) return nodes[i];
    }
    return Node();
}

// instanceKeys counts elements this way, while updatePathInstances loops over stepTransforms. The
// two sizes have to agree, or a refresh would miss placed instances or look for some that were
// never placed.
uint64_t instancerElementCount(const Node& instancer) {
    return korvel_sdk::impl::instanceMatrices(instancesBuffer(instancer)).size();
}

// The grass node of a mesh leaf, or an empty node.
Node meshGrass(const Node& leaf) {
    if (!isType(leaf, "mesh")) return Node();
    return leaf.input("grass").asNode(false);
}

}  // namespace

// The hashing must stay in step with updatePathInstances and addGrassInstance, which build the
// same keys on their own. With 3 elements and grass the result has 6 keys: element 0, its grass,
// element 1, its grass, and so on. A grass key is listed even if no grass instance was placed, so
// callers must accept keys that find nothing.
hl::ds::Vector<uint64_t> Scene::instanceKeys(const Path& path) const {
    hl::ds::Vector<uint64_t> keys;
    const uint64_t pathHash = path.hash();
    const Node grass = meshGrass(path.leaf());
    const uint64_t grassHash = grass ? grass.hash() : 0;
    const Node instancer = pathInstancer(path);
    if (!instancer) {
        keys.push_back(pathHash);
        if (grass) keys.push_back(hashCombine(pathHash, grassHash));
        return keys;
    }
    const uint64_t n = instancerElementCount(instancer);
    keys.reserve(grass ? 2 * n : n);
    for (uint64_t k = 0; k < n; ++k) {
        const uint64_t key = hashCombine(pathHash, k);
        keys.push_back(key);
        if (grass) keys.push_back(hashCombine(key, grassHash));
    }
    return keys;
}

// Leaves transforms and materials alone. False means an empty path; keys without an instance are
// passed over and the result is still true.
bool Scene::refreshInstanceFlags(const Path& path, StaleKeys& staleKeys) {
    if (!path) return false;
    const Node parent = path.parent(0);
    const bool visible = path.visible();
    for (uint64_t key : instanceKeys(path)) {
        const auto* entry = instancesByKey.find(key);
        if (!entry || !entry->value) continue;
        staleKeys.erase(key);
        Instance* inst = entry->value;
        // No material is resolved here, so the material-found bit is carried over from the old
        // flags; the rest is read anew from the parent and the visibility.
        inst->renderFlags =
            readRenderFlags(parent, visible, (inst->renderFlags & kMaterialFound) != 0);
        inst->changed = 1;
    }
    return true;
}

Instance* Scene::placeInstance(const PathPlacement& place, uint64_t key, Intersector* intersector,
                               const Mat4d& m, Material* material,
                               const MaterialElementMap* elements, bool materialFound,
                               int64_t index) {
    Instance* inst = addInstance(place.path, key, intersector, index, material, elements,
                                 materialFound, false, &m);
    // On failure the key is not recorded and, if it was in staleKeys, it stays there.
    if (!inst) return nullptr;
    instancesByKey.set(key, inst);
    place.staleKeys.erase(key);
    return inst;
}

void Scene::addGrassInstance(const PathPlacement& place, uint64_t key, const Mat4d& m,
                             int64_t index) {
    const Node grass = meshGrass(place.leaf);
    if (!grass) return;
    // The grass intersector is filed under the mesh leaf, not under the grass node.
    const auto* entry = grassByNode.find(place.leaf);
    if (!entry || !entry->value) return;

    const uint64_t grassKey = hashCombine(key, grass.hash());
    Material* material = place.material;
    const Node grassMaterial = grass.input("material").asNode(false);
    // The mesh's material stays in use just when this gives -1 or a slot outside the list. Grass
    // without a material node therefore takes the override slot, or else slot 0 if the default
    // slot is valid, before it falls back to the mesh's material.
    const int32_t found =
        pathMaterialIndex(grassMaterial, place.path.path() + "[\"grass\"].material");
    if (found != -1 && static_cast<uint64_t>(found) < materials.size) {
        material = materials[static_cast<uint64_t>(found)];
    } else if (grassMaterial) {
        hl::logError("Failed to find grass material %s.", grassMaterial.name().buf());
    }
    placeInstance(place, grassKey, entry->value, m, material, place.elements,
                  place.materialFound, index);
}

// Errors are reported in two ways. False means that nothing could be placed, for want of an
// intersector or of any material; an unknown leaf type clears ok but still returns true. Since ok
// is never set to true here, the caller must initialize it.
bool Scene::updatePathInstances(const Path& path, StaleKeys& staleKeys,
                                Material* material, const MaterialElementMap* elements,
                                bool materialFound, bool& ok) {
    const Node leaf = path.leaf();
    const uint64_t pathHash = path.hash();
    const Node instancer = pathInstancer(path);
    // An instancer with no elements counts as success, and leaving before the lookup keeps a
    // missing intersector from being reported for it.
    if (instancer && instancerElementCount(instancer) == 0) return true;

    const auto* found = intersectorsByNode.find(leaf);
    Intersector* intersector = found ? found->value : nullptr;
    if (!intersector) {
        hl::logError("Intersector for node %s not found.", leaf.name().buf());
        return false;
    }
    if (!material) {
        if (materials.size == 0) {
            hl::logError("Cannot get material for %s as there are zero materials.",
                         path.path().buf());
            return false;
        }
        material = materials[0];
    }
    const PathPlacement place{leaf, path, material, elements, materialFound, staleKeys};

    // This branch does not look at the leaf's type. The element number k goes into both the key
    // and the instance's index; paths without an instancer pass -1 as index.
    if (instancer) {
        // One instance per element, each element's grass placed before it.
        const std::vector<korvel_sdk::Mat4> steps = stepTransforms(path);
        hl::LogProgress progress(hl::String("Update ") + instancer.type(), steps.size());
        for (uint64_t k = 0; k < steps.size(); ++k) {
            progress.step();
            const uint64_t key = hashCombine(pathHash, k);
            const Mat4d m = coreTransform(steps[k]);
            const auto index = static_cast<int64_t>(k);
            addGrassInstance(place, key, m, index);
            placeInstance(place, key, intersector, m, material, elements, materialFound, index);
        }
        return true;
    }

    static const hl::StringVector procedural{
        hl::String("mesh"),     hl::String("gridSurface"), hl::String("terrain"),
        hl::String("disk"),     hl::String("cylinder"),    hl::String("polygon"),
        hl::String("sphere"),   hl::String("box"),         hl::String("plane"),
        hl::String("fractal"),  hl::String("spheres")};
    static const hl::StringVector lights{hl::String("areaLight"), hl::String("pointLight"),
                                         hl::String("spotLight"), hl::String("directionalLight"),
                                         hl::String("iesLight"),  hl::String("clipPlane")};
    korvel_sdk::Mat4 world = path.transform(0.0, ~0ULL);
    if (leaf.isTypeOf(procedural)) {
        // A mesh drawn as a delegate shape is placed by the delegate's frame first.
        if (isType(leaf, "mesh")) {
            const auto* mesh = static_cast<const Mesh*>(intersector);  // the factory's class
            // The cast is unchecked, so a mesh leaf must map to a Mesh in intersectorsByNode. The
            // changed world matrix also places the grass below.
            if (!mesh->settings.rendersAsMesh()) world = mesh->settings.boxFrame * world;
        }
        const Mat4d m = coreTransform(world);
        addGrassInstance(place, pathHash, m, -1);
        placeInstance(place, pathHash, intersector, m, material, elements, materialFound, -1);
    } else if (leaf.isTypeOf(lights)) {
        // These leaves get no per-element materials and no grass, and count as having their
        // material found whatever the caller passed.
        placeInstance(place, pathHash, intersector, coreTransform(world), material, nullptr, true,
                      -1);
    } else {
        hl::logError("Unknown procedural type: %s", leaf.type().buf());
        ok = false;
    }
    return true;
}

}  // namespace hl::korvel
