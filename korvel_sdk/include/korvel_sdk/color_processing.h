#pragma once

#include <OpenImageIO/color.h>

#include <memory>

#include "hl/export.h"
#include "hl/string.h"

// OpenImageIO-level colour services for the node library and the render core.
namespace hl::korvel_sdk::impl {

/// A processor from one space to another under the given configuration: the shared built-in
/// ones for sRGB <-> linear and Rec709 <-> linear, else the configuration's. Null when the pair
/// cannot be converted.
HL_API OIIO::ColorProcessorHandle createColorProcessor(const OIIO::ColorConfig& config,
                                                       String from, String to,
                                                       String contextKey, String contextValue);

/// The configuration in use. The snapshot stays valid while held, also across a reload.
HL_API std::shared_ptr<const OIIO::ColorConfig> sharedColorConfig();

/// Loads a configuration (empty: the built-in one) and its colour-space list, then publishes
/// both together. A failure logs "OIIO failed to reset OCIO: %s".
HL_API void resetOcioConfig(String config);

}  // namespace hl::korvel_sdk::impl
