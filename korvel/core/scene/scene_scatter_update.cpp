#include <atomic>
#include <mutex>
#include <vector>

#include "hl/log.h"
#include "korvel/core/runtime/thread_pool.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/input.h"

namespace hl::korvel {

using korvel_sdk::Node;
using korvel_sdk::NodeVector;
using korvel_sdk::PathVector;

namespace {

bool isType(const Node& node, const char* type) { return node.isTypeOf(hl::String(type)); }

bool listed(const NodeVector& nodes, const Node& node) {
    for (const Node& n : nodes) {
        if (n.impl() == node.impl()) return true;
    }
    return false;
}

// The instances buffer of a scatter node's first step, created when the step lacks it.
korvel_sdk::Input instancesInput(const Node& scatter) {
    korvel_sdk::Input steps = scatter.input("steps");
    korvel_sdk::Input first =
        steps.inputCount() > 0 ? steps.input(uint64_t(0)) : steps.appendElement();
    if (first.hasInput(hl::String("instances"))) return first.input("instances");
    return first.createInput(hl::String("instances"), korvel_sdk::AttrType::Buffer);
}

// What one scatter node's job found: whether placement ran on any surface, and the matrices.
struct ScatterResult {
    bool done = false;  // the node had a surface entry: its buffer is written
    int32_t placed = 0;
    Vector<Mat4f> matrices;
};

}  // namespace

bool Scene::updateSdkScatterNodes(const PathVector& visiblePaths, hl::ds::Vector<uint64_t>&,
                                  hl::ds::Vector<uint64_t>& builtMeshes, NodeVector&, bool& ok) {
    // The scatter nodes of the visible paths, in order of first appearance.
    NodeVector scatters;
    for (const korvel_sdk::Path& path : visiblePaths) {
        for (const Node& n : path.nodes()) {
            if (isType(n, "scatter") && !listed(scatters, n)) scatters.push_back(n);
        }
    }
    if (scatters.empty()) return true;

    // Their surface meshes; a scatter node with "surfaces" elements gets an entry even when none
    // of them is a mesh.
    hl::ds::HashMap<NodeKey, NodeVector> surfaces;
    bool anyMesh = false;
    for (const Node& scatter : scatters) {
        for (const korvel_sdk::Input& element : scatter.input("surfaces").inputs()) {
            const Node surface = element.asNode();
            NodeVector& meshes = surfaces[scatter];
            if (isType(surface, "mesh") && !listed(meshes, surface)) {
                meshes.push_back(surface);
                anyMesh = true;
            }
        }
    }
    if (!anyMesh) return true;

    // Every surface mesh with an intersector, built here when it has none yet, and its paths.
    hl::ds::HashMap<NodeKey, PathVector> meshPaths;
    hl::ds::HashMap<NodeKey, Intersector*> meshIntersectors;
    for (const auto& entry : surfaces) {
        for (const Node& mesh : entry.value) {
            const PathVector paths = renderScene.pathsTo(mesh, false);
            for (const korvel_sdk::Path& path : paths) {
                if (!intersectorsByNode.find(mesh)) {
                    if (!createIntersector(mesh, builtMeshes, ok)) continue;
                    Material* none = nullptr;
                    if (!updateGeometry(path, builtMeshes, none, ok)) continue;
                }
                const auto* found = intersectorsByNode.find(mesh);
                if (!found || !found->value) continue;
                meshPaths.set(mesh, paths);
                meshIntersectors.set(mesh, found->value);
            }
        }
    }
    if (surfaces.size() == 0 || meshPaths.size() == 0 || meshIntersectors.size() == 0) return true;

    // The workers take the scatter nodes one at a time and place their copies.
    ThreadPool pool;
    if (!pool.start(scatters.size() == 1 ? 1 : 0, true)) return true;
    const uint64_t count = scatters.size();
    std::vector<ScatterResult> results(count);
    hl::LogProgress progress(hl::String("Update scatter nodes"), count, 10);
    std::mutex progressLock;
    std::atomic<int32_t> next{0};
    pool.run(
        [&](Thread&) {
            for (;;) {
                const int32_t i = next.fetch_add(1);
                if (i < 0 || static_cast<uint64_t>(i) >= count) return;
                {
                    std::lock_guard<std::mutex> lock(progressLock);
                    progress.step(i);
                }
                const Node& scatter = scatters[static_cast<uint64_t>(i)];
                const auto* entry = surfaces.find(scatter);
                if (!entry) continue;
                ScatterResult& result = results[static_cast<uint64_t>(i)];
                result.placed = scatterNodeInstances(scatter, entry->value, meshPaths,
                                                     meshIntersectors, result.matrices);
                result.done = true;
            }
        },
        true);
    progress.end();

    // The buffers are written here, on the caller's thread: an edit marks the SDK scene dirty,
    // which is no work for several threads at once.
    for (uint64_t i = 0; i < count; ++i) {
        const ScatterResult& result = results[i];
        if (!result.done) continue;
        hl::BufRef buffer;  // no placement: the empty Null buffer
        if (result.placed >= 1) {
            buffer.type = hl::DataType::Mat4f;
            buffer.ptr = result.matrices.size ? result.matrices.data : nullptr;
            buffer.count = result.matrices.size;
            buffer.stride = sizeof(Mat4f);
        }
        instancesInput(scatters[i]).setBuffer(buffer);
    }
    return true;
}

}  // namespace hl::korvel
