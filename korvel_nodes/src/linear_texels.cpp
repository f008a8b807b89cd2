// A file texture's texels in linear space, converted once when the image is loaded so that no
// transfer function runs per lookup. Each texel gets exactly the conversion a single looked-up
// pixel got; 8-bit files take it from a table of their levels.
#include <cstring>

#include "korvel/core/runtime/half_float.h"
#include "korvel_nodes.h"

namespace hl::korvel_nodes {

using hl::korvel::TextureImage;
using hl::korvel::TextureImageFormat;
using hl::korvel_sdk::impl::ColorProcessorHandle;

namespace {

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The 8-bit levels of an unconverted channel: the first value seen for a level is its key.
class AlphaLevels {
public:
    /// The level of v, false when v is not its level's key.
    bool levelOf(float v, uint8_t& level) {
        const float scaled = v * 255.0f + 0.5f;
        if (!(scaled >= 0.0f && scaled < 256.0f)) return false;
        const int i = int(scaled);
        if (!m_known[i]) {
            m_known[i] = true;
            m_keys[i] = v;
        }
        level = uint8_t(i);
        return sameBits(m_keys[i], v);
    }
    float key(int i) const { return m_keys[i]; }

private:
    bool m_known[256] = {};
    float m_keys[256] = {};
};

// Texel i of the image as (r, g, b, a).
void readTexel(const TextureImage& image, uint64_t i, float px[4]) {
    const float* f = image.floats();
    switch (image.format) {
        case TextureImageFormat::Gray32f:
            px[0] = px[1] = px[2] = f[i];
            px[3] = 1;
            return;
        case TextureImageFormat::Rgb32f:
            std::memcpy(px, f + i * 3, 3 * sizeof(float));
            px[3] = 1;
            return;
        default:
            std::memcpy(px, f + i * 4, 4 * sizeof(float));
            return;
    }
}

}  // namespace

// The converted levels of an 8-bit image, one per value the decoder produced for a level: the
// first value seen for a level is its key, and a texel whose value is not its level's key is
// converted on its own.
class LinearTexels::LevelTable {
public:
    explicit LevelTable(const ColorProcessorHandle& toLinear) : m_toLinear(toLinear) {
        m_separable = channelsApart();
    }

    /// Converted (r, g, b) and, when asked for, the levels they are of; true when the table
    /// answers for this texel.
    bool convert(const float in[3], float out[3], uint8_t* levels = nullptr) {
        const bool grey = sameBits(in[0], in[1]) && sameBits(in[1], in[2]);
        if (!grey && !m_separable) return false;
        for (int c = 0; c < 3; ++c) {
            const Level* level = levelOf(in[c]);
            if (!level) return false;
            out[c] = level->rgb[c];
            if (levels) levels[c] = uint8_t(level - m_levels);
        }
        return true;
    }
    /// Channel c of level i converted; 0 for a level no texel was converted through.
    float value(int i, int c) const { return m_levels[i].rgb[c]; }

private:
    struct Level {
        bool known = false;
        float key = 0;
        float rgb[3] = {0, 0, 0};
    };

    const Level* levelOf(float v) {
        const float scaled = v * 255.0f + 0.5f;
        if (!(scaled >= 0.0f && scaled < 256.0f)) return nullptr;
        Level& level = m_levels[int(scaled)];
        if (!level.known) {
            level.known = true;
            level.key = v;
            float grey[3] = {v, v, v};
            convertPixel(m_toLinear, grey);
            std::memcpy(level.rgb, grey, sizeof grey);
        }
        return sameBits(level.key, v) ? &level : nullptr;
    }

    // Whether each output channel depends on its own input channel only, checked on mixed
    // levels against the grey ones (a matrix between spaces mixes them).
    bool channelsApart() const {
        for (int k = 0; k < 32; ++k) {
            const float in[3] = {float((k * 37 + 5) % 256) / 255.0f,
                                 float((k * 101 + 60) % 256) / 255.0f,
                                 float((k * 173 + 140) % 256) / 255.0f};
            float mixed[3] = {in[0], in[1], in[2]};
            convertPixel(m_toLinear, mixed);
            for (int c = 0; c < 3; ++c) {
                float grey[3] = {in[c], in[c], in[c]};
                convertPixel(m_toLinear, grey);
                if (!sameBits(grey[c], mixed[c])) return false;
            }
        }
        return true;
    }

    ColorProcessorHandle m_toLinear;
    bool m_separable = false;
    Level m_levels[256];
};

bool LinearTexels::build(const TextureImage& image, bool eightBit,
                         const ColorProcessorHandle& toLinear) {
    release();
    const bool known = image.format == TextureImageFormat::Gray32f ||
                       image.format == TextureImageFormat::Rgb32f ||
                       image.format == TextureImageFormat::Rgba32f;
    const uint64_t count = uint64_t(image.width) * image.height;
    if (!toLinear || !known || count == 0 || !image.pixels.data) return false;
    // Levels first; a texel the table does not answer for stores the image as halves instead,
    // with the levels converted so far.
    LevelTable table(toLinear);
    if (eightBit && buildLevels(image, table)) return true;
    release();
    if (!allocate(image, eightBit ? sizeof(uint16_t) * 4 : sizeof(float) * 4)) return false;
    half = eightBit;

    auto* halves = reinterpret_cast<uint16_t*>(texels.data);
    auto* floats = reinterpret_cast<float*>(texels.data);
    for (uint32_t y = 0; y < height; ++y) {
        const uint64_t row = rowOffset(y);
        for (uint32_t x = 0; x < width; ++x) {
            float px[4];
            readTexel(image, uint64_t(y) * width + x, px);
            float rgb[3];
            if (!half || !table.convert(px, rgb)) {
                std::memcpy(rgb, px, sizeof rgb);
                convertPixel(toLinear, rgb);
            }
            const float out[4] = {rgb[0], rgb[1], rgb[2], px[3]};
            const uint64_t i = row + columnOffset(x);
            for (int c = 0; c < 4; ++c) {
                if (half) {
                    halves[i * 4 + c] = hl::korvel::floatToHalf(out[c]);
                } else {
                    floats[i * 4 + c] = out[c];
                }
            }
        }
    }
    return true;
}

bool LinearTexels::allocate(const TextureImage& image, uint64_t texelBytes) {
    tileColumns = (image.width + kTile - 1) / kTile;
    const uint64_t tileRows = (image.height + kTile - 1) / kTile;
    const uint64_t bytes = uint64_t(tileColumns) * tileRows * kTile * kTile * texelBytes;
    if (!texels.create(bytes)) {
        release();
        return false;
    }
    std::memset(texels.data, 0, bytes);  // the padding of edge tiles
    width = image.width;
    height = image.height;
    return true;
}

bool LinearTexels::buildLevels(const TextureImage& image, LevelTable& table) {
    if (!values.create(4 * 256) || !allocate(image, 4)) return false;
    AlphaLevels alpha;
    for (uint32_t y = 0; y < height; ++y) {
        const uint64_t row = rowOffset(y);
        for (uint32_t x = 0; x < width; ++x) {
            float px[4], rgb[3];
            readTexel(image, uint64_t(y) * width + x, px);
            uint8_t* level = texels.data + (row + columnOffset(x)) * 4;
            if (!table.convert(px, rgb, level) || !alpha.levelOf(px[3], level[3])) return false;
        }
    }
    using hl::korvel::floatToHalf;
    using hl::korvel::halfToFloat;
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            values.data[c * 256 + i] = halfToFloat(floatToHalf(table.value(i, c)));
        }
        values.data[3 * 256 + i] = halfToFloat(floatToHalf(alpha.key(i)));
    }
    half = levels = true;
    return true;
}

void LinearTexels::release() {
    texels.release();
    values.release();
    width = height = tileColumns = 0;
    half = levels = false;
}

}  // namespace hl::korvel_nodes
