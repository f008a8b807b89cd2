#pragma once

#include "hl/export.h"
#include "korvel_sdk/node.h"

namespace hl::korvel_sdk::importers {

struct UsdImportContext;
struct PrimRead;

/// A camera prim as a camera with its lens and sensor, below "_local" and "_orient" xforms that
/// turn the USD camera's -Z view into the engine's; returns the "_orient" node, or empty for an
/// invalid prim. A camera the prim's text defines is taken as it is.
HL_API Node readUsdCamera(UsdImportContext& context, const PrimRead& in, bool& existed);

}  // namespace hl::korvel_sdk::importers
