// The ground-plane step of the scene update: the analytic ground in intersector slot 0, placed
// by instance 0, follows the scene's ground-plane node.
#include <cmath>

#include "korvel/core/geometry/ground_surface.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel {

bool Scene::updateGroundPlane() {
    initReservedSlots();
    const korvel_sdk::Node ground = findGroundPlane();
    if (!ground) {
        // The space partition tests the plane after every query: it must not keep the old one.
        if (spacePartition.groundSurface == intersectors[0]) spacePartition.groundSurface = nullptr;
        if (spacePartition.groundInstance == instances[0]) spacePartition.groundInstance = nullptr;
        delete intersectors[0];
        intersectors[0] = nullptr;
        removeInstance(0);
        return true;
    }

    if (!intersectors[0]) intersectors[0] = new GroundSurface();
    auto* surface = static_cast<GroundSurface*>(intersectors[0]);
    surface->height =
        float(ground.input("elevation").asReal() * renderScene.scale().z) - float(1e-6);

    const korvel_sdk::Input uv = ground.input("uvTransform");
    const korvel_sdk::Vec2 repeat = uv.input("repeat").asVec2();
    const korvel_sdk::Vec2 offset = uv.input("offset").asVec2();
    surface->uvRepeat[0] = float(repeat.x);
    surface->uvRepeat[1] = float(repeat.y);
    surface->uvOffset[0] = float(offset.x);
    surface->uvOffset[1] = float(offset.y);
    const float radians = float(uv.input("rotation").asReal() * M_PI / 180.0);
    surface->uvRotationSin = std::sin(radians);
    surface->uvRotationCos = std::cos(radians);

    const int32_t index = materialIndex(groundPlaneMaterial());
    Material* material = index >= 0 ? materials[uint64_t(index)] : &defaultMaterial;
    if (Instance* inst = updateInstance(0, korvel_sdk::Path(), 0, surface, -1, material, nullptr)) {
        inst->id = 0;
    }
    return true;
}

}  // namespace hl::korvel
