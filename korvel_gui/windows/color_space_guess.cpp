/*
 * Decides a node's colour space in falling order of trust: the explicit input, the file name, then
 * the file extension.
 */
#include "korvel_gui/windows/color_space_guess.h"

#include "hl/path.h"
#include "korvel_sdk/color_config.h"
#include "korvel_sdk/input.h"

namespace hl::gui::util {

hl::String guessColorSpace(const hl::korvel_sdk::Node& node) {
    using hl::korvel_sdk::ColorConfig;
    if (node.isNull() || !node.isTypeOf(hl::String("fileTexture"))) return hl::String("linear");
    const hl::String path = node.asPath();
    hl::String cs = node.input("colorSpace").asString();
    if (cs.compareNoCase(hl::String("auto")) == 0)
        cs = ColorConfig::parseColorSpace(hl::Path::file(path, false, true), false);
    // A name the configuration doesn't know is dropped so that the extension decides: such a name
    // on a png file ends as "sRGB", on an exr file as "linear".
    if (!cs.isEmpty() && ColorConfig::findColorSpace(cs).isEmpty()) cs = hl::String();
    if (!cs.isEmpty()) return cs;
    const hl::String ext = hl::Path::ext(path, false).toLower(true);
    for (const char* srgb : {"png", "jpg", "tga", "bmp"}) {
        if (ext == hl::String(srgb)) return hl::String("sRGB");
    }
    return hl::String("linear");
}

}  // namespace hl::gui::util
