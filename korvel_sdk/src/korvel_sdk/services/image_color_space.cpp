/*
 * Picks sRGB for six display-format extensions, compared after lower-casing, and linear for any
 * other, such as exr.
 */
#include "korvel_sdk/image_color_space.h"

#include "hl/path.h"

namespace hl::korvel_sdk {

String defaultColorSpaceOfFile(String path) {
    const String ext = Path::ext(path, false).toLower(true);
    for (const char* display : {"png", "jpg", "jpeg", "tga", "targa", "bmp"}) {
        if (ext == display) return String("sRGB");
    }
    return String("linear");
}

}  // namespace hl::korvel_sdk
