#pragma once

// Test controls of the stand-in host's renderers: not part of the host's API.

#include <string>
#include <vector>

#include "rara/MDagPath.h"
#include "rara/MPxRenderer.h"

namespace rara_host {

RARA_API bool hasRenderer(const MString& name);
/// A new renderer from the creator registered under the name, or null. The caller owns it.
RARA_API MPxRenderer* createRenderer(const MString& name);

/// One `MPxRenderer::progress` call, in order.
struct ProgressReport {
    std::string description;
    float value = 0;
};
RARA_API std::vector<ProgressReport> progressReports();

/// The pixels of the last accepted `MPxRenderer::refresh`, bottom row first, and how many
/// refreshes were accepted.
struct RefreshedImage {
    unsigned int width = 0, height = 0;
    unsigned int left = 0, right = 0, bottom = 0, top = 0;
    std::vector<float> pixels;  ///< four floats per pixel of the refreshed block
    int count = 0;
};
RARA_API RefreshedImage lastRefresh();

/// What a material preview shows: shapes are given by their paths, each placed by the
/// transform directly above it.
struct MaterialPreview {
    MPxRenderer::JobParams job;
    unsigned int width = 32, height = 32;
    MDagPath camera;
    std::vector<MDagPath> meshes;
    std::vector<MDagPath> lights;
    MObject shader;                ///< the shading node being previewed
    std::string environmentImage;  ///< "" for none
};

/// One renderer operation the driver called and its answer (isRunningAsync and
/// isSafeToUnload as kSuccess or kFailure).
struct PreviewCall {
    std::string operation;
    MStatus status;
};

/// Starts a material preview as the host does, going on after failed operations: startAsync,
/// beginSceneUpdate, translateShader; per mesh translateMesh, translateTransform (its
/// transform, the shape), setShader (the transform, the shader); translateCamera and its
/// translateTransform; setResolution; per light translateLightSource and its
/// translateTransform; translateEnvironment, setProperty "imageFile"; endSceneUpdate;
/// isRunningAsync. Main thread only.
RARA_API std::vector<PreviewCall> startMaterialPreview(MPxRenderer& renderer,
                                                       const MaterialPreview& preview);
/// Ends it: stopAsync, destroyScene, isSafeToUnload. The host deletes the renderer afterwards.
RARA_API std::vector<PreviewCall> endMaterialPreview(MPxRenderer& renderer);

}  // namespace rara_host
