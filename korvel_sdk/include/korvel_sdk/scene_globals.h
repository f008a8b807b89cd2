#pragma once

#include "hl/export.h"
#include "hl/math.h"
#include "hl/string.h"
#include "hl/string_vector.h"

namespace hl::korvel_sdk {

// Program-wide constants of the scene model, built before any scene and read-only afterwards.

/// Markers that undo and redo put into node names: "$undo_add$", "$redo_add$", "$undo_remove$",
/// "$redo_remove$".
HL_API const hl::String& undoAddMarker();
HL_API const hl::String& redoAddMarker();
HL_API const hl::String& undoRemoveMarker();
HL_API const hl::String& redoRemoveMarker();

/// ".ksa", ".ksx", ".ksz".
HL_API const hl::StringVector& nativeSceneFileTypes();
/// ".usd", ".usda", ".usdc", ".usdz", ".abc".
HL_API const hl::StringVector& usdFileTypes();
/// ".3ds", ".blend", ".dae", ".fbx", ".obj", ".stl".
HL_API const hl::StringVector& interchangeFileTypes();
/// The three lists in that order, as a new list.
HL_API hl::StringVector supportedFileTypes();

/// Whether the path's extension (with its dot) is in the list, letter case ignored.
HL_API bool isNativeSceneFile(const hl::String& path);
HL_API bool isUsdFile(const hl::String& path);
HL_API bool isInterchangeFile(const hl::String& path);

/// The bounding box every evaluation context starts with: both corners at the origin.
HL_API const hl::math::AabbT<float>& zeroBoundingBox();

}  // namespace hl::korvel_sdk
