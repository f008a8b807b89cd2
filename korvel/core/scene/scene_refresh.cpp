/*
 * Moves existing instances to their current transforms without rebuilding geometry. The first pass
 * runs in parallel, updates the instances that stand alone and sets aside those made by an
 * instancer. These are then merged on one thread into groups by path, and the second pass computes
 * the transforms of each instancer once and deals them out by instance index. When the first pass
 * fails, applyUpdates turns to a geometry update instead.
 */
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include <atomic>
#include <vector>

#include "korvel/core/geometry/mesh.h"
#include "korvel/core/runtime/hand_off.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/impl/path.h"

namespace hl::korvel {

using korvel_sdk::Node;

namespace {

// What one worker of the first step collected.
struct RefreshShare {
    std::vector<Instance*> grouped;  // instances made by an instancer
    std::vector<Node> touched;       // nodes to mark dirty once the loop is over
    // Kept per thread: later ranges that the same thread takes are skipped too, while other
    // threads carry on.
    bool stopped = false;
};

}  // namespace

bool Scene::refreshInstanceTransforms(InstancerGroups& groups) {
    std::atomic<uint32_t> failed{0};
    tbb::enumerable_thread_specific<RefreshShare> shares;
    const uint64_t first = 10;
    // With fewer than 10 instances the range is empty instead of reversed: 4 instances give 10 to
    // 10.
    const uint64_t end = instances.size > first ? instances.size : first;
    parallelForHandedOff(
        tbb::blocked_range<uint64_t>(first, end),
        [&](const tbb::blocked_range<uint64_t>& range) {
            RefreshShare& share = shares.local();
            for (uint64_t i = range.begin(); i != range.end() && !share.stopped; ++i) {
                Instance* inst = instances[i];
                if (!inst || !inst->intersector) continue;
                // An index of -1 marks an instance that no instancer made; the others wait for the
                // second pass.
                if (inst->instanceIndex != -1) {
                    share.grouped.push_back(inst);
                    continue;
                }
                const Node node = inst->intersector->node;
                if (node.isTypeOf(hl::String("mesh"))) {
                    const korvel_sdk::NodeVector nodes = inst->path.nodes();
                    // Takes the second node of the path, which a path of a single node does not
                    // have.
                    if (nodes.size() > 1) share.touched.push_back(nodes[1]);
                    korvel_sdk::Mat4 world = inst->path.transform(0.0, ~0ULL);
                    // Only the mesh's own intersector is a Mesh (not its grass).
                    const auto* own = intersectorsByNode.find(node);
                    if (own && own->value == inst->intersector) {
                        const auto* mesh = static_cast<const Mesh*>(inst->intersector);
                        // A mesh that does not render as triangles has its own box frame, which is
                        // multiplied in ahead of the world transform.
                        if (!mesh->settings.rendersAsMesh())
                            world = mesh->settings.boxFrame * world;
                    }
                    inst->setTransform(coreTransform(world), true);
                } else if (!inst->updateTransform(0.0)) {
                    failed.exchange(1);
                    share.stopped = true;
                }
            }
        },
        tbb::static_partitioner());

    // Dirty flags reach the scene's shared state: set them here, on one thread.
    for (RefreshShare& share : shares) {
        for (Node& n : share.touched) n.setDirty(true);
        for (Instance* inst : share.grouped) groups[inst->path].push_back(inst);
    }
    // The groups are filled by now even after a failure, though a stopped worker may have left
    // some instances out.
    return failed.load() == 0;
}

void Scene::refreshInstancerTransforms(const InstancerGroups& groups) {
    const hl::ds::Vector<korvel_sdk::Path> paths = groups.keys();
    // Sized up front, so that each worker writes only the slots of its own range and no lock is
    // needed.
    std::vector<std::vector<korvel_sdk::Mat4>> steps(paths.size());
    parallelForHandedOff(
        tbb::blocked_range<uint64_t>(0, paths.size()),
        [&](const tbb::blocked_range<uint64_t>& range) {
            for (uint64_t p = range.begin(); p != range.end(); ++p) {
                const auto* path = static_cast<const korvel_sdk::impl::Path*>(paths[p].impl());
                steps[p] = path->instanceTransforms();
            }
        },
        tbb::static_partitioner());

    for (uint64_t p = 0; p < paths.size(); ++p) {
        const std::vector<korvel_sdk::Mat4>& transforms = steps[p];
        // The lookup cannot miss, because the paths are the keys of this same map.
        const hl::ds::Vector<Instance*>& group = groups.find(paths[p])->value;
        parallelForHandedOff(
            tbb::blocked_range<uint64_t>(0, group.size()),
            [&](const tbb::blocked_range<uint64_t>& range) {
                for (uint64_t i = range.begin(); i != range.end(); ++i) {
                    Instance* inst = group[i];
                    // Elements past a shrunk instancer keep their transform until the next pass.
                    const auto k = static_cast<uint64_t>(inst->instanceIndex);
                    // With 3 transforms left, indices 0 to 2 are updated, while 3 and 4 are
                    // skipped.
                    if (k < transforms.size())
                        inst->setTransform(coreTransform(transforms[k]), true);
                }
            },
            tbb::static_partitioner());
    }
}

bool Scene::refreshTransforms() {
    InstancerGroups groups;
    const bool ok = refreshInstanceTransforms(groups);
    // Runs even if the first pass failed; the result reports that pass alone.
    if (!groups.empty()) refreshInstancerTransforms(groups);
    return ok;
}

}  // namespace hl::korvel
