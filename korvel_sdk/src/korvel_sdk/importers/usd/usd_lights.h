#pragma once

// USD lights: disk, rect, distant and sphere lights as the engine's light nodes, and the dome
// light as the scene's environment.

#include "hl/export.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/usd/prim.h"
#include "korvel_sdk/value_types.h"

namespace hl::korvel_sdk::importers {

struct UsdImportContext;
struct PrimRead;

/// A light's colour, intensity and colour temperature; the defaults when the prim has no light
/// API. The intensity already carries the exposure's factor 2^exposure.
struct UsdLightAttributes {
    float intensity = 1.0f;
    float exposure = 0.0f;
    Rgba color{1, 1, 1, 1};
    bool enableColorTemperature = false;
    float colorTemperature = 6500.0f;
};
HL_API UsdLightAttributes readLightAttributes(const usd::Prim& prim);

/// The cone of a shaped light.
struct UsdShapingAttributes {
    bool hasShapingApi = false;
    float coneAngle = 90.0f;
    float coneSoftness = 0.0f;
};
HL_API UsdShapingAttributes readShapingAttributes(const usd::Prim& prim);

// The nodes every light of an import shares, made on first use.
HL_API Output lightsMultiplierOutput(UsdImportContext& context);
HL_API Output directionalLightsMultiplierOutput(UsdImportContext& context);
HL_API Node hiddenLightFlagsNode(UsdImportContext& context);
HL_API Node hiddenSphereLightFlagsNode(UsdImportContext& context);

// Each returns the light's main node; the walk links it under the container.
HL_API Node readUsdDiskLight(UsdImportContext& context, const PrimRead& in, bool& existed);
HL_API Node readUsdRectLight(UsdImportContext& context, const PrimRead& in, bool& existed);
HL_API Node readUsdDistantLight(UsdImportContext& context, const PrimRead& in, bool& existed);
HL_API Node readUsdSphereLight(UsdImportContext& context, const PrimRead& in, bool& existed);
/// An imageDome when the dome's texture resolves, else a colorDome; it becomes the scene's
/// environment unless the import merges.
HL_API Node readUsdDomeLight(UsdImportContext& context, const PrimRead& in, bool& existed);
/// The dome's orientation from the prim's world transform W: Rz·W, with Rx after W on a Y-up
/// stage, and Blender's own turn in front on a stage Blender wrote.
HL_API Mat3 domeOrientation(const Mat4& world, bool yUp, bool blenderGenerated);

}  // namespace hl::korvel_sdk::importers
