#pragma once

#include "hl/string.h"
#include "hl/vector.h"
#include "korvelutilcmd/korvel_util_command.h"
#include "rara/MStatus.h"

namespace hl::korvel_rara {

/// What korvelUtil's export flags ask for.
struct ExportOptions {
    bool sequence = false;
    hl::String renderCamera;  ///< "-rc": "all", a camera name, or empty for the render camera
    hl::String fileType = "ksx";
};

/// The cameras "-rc" names: the renderable ones for "all", else the first whose shape or
/// transform matches ignoring case, else the render camera.
hl::ds::Vector<CameraTarget> exportTargets(const hl::String& renderCamera);
/// The open scene's short name without ".ma"; "untitled" for a scene never saved.
hl::String exportSceneName();
/// Writes one scene file per camera (and per frame for an animated sequence).
MStatus exportScene(const ExportOptions& options);

}  // namespace hl::korvel_rara
