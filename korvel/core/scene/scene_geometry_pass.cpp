/*
 * Brings the instance list in line with the visible paths. updateGeometries collects the keys of
 * the present instances as stale, refreshes the two scene-wide material slots, then runs
 * updatePath for each path, which takes the keys still in use out of the stale set. What is left
 * at the end is deleted by finalizeInstances. The first ten instance entries are reserved and stay
 * out of this. Failures are gathered in the shared ok flag while the loop goes on with the next
 * path.
 */
#include "hl/log.h"
#include "hl/time.h"
#include "korvel/core/runtime/dev_log.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel {

using korvel_sdk::Node;
using korvel_sdk::Path;
using korvel_sdk::PathVector;

void Scene::updateMaterialSlot(MaterialSlot& slot, const Node& node, Node& recorded) {
    // The comparison must come before the node is recorded at the end, or a change would never
    // show.
    slot.node = node;
    // Render preparation records the node too, so preparing alone is no change.
    slot.changed = node != recorded;
    slot.index = node ? materialIndex(node) : -1;
    // A node without a material gets one made and is looked up again. If that fails too, the index
    // stays -1 and the slot is invalid, as it is for a null node.
    if (slot.index == -1 && node) {
        createMaterial(node);
        slot.index = materialIndex(node);
    }
    slot.valid = slot.index >= 0;
    recorded = node;
}

void Scene::updateDefaultMaterial() {
    updateMaterialSlot(defaultSlot, renderScene.defaultMaterial(), defaultMaterialNode);
}

void Scene::updateOverrideMaterial() {
    updateMaterialSlot(overrideSlot, renderScene.overrideMaterial(), overrideMaterialNode);
}

// Returns true on each way out; errors are reported through ok.
bool Scene::updatePath(const Path& path, const PathVector& visiblePaths,
                       StaleKeys& staleKeys, hl::ds::Vector<uint64_t>& builtMeshes,
                       bool worldDirty, bool& ok) {
    (void)visiblePaths;
    Node leaf = path.leaf();
    if (leaf.name().isEmpty()) {
        hl::logError("The scene contains an unnamed piece of geometry.");
        ok = false;
        return true;
    }

    // An unchanged path keeps its instances, unless a scene-wide material changed.
    if (!worldDirty && !path.dirty()) {
        // The keys are spared before the material slots are looked at, so the instances survive on
        // both ways out of this block.
        for (uint64_t key : instanceKeys(path)) staleKeys.erase(key);
        if (!defaultSlot.changed && !overrideSlot.changed) return true;
    }

    if (!refreshInstanceFlags(path, staleKeys)) return true;

    const int32_t index = pathMaterialIndex(path.material(), path.path());
    const bool materialFound = index != -1;
    // An index of -1 or past the end falls back to material 0, or to null when there are no
    // materials.
    Material* material = materials.size ? materials[0] : nullptr;
    if (materialFound && static_cast<uint64_t>(index) < materials.size)
        material = materials[static_cast<uint64_t>(index)];

    MaterialElementMap elements;
    const Node parent = path.parent(0);
    if (parent) readElementMaterials(parent, elements);

    createIntersector(leaf, builtMeshes, ok);
    // The material goes in by reference: light shapes replace it with their own, and the instances
    // below must get that one.
    if (!updateGeometry(path, builtMeshes, material, ok)) return true;
    if (updatePathInstances(path, staleKeys, material, &elements, materialFound, ok))
        leaf.setDirty(false);
    return true;
}

void Scene::finalizeInstances(const StaleKeys& stale) {
    hl::LogProgress progress(hl::String("Finalize instances"), instances.size);
    // Compacted in place: the reserved entries stay, the others keep their order.
    uint64_t kept = 10;
    for (uint64_t i = 10; i < instances.size; ++i) {
        progress.step();
        Instance* inst = instances[i];
        if (inst && stale.count(inst->key)) {
            instancesByKey.erase(inst->key);
            delete inst;
            continue;
        }
        instances[kept++] = inst;
    }
    // With fewer than ten entries, kept would be larger than the list, so the size is left alone.
    if (instances.size > 10) instances.size = kept;
    progress.end();
}

bool Scene::updateGeometries(UpdateFlags& flags, const PathVector& visiblePaths) {
    (void)flags;
    if (!renderScene.isDirty()) return true;
    const hl::sys::Time timer;
    logDev("Update geometry.");

    StaleKeys staleKeys;
    for (uint64_t i = 10; i < instances.size; ++i) {
        if (instances[i]) staleKeys.insert(instances[i]->key);
    }

    updateDefaultMaterial();
    updateOverrideMaterial();

    hl::ds::Vector<uint64_t> builtMeshes;
    const bool worldDirty = renderScene.world(true).dirty(false);
    bool ok = true;
    // The scatter step neither reads nor changes the stale keys.
    hl::ds::Vector<uint64_t> scatterKeys;
    korvel_sdk::NodeVector unused;
    updateSdkScatterNodes(visiblePaths, scatterKeys, builtMeshes, unused, ok);

    hl::LogProgress progress(hl::String("Update visible paths"), visiblePaths.size(), 10);
    for (uint64_t i = 0; i < visiblePaths.size(); ++i) {
        progress.step();
        updatePath(visiblePaths[i], visiblePaths, staleKeys, builtMeshes, worldDirty, ok);
    }
    progress.end();

    if (!freshBuild && !staleKeys.empty()) finalizeInstances(staleKeys);

    // Cleared after the paths: while it is set, addInstance appends without searching for an
    // existing key.
    freshBuild = 0;
    logDev("Update geometry time: %s", timer.elapsedToString().buf());
    return ok;
}

}  // namespace hl::korvel
