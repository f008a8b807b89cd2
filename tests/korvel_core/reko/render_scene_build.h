#pragma once

// A render scene made from a scene file through the render-scene build: loaded, compiled and
// with its space partition built. Shared by the legacy solver's tests and benchmarks.
#include <chrono>
#include <string>
#include <thread>

#include "korvel/core/scene/scene.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel::testing {

/// False when a step fails.
inline bool buildRenderScene(korvel_sdk::Scene& sdk, Scene& rs, const std::string& file) {
    if (!sdk.loadDefs("") || sdk.read(hl::String(file.c_str())).isNull()) return false;
    UpdateFlags flags;
    flags.geometry = true;
    bool changed = false;
    if (!rs.update(sdk) || !rs.prepareRender(7, false) || !rs.compile(flags, changed)) return false;
    rs.spacePartition.clipPlanes = &rs.clipPlanes;
    if (!rs.spacePartition.buildAsync(rs)) return false;
    while (rs.spacePartition.isBuilding())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return rs.spacePartition.topScene != nullptr;
}

/// Releases what the build made for the render.
inline void releaseRenderScene(Scene& rs) {
    rs.reset(false);
    if (rs.device) {
        rs.spacePartition.release(rs);
        kernelReleaseDevice(rs.device);
        rs.device = nullptr;
    }
}

}  // namespace hl::korvel::testing
