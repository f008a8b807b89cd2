#include "korvel_sdk/engine/engine_impl.h"

namespace hl::korvel_sdk::impl {

// Placeholders: every query answers its nothing-hit value until the picking queries are built.

float Engine::pickCameraDistance(int, int) { return -1.0f; }

korvel_sdk::Node Engine::pickInstance(int, int) { return korvel_sdk::Node(); }

korvel_sdk::Node Engine::pickMaterial(int, int) { return korvel_sdk::Node(); }

uint64_t Engine::pickInstanceAndMaterial(korvel_sdk::Node&, korvel_sdk::Node&, hl::String&, int, int) { return 0; }

bool Engine::generateRay(hl::math::VecT<3, float>&, hl::math::VecT<3, float>&, int, int) {
    return false;
}

float Engine::projectNearestRayPointToPivotAxis(hl::math::VecT<3, float>,
                                                hl::math::VecT<3, float>, int, int) {
    return 0.0f;
}

void Engine::instancesBoundingBoxes(hl::math::VecT<3, float>&, hl::math::VecT<3, float>&,
                                    const hl::ds::UInt64Vector&) {}

}  // namespace hl::korvel_sdk::impl
