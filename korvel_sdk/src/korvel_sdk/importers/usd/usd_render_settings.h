#pragma once

#include "hl/export.h"

namespace hl::korvel_sdk::importers {

struct UsdImportContext;

/// Reads the stage's render settings into the context: the settings, the material binding
/// purposes in lookup order, the render products and the cameras of the first product.
HL_API void readUsdRenderSettings(UsdImportContext& context);

}  // namespace hl::korvel_sdk::importers
