/*
 * Decides which environment serves a role and keeps the matching dome and sun instances in the
 * scene. EnvironmentRoleSource first follows image dome overrides to the serving node and its
 * image. updateRole then takes these with the sun node, updates the fitting member of the role's
 * set and returns it. It does not write the role table, so the caller has to store the result.
 */
#include "korvel/core/lights/environment_set.h"

#include <vector>

#include "hl/log.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/path.h"

namespace hl::korvel {

const char* const kEnvironmentRoleNames[4] = {"background", "illumination", "reflection",
                                              "refraction"};

namespace {

bool isType(const korvel_sdk::Node& n, const char* type) { return n.isTypeOf(hl::String(type)); }

// The node an image dome's override names for a role.
korvel_sdk::Node overrideOf(const korvel_sdk::Node& dome, const char* roleName) {
    return dome.input("overrides").input(roleName).asNode();
}

}  // namespace

EnvironmentRoleSource::EnvironmentRoleSource(const korvel_sdk::Node& environmentNode,
                                             const char* roleName)
    : environment(environmentNode) {
    // Nodes are compared by their implementation pointer. If dome A overrides to B and B back to
    // A, the second visit to A ends the walk, and A serves with B as its image.
    std::vector<const void*> visited;
    while (isType(environment, "imageDome")) {
        visited.push_back(environment.impl());
        const korvel_sdk::Node next = overrideOf(environment, roleName);
        if (!isType(next, "environment")) break;
        bool seen = false;
        for (const void* v : visited) seen = seen || v == next.impl();
        if (seen) {
            // The dome met again serves, as if its override were not an environment.
            hl::logWarning("Environment overrides of '%s' form a cycle; '%s' serves the %s role.",
                           environmentNode.name().buf(), next.name().buf(), roleName);
            environment = next;
            break;
        }
        environment = next;
    }
    // When the walk ended at another kind of environment, image stays a null node.
    if (isType(environment, "imageDome")) image = overrideOf(environment, roleName);
}

SceneEnvironment::SceneEnvironment() {
    // The table holds usable pointers from the start, so a role can be read before its first
    // update.
    for (Environment*& role : roles) role = &defaultDome;
}

void SceneEnvironment::dropInstances() {
    // Only the pointers are cleared. Without this, domeEmitter and sunEmitterIfAny would still
    // report emitters whose instances are gone.
    for (EnvironmentSet& set : sets) set.sunInstance = set.domeInstance = nullptr;
}

Environment* SceneEnvironment::updateRole(Scene& scene, const korvel_sdk::Node& e,
                                          const korvel_sdk::Node& image,
                                          const korvel_sdk::Node& sun, EnumTypeIllumination role) {
    EnvironmentSet& set = sets[role];
    set.node = e;
    // Every role owns a fixed pair of instance slots: role 0 uses 2 and 3, role 3 uses 8 and 9.
    // Other instances must stay out of 2 to 9.
    const uint32_t domeSlot = 2 + 2 * uint32_t(role), sunSlot = 3 + 2 * uint32_t(role);

    Environment* result;
    if (isType(e, "colorDome")) {
        set.colorDome.update(e);
        result = &set.colorDome;
    } else if (isType(e, "skyDome")) {
        set.sky.update(e);
        result = &set.sky;
    } else if (!e.isNull() || !image.isNull()) {
        set.ibl.update(imageCache, e, image, role);
        result = &set.ibl;
        // Read after ibl.update, which receives the new nodes; without an image there is nothing
        // to light with, so no dome is placed.
        if (set.ibl.emitter.image) {
            set.domeInstance = scene.updateInstance(domeSlot, korvel_sdk::Path(), 0, &set.ibl.map,
                                                    -1, &set.ibl.emitter, nullptr);
        } else {
            set.domeInstance = nullptr;
            scene.removeInstance(domeSlot);
        }
    } else {
        set.colorDome.update(korvel_sdk::Node());
        result = &set.colorDome;
    }

    // The sun comes from the scene's "sun" node, else from a sky's own solar context.
    const korvel_sdk::Node source = isType(sun, "sun") ? sun : e;
    if (isType(source, "solarContext")) {
        const korvel_sdk::Mat3 m = source.output("outXform").asMat3();
        Mat4d transform = Mat4d::identity();
        // The indices are swapped because the two matrix types store a rotation transposed to each
        // other; the translation stays zero.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) transform(r, c) = m(c, r);
        if (set.sunDisc.radius != 1.0f) set.sunDisc.setRadius(1.0f);
        set.sunDisc.setNode(source);
        Instance* placed = scene.updateInstance(sunSlot, korvel_sdk::Path(), 0, &set.sunDisc, -1,
                                                &set.sunEmitter, nullptr);
        // A null result is stored as well, and the set then reports no sun emitter.
        if (placed) placed->setTransform(transform, true);
        set.sunInstance = placed;
    } else {
        // A radius of 0 marks the disc as unused; the next sun sets it back to 1.
        if (set.sunDisc.radius != 0.0f) set.sunDisc.setRadius(0.0f);
        set.sunDisc.setNode(korvel_sdk::Node());
        set.sunInstance = nullptr;
        scene.removeInstance(sunSlot);
    }
    return result;
}

}  // namespace hl::korvel
