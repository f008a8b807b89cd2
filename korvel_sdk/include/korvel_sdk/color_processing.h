#pragma once

#include <cstddef>
#include <memory>

#include "hl/export.h"
#include "hl/string.h"

// Colour processors for the node library and the render core.
namespace hl::korvel_sdk::impl {

/// Converts pixels of single-precision channels in place from one colour space to another.
/// Only the first three channels of a pixel are colour. The built-in conversions leave further
/// ones alone; one made by OpenColorIO may change a fourth (alpha) channel.
class HL_API ColorProcessor {
public:
    virtual ~ColorProcessor() = default;
    /// width x height pixels of `channels` floats at `data`; the strides are in bytes (channel
    /// to channel, pixel to pixel, row to row). Safe to call from several threads at once.
    virtual void apply(float* data, int width, int height, int channels, std::ptrdiff_t chanStride,
                       std::ptrdiff_t xStride, std::ptrdiff_t yStride) const = 0;
};

/// Shared by every caller that asks for the same conversion; null when there is none.
using ColorProcessorHandle = std::shared_ptr<const ColorProcessor>;

/// Converts width x height pixels (rows packed, `channels` values each: 8-bit when eightBit,
/// else float) in place through the processor, alpha kept; 8-bit values are scaled to [0, 1]
/// and back with rounding. Rows are converted on several threads.
HL_API void convertPixels(const ColorProcessor& processor, void* pixels, int width, int height,
                          int channels, bool eightBit);

/// One loaded OpenColorIO configuration with its colour-space list (opaque here).
class OcioConfig;

/// A processor from one space to another under the given configuration: the shared built-in
/// ones for sRGB <-> linear and Rec709 <-> linear, else the configuration's. Null when the pair
/// cannot be converted. contextKey and contextValue are comma-separated lists of the
/// configuration's context variables and their values (both empty: none).
HL_API ColorProcessorHandle createColorProcessor(const OcioConfig& config, String from, String to,
                                                 String contextKey, String contextValue);

/// The configuration in use. The snapshot stays valid while held, also across a reload.
HL_API std::shared_ptr<const OcioConfig> sharedColorConfig();

/// Loads a configuration (empty: the built-in one) and its colour-space list, then publishes
/// both together. A failure logs "OIIO failed to reset OCIO: %s".
HL_API void resetOcioConfig(String config);

}  // namespace hl::korvel_sdk::impl
