// The scene's side of its environment: turning the environment and sun nodes into the four
// role sets, their reserved instances and the role table.
#include <algorithm>

#include "hl/log.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel {

// Serves the four roles in order. It records the node, empties the reserved dome and sun slots,
// asks updateRole for the Environment behind each role and hands the four results to
// bindEnvironmentRoles. A null environment node is accepted and takes the branch without a dome.
bool Scene::updateEnvironment(const korvel_sdk::Node& environmentNode,
                              const korvel_sdk::Node& sunNode, const SceneChanges& changes) {
    environment.node = environmentNode;
    // The old instances go before the roles are served: the two clear calls delete slots 2 to 9 of
    // the instance list, so a pointer to one of them must not be used past this point.
    environment.dropInstances();
    clearDomeInstances();
    clearSunInstances();

    Environment* served[4];
    const bool dome = environmentNode.isTypeOf(hl::String("imageDome"));
    for (int r = 0; r < 4; ++r) {
        const auto role = EnumTypeIllumination(r);
        if (dome) {
            // With an image dome each role reads its own environment node and image, looked up by
            // role name. Otherwise the four roles share environmentNode and get a null image node.
            const EnvironmentRoleSource source(environmentNode, kEnvironmentRoleNames[r]);
            served[r] =
                environment.updateRole(*this, source.environment, source.image, sunNode, role);
        } else {
            served[r] =
                environment.updateRole(*this, environmentNode, korvel_sdk::Node(), sunNode, role);
        }
    }
    bindEnvironmentRoles(served[0], served[1], served[2], served[3], changes);

    // Only the illumination set's dome and sun light the scene.
    for (int r : {0, 2, 3}) {
        EnvironmentSet& set = environment.sets[r];
        if (set.domeInstance) set.domeInstance->renderFlags |= kEnvironmentInstance;
        if (set.sunInstance) set.sunInstance->renderFlags |= kEnvironmentInstance;
    }
    return true;
}

// The sun passed here is null too, but bindEnvironmentRoles calls findSun itself, so the sun
// emitters still follow the scene's sun.
void Scene::resetEnvironment(const SceneChanges& changes) {
    updateEnvironment(korvel_sdk::Node(), korvel_sdk::Node(), changes);
}

namespace {

// A geometry path lights the scene when it places a light or an emitting material.
bool emits(const korvel_sdk::Path& path) {
    return path.leaf().isTypeOf(hl::String("light")) ||
           path.material().isTypeOf(hl::String("emitter"));
}

}  // namespace

bool Scene::refreshEnvironment(const UpdateFlags& flags, const korvel_sdk::PathVector& paths) {
    const korvel_sdk::Node environmentNode = renderScene.environment();
    const korvel_sdk::Node sunNode = findSun();
    const SceneChanges changes = sceneChanges(flags);
    if (!updateEnvironment(environmentNode, sunNode, changes)) return false;
    if (!environmentNode) {
        const korvel_sdk::Node settingsSun = renderScene.settings(true).input("sun").asNode();
        // The warning needs both: no sun connected in the settings and no visible path that emits.
        if (!settingsSun.isTypeOf(hl::String("sun")) &&
            std::none_of(paths.begin(), paths.end(), emits)) {
            hl::logWarning("Rendering with no emitters or environment.");
        }
        resetEnvironment(changes);
    }
    return true;
}

korvel_sdk::Node Scene::findSun() {
    const korvel_sdk::Node sun = renderScene.sun();
    return sun.isTypeOf(hl::String("sun")) ? sun : korvel_sdk::Node();
}

void Scene::compileEnvironment(const SceneChanges& changes) {
    updateEnvironment(renderScene.environment(), findSun(), changes);
    // The live-light step assigns the groups again and the role resolution rebinds the sun.
    for (Environment* role : environment.roles) {
        if (!role) continue;
        role->setSun(nullptr);
        role->lightGroup = -1;
    }
}

void Scene::bindEnvironmentRoles(Environment* background, Environment* illumination,
                                 Environment* reflection, Environment* refraction,
                                 const SceneChanges& changes) {
    const korvel_sdk::Node sunNode = findSun();
    Environment* const served[4] = {background, illumination, reflection, refraction};
    const bool rebind = changes.flags[SceneChanges::kRebindEnvironment] != 0;
    for (int r = 0; r < 4; ++r) {
        // A role served by the same Environment as before keeps its sun emitter as it is; the
        // rebind flag is what carries a changed sun node through in that case.
        if (!rebind && environment.roles[r] == served[r]) continue;
        environment.roles[r] = served[r];
        EnvironmentSet& set = environment.sets[r];
        EmitterDirectional& sun = set.sunEmitter;
        // Cleared first, so that the last branch leaves the emitter without a sky model.
        sun.skyModel = nullptr;
        if (!sunNode.isNull()) {
            sun.update(sunNode);
            sun.skyModel = served[r];
        } else if (served[r] == &set.sky) {
            // Without a sun node, a role served by its own set's sky takes the sun from that sky's
            // node.
            sun.update(set.sky.node);
            sun.skyModel = served[r];
        } else {
            sun.update(korvel_sdk::Node());
        }
    }
}

}  // namespace hl::korvel
