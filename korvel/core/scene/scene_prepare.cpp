// Readying the render scene for a new render: the kernel device and space partition once, the
// scene's principal nodes, the colour configuration and a full update.
#include <cstdio>

#include "hl/log.h"
#include "hl/os.h"
#include "korvel/core/runtime/float_env.h"
#include "korvel/core/runtime/thread.h"
#include "korvel/core/scene/ray_device_info.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel {

namespace {

// Errors the kernel meets later only show on the console; the scene's state stays as it is.
void printKernelError(void*, int code, const char* message) {
    std::printf("error %d: %s\n", code, message ? message : "");
}

// The device, created with flush-to-zero and denormals-are-zero on for the creating thread only.
KernelDevice* newDevice() {
    setFlushToZero(true);
    // No "set_affinity": on Linux it pins the creating thread to one processor, and every render
    // thread started from it inherits that single processor. Starting the kernel's threads
    // waits for one per processor, which never come while the loops are held to fewer (by
    // the process's limit or by the render's own hold).
    const char* config = nullptr;
    if (hl::os::useHighPriority()) {
        config = parallelismLimited() || heldLoopThreads() != 0
                     ? "frequency_level=simd128"
                     : "start_threads=1,frequency_level=simd128";
    }
    KernelDevice* created = kernelNewDevice(config);
    RayDeviceInfo info;
    info.query(created);
    setFlushToZero(false);
    return created;
}

}  // namespace

bool Scene::prepareRender(uint64_t sceneHash, bool vantor) {
    freshBuild = 1;
    vantorSolver = vantor ? 1 : 0;
    reset(true);

    deviceRefused = false;
    if (!device) {
        device = newDevice();
        if (!device) {
            // Under a memory or thread limit the ray kernel may not start at all.
            hl::logError(
                "Cannot render: the ray kernel's device could not be made (memory or thread "
                "limits).");
            deviceRefused = true;
            hl::korvel::noteThreadsRefused();
            return false;
        }
        kernelSetErrorFunction(device, printKernelError, nullptr);
        spacePartition.create(device);
    }

    if (!interactive && hl::os::useHighPriority()) {
        hl::logInfo("Preparing to render scene [%llu].", (unsigned long long)sceneHash);
    }
    if (!renderScene) hl::logError("Cannot render, internal scene is null.");
    worldNode = renderScene.world(true);
    settingsNode = renderScene.settings(true);
    if (!worldNode) hl::logError("Cannot render, world node is null.");
    if (!settingsNode) hl::logError("Cannot render, settings node is null.");

    defaultMaterialNode = renderScene.defaultMaterial();
    overrideMaterialNode = renderScene.overrideMaterial();
    if (overrideMaterialNode && !interactive) {
        hl::logInfo("Using override material '%s'.", overrideMaterialNode.name().buf());
    }
    renderScene.applyOcioConfig();

    UpdateFlags flags;
    const bool ok = applyUpdates(flags, true);
    if (!ok) hl::logError("Errors occurred during scene update.");
    return ok;
}

}  // namespace hl::korvel
