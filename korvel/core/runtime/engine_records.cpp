#include "korvel/core/runtime/engine_records.h"

namespace hl::korvel {

korvel_sdk::Node beautyPassOf(korvel_sdk::Scene scene) {
    if (scene.isNull() || scene.nodeCount() == 0) return korvel_sdk::Node();
    return scene.beautyPass();
}

String beautyPassId(korvel_sdk::Scene scene) {
    const korvel_sdk::Node pass = beautyPassOf(scene);
    return pass.isNull() ? String() : pass.id();
}

}  // namespace hl::korvel
