#include "korvel_sdk/color_config.h"
#include "korvel_sdk/image.h"

namespace hl::korvel_sdk {

bool ColorConfig::transform(Image image, String from, String to) {
    // Only the 8-bit pixels are converted, so an image without float pixels still qualifies.
    if (!image.rgba8() || image.width() == 0 || image.height() == 0) return false;
    return impl::transformRgba8(reinterpret_cast<unsigned char*>(image.rgba8()), int(image.width()),
                                int(image.height()), from, to);
}

bool ColorConfig::colorSpaceToLinear(Image image, String colorSpace) {
    return transform(image, colorSpace, "linear");
}

bool ColorConfig::linearToColorSpace(Image image, String colorSpace) {
    return transform(image, "linear", colorSpace);
}

}  // namespace hl::korvel_sdk
