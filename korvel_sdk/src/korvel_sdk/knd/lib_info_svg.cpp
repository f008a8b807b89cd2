/*
 * Draws the library's stored icon text into a new SVG object, or returns null if none was created.
 */
#include "korvel_sdk/svg.h"
#include "lib_info.h"

namespace hl::korvel_sdk::impl {

interfaces::ISvg* LibInfo::renderSvg(int width, int height, unsigned int bg, bool bgr) const {
    interfaces::ISvg* image = impl_createSvg();
    if (image) image->render(width, height, m_svgIcon, bg, bgr);
    return image;
}

}  // namespace hl::korvel_sdk::impl
