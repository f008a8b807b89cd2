#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/math.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel_sdk {

class Image;

/// The colour-management service: colour-space names, the choice of the OpenColorIO
/// configuration and colour conversions. All members are static. Safe to call from any thread,
/// also while another thread loads a configuration: each call works on one consistent snapshot
/// of the configuration and its colour-space list.
///
/// The built-in configuration ("ocio://studio-config-latest", OpenColorIO 2.1 has none) is the
/// file "korvel_data/ocio/config.ocio" in the folder of the SDK library; the build copies it
/// there. Its spaces: linear, sRGB, Rec709, ACEScg, ACES2065-1 and Raw.
class HL_API ColorConfig {
public:
    ColorConfig() = default;
    ColorConfig(const ColorConfig&) = default;
    ColorConfig& operator=(const ColorConfig&) { return *this; }

    /// "linear", "sRGB", "Rec709", then the configuration's spaces not already listed (case
    /// ignored) except "default", "rgb" and "RGB".
    static StringVector colorSpaces();
    /// The listed name equal to name (trimmed, case ignored), or empty.
    static String findColorSpace(String name);
    /// A colour-space name found in a text such as a file name; else, with fallbackToExtension,
    /// "sRGB" for png, jpg, tga and bmp files and "linear" for others; else empty.
    static String parseColorSpace(String text, bool fallbackToExtension);
    /// Chooses the configuration: an "ocio://" name, a file, an environment variable named by
    /// spec ("$NAME" or "%NAME%"), the file named in "ocio.txt" of the user folder, the OCIO
    /// variable, else the built-in one. Returns the message that says which is in use.
    static String loadOcioConfig(String spec);
    /// r, g and b converted between the spaces; alpha unchanged. A pair that cannot be converted
    /// returns the colour unchanged.
    static math::Rgbad transform(math::Rgbad color, String from, String to);
    /// The colour space of the view of that display in the configuration in use; empty when
    /// there is no configuration or the pair is unknown. OpenColorIO's "<USE_DISPLAY_NAME>"
    /// comes back as it is.
    static String displayViewColorSpace(String display, String view);
    /// The configuration's default display, and the default view of that display; empty when
    /// there is no configuration or it names none.
    static String defaultDisplay();
    static String defaultView();
    static math::Rgbad colorSpaceToLinear(math::Rgbad color, String colorSpace);
    static math::Rgbad linearToColorSpace(math::Rgbad color, String colorSpace);
    /// The image's 8-bit pixels converted in place (alpha kept); false for an image without
    /// pixels or a pair that cannot be converted.
    static bool transform(Image image, String from, String to);
    static bool colorSpaceToLinear(Image image, String colorSpace);
    static bool linearToColorSpace(Image image, String colorSpace);
};

namespace impl {

/// Converts width x height RGBA 8-bit pixels (rows packed) in place; alpha is kept. Empty names
/// mean "sRGB"; equal names (exact) leave the pixels. False for no pixels, or with a logged
/// error when the pair cannot be converted or the conversion fails.
HL_API bool transformRgba8(unsigned char* pixels, int width, int height, String from, String to);

// Render-core buffers converted from "linear" into colorSpace (empty: "sRGB"). False, without a
// message, when a size does not fit; logged errors as for transformRgba8.

/// src into dst (created at src's size when it has no pixels); every alpha byte of dst becomes
/// 255, also when the conversion fails. Sizes must be equal and non-zero.
HL_API bool linearRgbToRgba8(const korvel::Vector2d<korvel::float3>& src,
                             korvel::Vector2d<korvel::Rgba8>& dst, String colorSpace);
/// In place; alpha unchanged.
HL_API bool linearRgbaToColorSpace(korvel::Vector2d<korvel::float4>& image, String colorSpace);
/// src into dst; sizes must be equal and non-zero.
HL_API bool linearRgbToColorSpace(const korvel::Vector2d<korvel::float3>& src,
                                  korvel::Vector2d<korvel::float3>& dst, String colorSpace);

/// Where the built-in configuration file is expected.
HL_API String builtinOcioConfigPath();

}  // namespace impl

}  // namespace hl::korvel_sdk
