/*
 * Runs the modifiers of many geometry nodes in parallel and prepares a mesh again after a modifier
 * that affects its points or UVs. The calling thread gives the meshes away, the loop bodies take
 * and return them, and the caller takes them back once the loop has finished. One atomic flag
 * carries a failure to all the tasks.
 */
#include "korvel/core/geometry/geo_modifiers.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>

#include <atomic>

#include "hl/log.h"
#include "korvel/core/geometry/mesh_preprocess.h"
#include "korvel/core/runtime/hand_off.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/input.h"

namespace hl::korvel_sdk {

namespace {

using S = hl::String;

// The parallel body: one node per index, none once a follow-up preprocessing failed.
struct TbbExecuteGeoModifiers {
    const NodeVector* nodes;
    hl::korvel::UpdateFlags* flags;
    std::atomic<uint32_t>* success;
    // The meshes come from the calling thread and go back to it (see HandOff).
    hl::korvel::HandOff* handOff;

    void operator()(const tbb::blocked_range<int>& range) const {
        handOff->take();
        // The flag is tested between nodes only, so a node already begun on another thread still
        // runs to its `endModify`.
        for (int i = range.begin(); i != range.end() && success->load() == 1; ++i)
            modify((*nodes)[uint64_t(i)]);
        handOff->give();
    }

    void modify(Node node) const {
        auto* model = static_cast<impl::Node*>(node.impl());
        model->beginModify();
        model->collectModifiers();
        const Input list = node.hasInput(S("modifiers")) ? node.input("modifiers") : Input();
        for (uint64_t j = 0; j < list.inputCount(); ++j) {
            Node modifier = list.input(j).asNode();
            if (!modifier.hasNodeModify()) continue;
            interfaces::ModifyFlags bits = 0;
            if (!modifier.nodeModify(&bits, node)) continue;
            node.setDirty(true);
            // Several tasks may set this plain bool at once; the atomic store keeps that from
            // being a data race.
            std::atomic_ref<bool>(flags->geometry).store(true);
            if (modifiesPointsOrUvs(modifier) && !preprocessMesh(node, true)) success->store(0);
        }
        model->endModify();
    }
};

}  // namespace

// A modifier without the input counts as changing neither; "normals,uvs" matches on its second
// name.
bool modifiesPointsOrUvs(const Node& modifier) {
    if (!modifier.hasInput(S("modifies"))) return false;
    const hl::StringVector names = modifier.input("modifies").asString().split(',');
    for (uint64_t k = 0; k < names.size(); ++k)
        if (names[k] == S("points") || names[k] == S("uvs")) return true;
    return false;
}

bool executeGeoModifiers(const NodeVector& nodes, hl::korvel::UpdateFlags& flags, NodeVector&) {
    hl::logProgressBegin(S("Execute modifiers"));
    std::atomic<uint32_t> success{1};
    if (!nodes.empty()) {
        tbb::task_group_context context;
        hl::korvel::HandOff handOff;
        handOff.give();
        // Grain size 1 lets ranges split down to single nodes, but the partitioner may leave
        // several in one, hence the loop in the body.
        tbb::parallel_for(tbb::blocked_range<int>(0, int(nodes.size()), 1),
                          TbbExecuteGeoModifiers{&nodes, &flags, &success, &handOff},
                          tbb::auto_partitioner(), context);
        handOff.take();
    }
    hl::logProgressEnd();
    return success.load() == 1;
}

}  // namespace hl::korvel_sdk
