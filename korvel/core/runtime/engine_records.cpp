/*
 * Queues scene edits so that repeated changes of one input can collapse into the latest, and looks
 * up the beauty pass with guards for empty scenes.
 */
#include "korvel/core/runtime/engine_records.h"

namespace hl::korvel {

korvel_sdk::Node beautyPassOf(korvel_sdk::Scene scene) {
    if (scene.isNull() || scene.nodeCount() == 0) return korvel_sdk::Node();
    return scene.beautyPass();
}

bool pushChange(EngineChangeList& queue, EngineChange&& change) {
    if (change.kind == EngineChange::InputChanged) {
        // Searching from the back finds the newest edit first. With x=1, a removal and x=2 queued,
        // x=3 replaces x=2 and x=1 stays.
        for (uint64_t k = queue.size(); k > 0; --k) {
            EngineChange& queued = queue[k - 1];
            if (queued.kind == EngineChange::NodeRemoved) break;
            if (queued.kind == EngineChange::InputChanged && queued.input == change.input) {
                queued = std::move(change);
                return true;
            }
        }
    }
    queue.push_back(std::move(change));
    return false;
}

String beautyPassId(korvel_sdk::Scene scene) {
    const korvel_sdk::Node pass = beautyPassOf(scene);
    return pass.isNull() ? String() : pass.id();
}

}  // namespace hl::korvel
