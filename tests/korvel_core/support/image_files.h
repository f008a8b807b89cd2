#pragma once

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

namespace korvel_test {

/// Value of channel c of texel (x, y).
using TexelValue = std::function<float(uint32_t x, uint32_t y, uint32_t c)>;

/// A folder of the test run's own, made once per process, without a trailing separator.
inline const std::string& imageFolder() {
    static const std::string dir = [] {
        std::string base = testing::TempDir();
        while (!base.empty() && base.back() == '/') base.pop_back();
        std::string tmpl = base + "/imagesXXXXXX";
        return std::string(mkdtemp(tmpl.data()));
    }();
    return dir;
}

/// Writes `name` in the image folder with `channels` float channels; its path, or empty text
/// when writing failed.
inline std::string writeFloatImage(const std::string& name, int w, int h, int channels,
                                   const TexelValue& texel) {
    const std::string path = imageFolder() + "/" + name;
    auto out = OIIO::ImageOutput::create(path);
    if (!out) return std::string();
    OIIO::ImageSpec spec(w, h, channels, OIIO::TypeDesc::FLOAT);
    if (!out->open(path, spec)) return std::string();
    std::vector<float> pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) pixels.push_back(texel(x, y, c));
    out->write_image(OIIO::TypeDesc::FLOAT, pixels.data());
    out->close();
    return path;
}

}  // namespace korvel_test
