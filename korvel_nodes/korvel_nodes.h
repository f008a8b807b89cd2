#pragma once

// Entry points of the built-in node library. They are exported under their plain names and found
// by name in the module that holds the SDK: the node definitions name the enumeration providers,
// and the scene looks for the link marker when it is created.
#include "hl/export.h"
#include "hl/string_vector.h"

/// Always true; the scene only checks that it is there.
HL_C_API bool korvelCoreNodesLinked();

/// Colour-space enumerations. Each appends to `values` (keeping what it holds) and does nothing
/// when `values` is null. The names are those of ColorConfig::colorSpaces(), in its order.
HL_C_API void ocioDisplay_colorSpace_enumValues(hl::StringVector* values);
/// "None", then the colour spaces.
HL_C_API void optional_colorSpace_enumValues(hl::StringVector* values);
/// "Auto", then the colour spaces.
HL_C_API void renderPass_colorSpace_enumValues(hl::StringVector* values);
/// The colour spaces.
HL_C_API void settings_colorSpace_enumValues(hl::StringVector* values);
/// "Auto", then the colour spaces.
HL_C_API void fileTexture_colorSpace_enumValues(hl::StringVector* values);

/// The cities a location can be chosen from; replaces what `values` held.
HL_C_API void city_enumValues(hl::StringVector* values);
