#pragma once

// Image files for the image-texture suites, written by the image library itself.
#include <OpenImageIO/imageio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel_test {

/// Writes w x h pixels of ch channels (rows packed, floats) in the format the extension names,
/// stored as `type`; `extra` may add attributes. False when the library refuses.
inline bool writeTestImage(const std::string& path, int w, int h, int ch,
                           const std::vector<float>& pixels,
                           OIIO::TypeDesc type = OIIO::TypeDesc::FLOAT,
                           const std::function<void(OIIO::ImageSpec&)>& extra = nullptr) {
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
    if (!out) {
        (void)OIIO::geterror();
        return false;
    }
    OIIO::ImageSpec spec(w, h, ch, type);
    if (extra) extra(spec);
    if (!out->open(path, spec)) return false;
    const bool ok = out->write_image(OIIO::TypeDesc::FLOAT, pixels.data());
    return out->close() && ok;
}

}  // namespace korvel_test
