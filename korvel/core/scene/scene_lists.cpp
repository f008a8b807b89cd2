/*
 * Keeps the scene's instance and intersector lists. Instances live in two ranges: the first ten
 * slots have fixed places and are set through updateInstance and emptied through removeInstance,
 * while addInstance reuses or appends entries from 10 on, matched by key. Emptied reserved slots
 * become null and do not shift, so their indices stay good. Intersectors are taken out of the
 * lists by pointer, without being deleted here.
 */
#include <new>

#include "korvel/core/scene/scene.h"

namespace hl::korvel {

namespace {

// The path's render flags: read from the node above the leaf.
uint32_t pathFlags(const korvel_sdk::Path& path, bool materialFound) {
    // The leaf's own node is not asked: parent(0) supplies the flags.
    return readRenderFlags(path.parent(0), true, materialFound);
}

Mat4d pathTransform(const korvel_sdk::Path& path, int64_t instanceIndex,
                    const Mat4d* transform = nullptr) {
    // A transform given by the caller wins over the path's. Otherwise a negative instance index is
    // passed on as the largest 64-bit value, and others as they are.
    if (transform) return *transform;
    const uint64_t which = instanceIndex < 0 ? ~0ull : static_cast<uint64_t>(instanceIndex);
    return coreTransform(path.transform(0, which));
}

// Re-points an existing instance at the path's placement.
Instance* refresh(Instance* inst, const korvel_sdk::Path& path, Intersector* intersector,
                  int64_t instanceIndex, Material* material, const MaterialElementMap* elements,
                  uint32_t flags, const Mat4d* transform) {
    // The key and the list index are not touched, so the instance can still be found as before.
    inst->instanceIndex = instanceIndex;
    inst->set(intersector, pathTransform(path, instanceIndex, transform), material, elements,
              flags);
    return inst;
}

// Removes every entry equal to `value`, keeping the order of the rest.
void eraseAll(Vector<Intersector*>& list, const Intersector* value) {
    // Example: removing b from a, b, c, b writes a and c to the front and sets the size to 2. The
    // pointed-to object is not deleted.
    uint64_t kept = 0;
    for (uint64_t i = 0; i < list.size; ++i) {
        if (list[i] != value) list[kept++] = list[i];
    }
    list.size = kept;
}

}  // namespace

Instance* Scene::newInstance(uint32_t index, const korvel_sdk::Path& path, uint64_t key,
                             Intersector* intersector, int64_t instanceIndex, Material* material,
                             const MaterialElementMap* elements, uint32_t flags,
                             const Mat4d* transform) {
    // Allocation does not throw; a failure comes back as null, which callers must check.
    Instance* inst = new (std::nothrow) Instance();
    if (!inst) return nullptr;
    inst->update(index, path, key, intersector, pathTransform(path, instanceIndex, transform),
                 material, elements, flags);
    inst->instanceIndex = instanceIndex;
    return inst;
}

Instance* Scene::addInstance(const korvel_sdk::Path& path, uint64_t key, Intersector* intersector,
                             int64_t instanceIndex, Material* material,
                             const MaterialElementMap* elements, bool materialFound,
                             bool forceNew, const Mat4d* transform) {
    const uint32_t flags = pathFlags(path, materialFound);
    // On a fresh build, or when the caller forces it, the search is skipped and an instance is
    // appended even if the key is already in the list.
    if (!freshBuild && !forceNew) {
        if (const auto* entry = instancesByKey.find(key)) {
            if (entry->value)
                return refresh(entry->value, path, intersector, instanceIndex, material, elements,
                               flags, transform);
        } else {
            // A key missing from the map may still be in the list, as appending below makes no map
            // entry. This scan is linear and starts after the reserved slots.
            for (uint64_t i = 10; i < instances.size; ++i) {
                if (instances[i] && instances[i]->key == key)
                    return refresh(instances[i], path, intersector, instanceIndex, material,
                                   elements, flags, transform);
            }
        }
    }
    // The index is the size before the append, which is the position the instance then takes.
    Instance* inst = newInstance(static_cast<uint32_t>(instances.size), path, key, intersector,
                                 instanceIndex, material, elements, flags, transform);
    if (!inst) return nullptr;
    if (!instances.push_back(inst)) {
        // The list did not take the pointer, so it is freed here.
        delete inst;
        return nullptr;
    }
    return inst;
}

Instance* Scene::updateInstance(uint32_t index, const korvel_sdk::Path& path, uint64_t key,
                                Intersector* intersector, int64_t instanceIndex, Material* material,
                                const MaterialElementMap* elements) {
    initReservedSlots();
    // Slots are not added on demand: an index past the end gives null.
    if (index >= instances.size) return nullptr;
    const uint32_t flags = pathFlags(path, true);
    if (Instance* inst = instances[index]) {
        inst->update(index, path, key, intersector, pathTransform(path, instanceIndex), material,
                     elements, flags);
        inst->instanceIndex = instanceIndex;
        return inst;
    }
    // If the allocation fails, the slot stays null and so does the result.
    instances[index] =
        newInstance(index, path, key, intersector, instanceIndex, material, elements, flags);
    return instances[index];
}

void Scene::removeInstance(uint64_t index) {
    if (index >= instances.size || !instances[index]) return;
    delete instances[index];
    instances[index] = nullptr;
}

void Scene::clearDomeInstances() {
    // The dome slots alternate with the sun slots 3, 5, 7 and 9; slots 0 and 1 belong to neither
    // group.
    for (uint64_t i : {2, 4, 6, 8}) removeInstance(i);
}

void Scene::clearSunInstances() {
    for (uint64_t i : {3, 5, 7, 9}) removeInstance(i);
}

bool Scene::removeIntersector(Intersector* intersector) {
    if (!intersector) return true;
    // The pointer has to leave the main list and each shape list, or one of them would still lead
    // to it. Null counts as already removed.
    eraseAll(intersectors, intersector);
    for (Vector<Intersector*>& shapes : shapeLists) eraseAll(shapes, intersector);
    return true;
}

void Scene::removeListed(Vector<Intersector*>& list, Vector<Intersector*>& excluded) {
    for (const Intersector* gone : excluded) eraseAll(list, gone);
    // Both lists can change: an emptied list gives up its storage, and excluded is released in
    // each case, so the caller cannot use its entries afterwards.
    if (list.size == 0) list.release();
    excluded.release();
}

bool Scene::createLightLists(uint64_t nLights, uint64_t nPassive) {
    // Both results are taken before they are combined, so the passive list is created even when
    // the first one fails.
    const bool lightsOk = lighting.lights.create(nLights);
    const bool passiveOk = lighting.passiveLights.create(nPassive);
    return lightsOk && passiveOk;
}

}  // namespace hl::korvel
