/*
 * Prepares mesh nodes for rendering by running the optimiser and then filling in tangents step by
 * step. `preprocessMesh` takes the polygons and vertex count once per node, then replaces a step's
 * tangents where their size does not fit or a modifier asks for it. `preprocessMeshes` spreads the
 * nodes over a thread pool, whose workers share an atomic index, a failure flag and a progress
 * display behind a mutex.
 */
#include "korvel/core/geometry/mesh_preprocess.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "hl/blocks.h"
#include "hl/log.h"
#include "korvel/core/geometry/tangent_frames.h"
#include "korvel/core/runtime/thread_pool.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/impl/mesh_check.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/input.h"

namespace hl::korvel_sdk {

namespace {

using S = hl::String;

hl::BufRef bufferOf(const Input& in) { return in ? in.asBuffer(true) : hl::BufRef(); }

Input memberOf(Input& step, const char* name) {
    return step.hasInput(S(name)) ? step.input(name) : step.createInput(S(name), AttrType::Buffer);
}

/// Hands the input a zero-filled block of `count` tangents (the input adopts it).
bool setZeroTangents(Input& tangents, uint64_t count) {
    hl::BufRef b;
    b.type = hl::DataType::Vec4f;
    b.stride = 16;
    if (count == 0) return tangents.setBuffer(b);
    // The input's own blocks carry 32 spare bytes, and so does this one.
    b.ptr = hl::blockAllocateZeroed(count * 16 + 32);
    if (!b.ptr) return false;
    b.count = count;
    b.takeOwnership = true;
    if (tangents.setBuffer(b)) return true;
    // A refused block still belongs to this function, so it is freed here; after a successful
    // `setBuffer` it must not be.
    hl::blockFree(b.ptr);
    return false;
}

}  // namespace

bool preprocessMesh(Node node, bool modifier) {
    if (!node.isTypeOf(S("mesh"))) {
        hl::logError("Node '%s': cannot preprocess %s as mesh.", node.name().buf(),
                     node.type().buf());
        return false;
    }
    if (!Engine::optimizeMesh(node)) {
        hl::logError("%s", node.checkMesh().buf());
        return false;
    }
    // The view is taken after the optimiser has run, because optimising can replace the polygon
    // list and renumber its vertices.
    const hl::BufRef polygons = impl::asVec4uView(bufferOf(node.input("polygons")));
    const uint32_t v = impl::polygonVertexCount(static_cast<impl::Node*>(node.impl()));
    Input steps = node.input("steps");
    for (uint64_t s = 0; s < steps.inputCount(); ++s) {
        Input step = steps.input(s);
        Input tangentsIn = memberOf(step, "tangents");
        hl::BufRef normals = impl::asVec3fView(bufferOf(memberOf(step, "normals")));
        if (normals.count == 0) normals.ptr = nullptr;
        const hl::BufRef uvs = impl::asVec2fView(bufferOf(memberOf(step, "uvs")));
        // UV sets per vertex, rounded down: 8 UVs on 4 vertices give k = 2 and so 8 tangents. A
        // mesh without vertices gets 0, which also avoids the division.
        const uint32_t k = v ? uint32_t(uvs.count) / v : 0;
        if (k == 0) {
            setZeroTangents(tangentsIn, 0);
            continue;
        }
        const uint64_t size = uint64_t(v) * k;
        if (impl::asVec4fView(bufferOf(tangentsIn)).count == size && !modifier) continue;
        if (!setZeroTangents(tangentsIn, size)) {
            hl::logError("Mesh '%s': cannot allocate %llu tangents.", node.name().buf(),
                         (unsigned long long)size);
            return false;
        }
        const hl::BufRef points = impl::asPos3fView(bufferOf(memberOf(step, "points")));
        // This view must be fetched after `setZeroTangents`, since `computeTangents` writes its
        // results through it into the new block.
        const hl::BufRef tangents = impl::asVec4fView(bufferOf(tangentsIn));
        hl::korvel::computeTangents(node.name().buf(), polygons, points, normals, uvs, tangents, v,
                                    k);
    }
    return true;
}

bool preprocessMeshes(const NodeVector& nodes, hl::korvel::UpdateFlags&) {
    if (nodes.empty()) return true;
    hl::korvel::ThreadPool pool;
    if (!pool.start(nodes.size() == 1 ? 1 : 0, true)) return false;
    hl::LogProgress progress(S("Preprocess meshes"), nodes.size());
    std::mutex progressLock;
    std::atomic<uint32_t> ok{1};
    std::atomic<uint64_t> next{0};
    const bool ran = pool.run(
        [&](hl::korvel::Thread&) {
            // The flag is tested before an index is claimed, so a failure stops further nodes from
            // starting while those already running finish. `fetch_add` hands each index to one
            // worker.
            while (ok.load()) {
                const uint64_t i = next.fetch_add(1);
                if (i >= nodes.size()) return;
                {
                    // Workers can get here out of index order; the lock only keeps their calls to
                    // `step` apart.
                    std::lock_guard<std::mutex> lock(progressLock);
                    progress.step(int64_t(i));
                }
                const Node node = nodes[i];
                if (node.isTypeOf(S("mesh")) && !preprocessMesh(node, false)) {
                    ok.exchange(0);
                    return;
                }
            }
        },
        true);
    progress.end();
    return ran && ok.load() == 1;
}

}  // namespace hl::korvel_sdk
