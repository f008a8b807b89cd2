// The camera step of the scene update: which camera renders, whether it can, and which of the
// two lens models draws its rays.
#include <cmath>

#include "hl/log.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel {

// Finds the render scene's camera node and its path, checks them, and hands the path to the lens
// model that fits. updateCamera stores cameraNode and cameraPath, which selectCamera reads, so
// both must be fresh before it runs. selectCamera has a short route for a camera that merely moved
// and a full one that validates the camera's inputs before it switches activeCamera. A failed
// check logs an error and returns false.
bool Scene::updateCamera(const UpdateFlags& flags) {
    cameraNode = renderScene.camera();
    if (!cameraNode) {
        hl::logError("No active camera found in the scene.");
        return false;
    }
    cameraPath = renderScene.cameraPath();
    if (!cameraPath) {
        hl::logError("No parent xform found for the current camera '%s'.", cameraNode.name().buf());
        return false;
    }
    return selectCamera(flags);
}

bool Scene::selectCamera(const UpdateFlags& flags) {
    const korvel_sdk::Node leaf = cameraPath.leaf();
    // Node and path come from two separate calls, so their agreement is tested before either is
    // used further.
    if (leaf != cameraNode) {
        hl::logError("Camera path refers to the wrong camera (expected '%s', found '%s')",
                     leaf.name().buf(), cameraNode.name().buf());
        return false;
    }
    const bool legacySolver = !vantorSolver;
    // A camera that only moved keeps its lens, sensor and resolution, so the checks below are
    // skipped. This route relies on an earlier full pass having set activeCamera.
    if (onlySet(flags, &UpdateFlags::cameraXform)) {
        activeCamera->update(cameraPath, interactive, legacySolver);
        return true;
    }

    const hl::String name = cameraNode.name();
    const korvel_sdk::Node lens = cameraNode.input("lens").asNode(false);
    if (!lens) {
        hl::logError("Cannot render with camera '%s' as it has no lens.", name.buf());
        return false;
    }
    const korvel_sdk::Node sensorNode = cameraNode.input("sensor").asNode(false);
    if (!sensorNode) {
        hl::logError("Cannot render with camera '%s' as it has no sensor.", name.buf());
        return false;
    }
    const korvel_sdk::Vec2 resolution = cameraNode.input("resolution").asVec2(true);
    // Rounding comes before the limit test: 31.5 becomes 32 and passes, 31.4 becomes 31 and is
    // refused.
    const long long width = std::llround(resolution.x);
    const long long height = std::llround(resolution.y);
    if (width < 32 || height < 32) {
        hl::logError("Cannot render camera '%s' as has resolution %lld x %lld (minimum: 32 x 32).",
                     name.buf(), width, height);
        return false;
    }
    const korvel_sdk::Vec2 size = sensorNode.input("size").asVec2(true);
    if (size.x < 0.001 || size.y < 0.001) {
        hl::logError("Cannot render sensor '%s' as it has size %f x %f (minimum: 0.001 x 0.001).",
                     sensorNode.name().buf(), size.x, size.y);
        return false;
    }
    // A lens of no focal length images nothing: every ray would leave from one point.
    // Only the orthographic camera of the CPU solver ignores the focal length.
    const bool parallel =
        cameraNode.input("projection").asString().toLower(true) == hl::String("parallel");
    if (!(parallel && vantorSolver)) {
        const double focalLength =
            lens.input("steps").input(uint64_t(0)).input("focalLen").asReal();
        // The negated comparison refuses NaN along with zero and negative values; isfinite then
        // catches infinity.
        if (!(focalLength > 0) || !std::isfinite(focalLength)) {
            hl::logError("Cannot render with camera '%s' as its lens has focal length %g mm.",
                         name.buf(), focalLength);
            return false;
        }
    }

    // Reached only once the checks have passed, so a refused camera leaves the previous
    // activeCamera in place.
    activeCamera = lens.isTypeOf(hl::String("thickLens")) ? static_cast<Camera*>(&thickLensCamera)
                                                          : &thinLensCamera;
    activeCamera->update(cameraPath, interactive, legacySolver);
    return true;
}

}  // namespace hl::korvel
