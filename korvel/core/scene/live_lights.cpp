/*
 * Numbers the scene's lights by the live-light groups of the render settings, and looks up the
 * ground plane and its material. The list of non-empty groups fixes the numbering, so the
 * assignment and the multiplier lookup have to work from the same list. Explicit members are
 * placed first, and what is left over shares one extra index behind the declared groups. A group
 * field of -1 means unassigned, so the fields must hold -1 before the assignment starts.
 */
#include <algorithm>

#include "hl/log.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/input.h"

namespace hl::korvel {

using korvel_sdk::Node;

// Empty groups are dropped, which closes the gaps: with groups A (two elements), B (none) and C
// (one), C gets index 1 here although it is input 2 in the settings. Missing settings or a missing
// live-lights node give an empty list.
korvel_sdk::InputVector SceneLighting::liveLightGroups() const {
    korvel_sdk::InputVector kept;
    korvel_sdk::Scene scene = sdkScene;
    const Node settings = scene.settings();
    if (!settings) return kept;
    const Node live = settings.input("liveLights").asNode();
    if (!live) return kept;
    const korvel_sdk::Input groups = live.input("groups");
    for (uint64_t i = 0; i < groups.inputCount(); ++i) {
        const korvel_sdk::Input group = groups.input(i);
        if (group.input("elements").inputCount() != 0) kept.push_back(group);
    }
    return kept;
}

namespace {

// The node through which a listed xform or emitter claims an instance: its parent when that is
// the listed node, else its emitter node when that is; null when neither.
Node claimingNode(const Instance& inst, const Node& listed) {
    const Node parent = inst.path.parent(0);
    if (parent == listed) return parent;
    if (inst.material && inst.material->node == listed && listed.isTypeOf(hl::String("emitter"))) {
        return listed;
    }
    return Node();
}

void setGroup(Instance* inst, int32_t group) {
    if (inst && inst->lightRecord) inst->lightRecord->liveLightGroup = group;
}

}  // namespace

void Scene::assignLiveLightGroups() {
    const korvel_sdk::InputVector groups = lighting.liveLightGroups();
    if (groups.empty()) return;

    korvel_sdk::NodeVector assigned;
    korvel_sdk::NodeVector conflicts;
    for (uint64_t g = 0; g < groups.size(); ++g) {
        const int32_t j = static_cast<int32_t>(g);
        const korvel_sdk::Input elements = groups[g].input("elements");
        for (uint64_t e = 0; e < elements.inputCount(); ++e) {
            const Node node = elements.input(e).asNode();
            // A node counts once: listed again, in this group or a later one, it is skipped and
            // its first group stands.
            if (!node || assigned.contains(node)) continue;
            if (node.isTypeOf(hl::String("xform")) || node.isTypeOf(hl::String("emitter"))) {
                for (Instance* inst : instances) {
                    if (!inst) continue;
                    const Node claimed = claimingNode(*inst, node);
                    if (!claimed || !inst->lightRecord) continue;
                    int32_t& group = inst->lightRecord->liveLightGroup;
                    // The first claim wins. An instance reached through its parent in group 0 and
                    // through its emitter in group 2 keeps 0, and the emitter node is named in the
                    // warning, once however many instances clash.
                    if (group == -1) {
                        group = j;
                    } else if (!conflicts.contains(claimed)) {
                        conflicts.push_back(claimed);
                    }
                }
            } else if (node.isTypeOf(hl::String("environment"))) {
                // More than one role can hold the same environment node, so all four are checked
                // and the dome record of a matching role follows it.
                for (int r = 0; r < 4; ++r) {
                    Environment* role = environment.roles[r];
                    if (!role || role->node != node) continue;
                    role->lightGroup = j;
                    setGroup(environment.sets[r].domeInstance, j);
                }
            } else if (node.isTypeOf(hl::String("sun"))) {
                setGroup(environment.sets[1].sunInstance, j);
            } else {
                continue;
            }
            assigned.push_back(node);
        }
    }

    if (!conflicts.empty()) {
        hl::String text;
        for (const Node& n : conflicts) {
            if (!text.isEmpty()) text += ", ";
            text += n.displayName() + " (" + n.type() + ")";
        }
        hl::logWarning("assigned to multiple Live Lights groups: %s", text.buf());
    }

    // Whatever no group claimed falls into one more group after the declared ones.
    const int32_t rest = static_cast<int32_t>(groups.size());
    bool restUsed = false;
    for (LightRecord& record : lighting.lights) {
        if (record.liveLightGroup != -1) continue;
        record.liveLightGroup = rest;
        restUsed = true;
    }
    for (int r = 0; r < 4; ++r) {
        Environment* role = environment.roles[r];
        if (!role || role->lightGroup != -1) continue;
        role->lightGroup = rest;
        setGroup(environment.sets[r].domeInstance, rest);
        restUsed = true;
    }
    // With three declared groups the leftovers use index 3; the count is 4 when something landed
    // there and 3 otherwise.
    lighting.liveLightGroupCount = static_cast<uint32_t>(rest) + (restUsed ? 1u : 0u);
}

float liveLightGroupMultiplier(const korvel_sdk::InputVector& groups, uint64_t i) {
    // The leftover group's index equals the list size, so it ends up here and stays unscaled.
    if (i >= groups.size()) return 1.0f;
    const float m = static_cast<float>(groups[i].input("multiplier").asReal());
    // 2500 comes out as 1000; negative values and NaN fail the comparison and give 0.
    return m > 0 ? std::min(m, 1000.0f) : 0.0f;
}

Node Scene::findGroundPlane() const {
    korvel_sdk::Scene scene = renderScene;
    const Node ground = scene.groundPlane();
    return ground && ground.isTypeOf(hl::String("groundPlane")) ? ground : Node();
}

Node Scene::groundPlaneMaterial() const {
    const Node ground = findGroundPlane();
    if (!ground) return Node();
    const Node material = ground.input("material").asNode();
    return material && material.isTypeOf(hl::String("material")) ? material : Node();
}

}  // namespace hl::korvel
