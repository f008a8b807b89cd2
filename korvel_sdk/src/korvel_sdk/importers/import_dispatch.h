#pragma once

#include "hl/export.h"
#include "hl/string.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"
#include "korvel_sdk/scene_progress.h"

namespace hl::korvel_sdk::impl {

/// Reads a file into the scene by its extension: native scene files through the scene reader,
/// USD files through the USD importer, anything else through Assimp. 0 on success; `rootOut`
/// receives the node that stands for the file.
HL_API int importByExtension(hl::String path, korvel_sdk::Scene scene, korvel_sdk::Node* rootOut,
                             SceneProgress* progress, bool merge);

/// The USD importer's entry: reads the stage below a root xform node named after the file, which
/// `rootOut` receives. 0 on success; 1 after logging why, with no node made.
HL_API int importUsd(hl::String path, korvel_sdk::Scene scene, korvel_sdk::Node* rootOut,
                     SceneProgress* progress, bool merge);

}  // namespace hl::korvel_sdk::impl
