#pragma once

#include <cstdint>

#include "hl/path.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/scene.h"
#include "korvelcmd/korvel_command_flags.h"
#include "rara/MStatus.h"

namespace hl::korvel_rara {

/// What renderToFile answers.
enum RenderResult : int { kRendered = 0, kRenderFailed = 1, kRenderCancelled = 2 };

/// One image file to render: the camera and where the image goes (extension with its dot).
struct RenderOutput {
    hl::String camera;
    hl::String folder, stem, ext;
    uint32_t width = 0, height = 0;
};

/// "-render": every camera of the list to image files, the animation range when animated.
MStatus renderFiles(const KorvelCommandFlags& flags);
/// The renderable cameras in batch, or in a sequence of all renderable cameras; else (or
/// when none is renderable) the flag's camera alone, which may be empty.
hl::StringVector renderCameras(const KorvelCommandFlags& flags);
/// Renders one image with the shared engine, blocking until it is written.
RenderResult renderToFile(const hl::String& camera, const hl::Path& output);
/// Points the freshly exported scene at the camera, output and size; false (result failed)
/// when the camera is not in the scene.
bool prepareRenderScene(hl::korvel_sdk::Scene scene, const RenderOutput& output,
                        RenderResult& result);
/// The engine camera of a Rara camera or transform name; null when there is none.
hl::korvel_sdk::Node findCameraNode(hl::korvel_sdk::Scene scene, const hl::String& name);

}  // namespace hl::korvel_rara
