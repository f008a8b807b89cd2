/*
 * Takes shapes out of the render scene together with the instances that place them, and keeps slot
 * numbers, shape lists and lookup maps in step. purgeUnusedIntersectors picks the shapes that no
 * instance places in a valid state, and removeIntersectors does the removal for any given list.
 * The first 2 shape slots and the first 10 instance slots are reserved: they are neither removed
 * nor renumbered. A separate helper widens flat bounding boxes.
 */
#include <algorithm>
#include <unordered_set>

#include "korvel/core/geometry/curve_set.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel {

namespace {

// A set of the listed shapes: a scene of many shapes is not searched once per shape.
std::unordered_set<const Intersector*> setOf(const Vector<Intersector*>& list) {
    return std::unordered_set<const Intersector*>(list.begin(), list.end());
}

// Grass grows only on a mesh that renders as triangles (a missing "renderAs" means it does).
bool keepsGrass(const korvel_sdk::Node& mesh) {
    if (mesh.input("grass").asNode().isNull()) return false;
    MeshSettings settings;
    if (mesh.hasInput(hl::String("renderAs")))
        settings.renderAs = mesh.input("renderAs").asString();
    return settings.rendersAsMesh();
}

}  // namespace

uint32_t Scene::purgeUnusedIntersectors(bool& invalidPlaced) {
    std::unordered_set<const Intersector*> placed;
    for (uint64_t i = 10; i < instances.size; ++i) {
        const Instance* inst = instances[i];
        if (!inst || !inst->intersector) continue;
        // A shape counts as placed only while `valid` is 1, so an invalid one becomes a candidate
        // although an instance uses it. `invalidPlaced` is only ever raised here, so the caller
        // must initialize it.
        if (inst->intersector->valid == 1)
            placed.insert(inst->intersector);
        else
            invalidPlaced = true;
    }
    Vector<Intersector*> candidates;
    for (uint64_t i = 2; i < intersectors.size; ++i)
        if (!placed.count(intersectors[i])) candidates.push_back(intersectors[i]);
    if (candidates.size == 0) return 0;
    return removeIntersectors(candidates);
}

uint32_t Scene::removeIntersectors(Vector<Intersector*>& gone) {
    const std::unordered_set<const Intersector*> goneSet = setOf(gone);
    Vector<Intersector*> keptShapes, removedShapes;
    for (uint64_t i = 0; i < intersectors.size; ++i) {
        Intersector* x = intersectors[i];
        (i >= 2 && goneSet.count(x) ? removedShapes : keptShapes).push_back(x);
    }
    if (removedShapes.size == 0) {
        gone.release();
        return 0;
    }
    // Holds only the shapes really found past the reserved slots, so a listed pointer that was
    // kept is not treated as removed below.
    const std::unordered_set<const Intersector*> removedSet = setOf(removedShapes);
    Vector<Instance*> keptInstances, removedInstances;
    for (uint64_t i = 0; i < instances.size; ++i) {
        Instance* inst = instances[i];
        const bool drop = i >= 10 && inst && removedSet.count(inst->intersector);
        (drop ? removedInstances : keptInstances).push_back(inst);
    }
    intersectors = std::move(keptShapes);
    instances = std::move(keptInstances);
    // Closing the gaps moves the later entries, and `index` and `id` must match the slot again: if
    // slot 3 of 2, 3 and 4 goes, the shape from slot 4 gets index 3.
    for (uint64_t i = 2; i < intersectors.size; ++i) {
        if (intersectors[i]) intersectors[i]->index = static_cast<int32_t>(i);
    }
    for (uint64_t i = 10; i < instances.size; ++i) {
        if (instances[i]) instances[i]->id = static_cast<uint32_t>(i);
    }
    // These lists point to the same shapes, so they must drop the removed ones before the deletes
    // below.
    for (Vector<Intersector*>& shapes : shapeLists) {
        auto end = std::remove_if(shapes.begin(), shapes.end(),
                                  [&](Intersector* x) { return removedSet.count(x) != 0; });
        shapes.size = static_cast<uint64_t>(end - shapes.begin());
    }

    for (const korvel_sdk::Node& mesh : renderScene.nodes(hl::String("mesh"))) {
        if (!keepsGrass(mesh)) grassByNode.erase(NodeKey(mesh));
    }
    for (Intersector* x : removedShapes) {
        // The map keys are read from the shape, so the entries go before the shape itself does;
        // the instances below follow the same order.
        grassByNode.erase(NodeKey(x->node));
        intersectorsByNode.erase(NodeKey(x->node));
        delete x;
    }
    for (Instance* inst : removedInstances) {
        instancesByKey.erase(inst->key);
        delete inst;
    }
    gone.release();
    return static_cast<uint32_t>(removedShapes.size);
}

void inflateDegenerateBounds(Aabbf& box) {
    // The step doubles because a small one is lost to float rounding. A box flat at 0 is done
    // after one widening, to -1e-16 and 1e-16, while one flat at 1 needs about 29 doublings before
    // a bound moves. Axes that are already wide enough stay as they are.
    float e = 1e-16f;
    for (;;) {
        bool widened = false;
        for (int a = 0; a < 3; ++a) {
            if (box.max[a] - box.min[a] < 1e-16f) {
                box.min[a] -= e;
                box.max[a] += e;
                widened = true;
            }
        }
        if (!widened) return;
        e *= 2;
    }
}

}  // namespace hl::korvel
