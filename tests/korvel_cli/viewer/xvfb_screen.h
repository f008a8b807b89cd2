/*
 * Decodes an XWD dump with a big-endian header into packed pixels that a test can sample, compare
 * or write out. readScreen fills a Screen, whose pixels channelDistance can compare, and packed
 * turns an ImGui colour into the same layout so that the two can be set side by side.
 */
#pragma once

// The screen that Xvfb keeps in its -fbdir file, read for pixel checks and kept as a PNG.
#include <OpenImageIO/imageio.h>
#include <imgui.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The screen of the XWD file that Xvfb keeps: 32-bit pixels 0x00RRGGBB.
struct Screen {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    // Outside the image this gives 0, which can't be told from a black pixel.
    uint32_t at(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height ? pixels[size_t(y) * width + x] : 0;
    }
};

inline uint32_t be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline bool readScreen(const std::string& path, Screen& s) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), {});
    if (d.size() < 100) return false;
    const uint32_t headerSize = be32(&d[0]), width = be32(&d[16]), height = be32(&d[20]),
                   byteOrder = be32(&d[28]), bpp = be32(&d[44]), stride = be32(&d[48]),
                   colors = be32(&d[76]);
    // The pixels follow the header and a colour table of 12 bytes an entry: a 160-byte header with
    // 256 colours puts them at 160 + 3072 = 3232.
    const size_t start = headerSize + size_t(colors) * 12;
    // A short or non-32-bit file is refused before s is changed.
    if (bpp != 32 || d.size() < start + size_t(stride) * height) return false;
    s.width = int(width);
    s.height = int(height);
    s.pixels.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = &d[start + size_t(y) * stride + x * 4];
            // Both byte orders give one value: 33 22 11 00 with byteOrder 0, or 00 11 22 33
            // otherwise, becomes 0x112233.
            s.pixels[size_t(y) * width + x] =
                (byteOrder == 0 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16
                                : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16) &
                0xFFFFFFu;
        }
    return true;
}

inline bool writePng(const Screen& s, const std::string& path) {
    std::vector<unsigned char> rgb(size_t(s.width) * s.height * 3);
    for (size_t i = 0; i < s.pixels.size(); ++i) {
        rgb[i * 3] = (s.pixels[i] >> 16) & 0xFF;
        rgb[i * 3 + 1] = (s.pixels[i] >> 8) & 0xFF;
        rgb[i * 3 + 2] = s.pixels[i] & 0xFF;
    }
    auto out = OIIO::ImageOutput::create(path);
    if (!out) return false;
    const OIIO::ImageSpec spec(s.width, s.height, 3, OIIO::TypeDesc::UINT8);
    return out->open(path, spec) && out->write_image(OIIO::TypeDesc::UINT8, rgb.data()) &&
           out->close();
}

// The largest difference in one channel, not a sum: 0x102030 against 0x112530 gives 5.
inline int channelDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        worst = d > worst ? d : worst;
    }
    return worst;
}

inline uint32_t packed(const ImVec4& c) {
    // Adding 0.5 rounds to nearest, so 0.5 gives 128. Components must lie in 0 to 1, as the mask
    // wraps larger ones.
    auto byte = [](float v) { return uint32_t(v * 255.0f + 0.5f) & 0xFF; };
    return byte(c.x) << 16 | byte(c.y) << 8 | byte(c.z);
}

}  // namespace
