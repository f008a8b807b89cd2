#include <algorithm>

#include "korvel/core/scene/scene.h"
#include "korvel_sdk/input.h"

namespace hl::korvel {

using korvel_sdk::Node;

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

float liveLightGroupMultiplier(const korvel_sdk::InputVector& groups, uint64_t i) {
    if (i >= groups.size()) return 1.0f;
    const float m = static_cast<float>(groups[i].input("multiplier").asReal());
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
