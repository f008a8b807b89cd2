// The compile's last steps: every material prepared in a fixed order, the environment roles
// bound to their suns and prepared, and the developer summary of what was compiled.
#include <cmath>
#include <typeinfo>

#include "hl/log.h"
#include "hl/random.h"
#include "korvel/core/geometry/surface_helpers.h"
#include "korvel/core/lights/emitter.h"
#include "korvel/core/materials/material_composition.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel {

namespace {

// Emitters sample toward the scene's bounding sphere and scale with the camera's distance.
void giveSceneExtent(Emitter& emitter, const SceneLighting& lighting, const Camera* camera) {
    const double r = lighting.sphereRadius;
    for (int a = 0; a < 3; ++a) emitter.sceneCenter[a] = lighting.sphereCenter[a];
    emitter.sceneRadius = r;
    emitter.sceneDiskDensity = 1.0 / (kPi * r * r);
    float distance = 0;
    if (camera) {
        const float3 a = camera->position();
        const float3 b = camera->focusPoint();
        const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    emitter.sceneDiagonal = distance;
}

}  // namespace

void assignRandomIdColor(float color[4], uint64_t seed) {
    if (color[0] != 0 || color[1] != 0 || color[2] != 0 || !(color[3] > 0)) return;
    hl::PcgRng rng(seed);
    for (int c = 0; c < 3; ++c) color[c] = 0.025f + 0.85f * rng.uniformFloat();
}

void Scene::prepareMaterials() {
    // Compositions read their layers' prepared state: the others go first, last entry first,
    // then the compositions in list order.
    auto isComposition = [](const Material* m) {
        return m && typeid(*m) == typeid(MaterialComposition);
    };
    auto prepareOne = [this](Material* m) {
        if (!m) return;
        if (m->isEmitter()) giveSceneExtent(*static_cast<Emitter*>(m), lighting, activeCamera);
        m->prepare();
        m->dirty = false;
        assignRandomIdColor(m->idColor, m->node.name().hash());
    };
    for (uint64_t i = materials.size; i-- > 0;) {
        if (!isComposition(materials[i])) prepareOne(materials[i]);
    }
    for (uint64_t i = 0; i < materials.size; ++i) {
        if (isComposition(materials[i])) prepareOne(materials[i]);
    }
}

void Scene::resolveEnvironmentRoles() {
    // A role whose sun is the illumination role's sun node shares its instance.
    Instance* const lit = environment.sets[1].sunInstance;
    const korvel_sdk::Node litSun = lit && lit->material ? lit->material->node : korvel_sdk::Node();
    Instance* suns[4];
    for (int r = 0; r < 4; ++r) suns[r] = environment.sets[r].sunInstance;
    for (int r : {2, 3, 0}) {
        const Instance* own = suns[r];
        if (own && own->material && litSun && own->material->node == litSun) suns[r] = lit;
    }
    for (int r = 0; r < 4; ++r) {
        if (environment.roles[r]) environment.roles[r]->setSun(suns[r]);
    }

    // The dome lights emit from the bounding sphere.
    const double radius = lighting.sphereRadius;
    const float area = static_cast<float>(4.0 * kPi * radius * radius);
    const float inverse = 1.0f / area;
    for (int r : {0, 1, 2}) {
        const Instance* dome = environment.sets[r].domeInstance;
        if (!dome || !dome->lightRecord) continue;
        dome->lightRecord->area = area;
        dome->lightRecord->inverseArea = area >= 1e-24f && inverse >= 1e-24f ? inverse : 0.0f;
    }

    for (Environment* role : environment.roles) {
        if (role) role->prepare(*this);
    }
}

void Scene::logCompileStatistics() const {
    hl::logInfo("Scene Data:");
    hl::logInfo("  Num Intersectors: %d", static_cast<int>(intersectors.size));
    hl::logInfo("  Num Instances:    %d", static_cast<int>(instances.size));
    long long shapeElements = 0;
    hl::logInfo("  Intersectors:");
    for (uint64_t i = 2; i < intersectors.size; ++i) {
        const Intersector* x = intersectors[i];
        if (!x) continue;
        const uint32_t n = x->elementCount();
        hl::logInfo("    %d: elems: %d", static_cast<int>(i), static_cast<int>(n));
        shapeElements += n;
    }
    long long placedElements = 0;
    hl::logInfo("  Instances:");
    for (uint64_t i = 10; i < instances.size; ++i) {
        const Instance* inst = instances[i];
        if (!inst) continue;
        const uint32_t n = inst->intersector ? inst->intersector->elementCount() : 0;
        hl::logInfo("    %d: elems: %d", static_cast<int>(i), static_cast<int>(n));
        placedElements += n;
    }
    hl::logInfo("  Total Elements Intersectors: %lld", shapeElements);
    hl::logInfo("  Total Elements Instances:    %lld", placedElements);
}

}  // namespace hl::korvel
