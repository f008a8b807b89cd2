// The bitmap texture: pixels held by the node itself (8-bit or float, with or without alpha),
// looked up at the closest texel and composited over the border colour.
#include <algorithm>
#include <cmath>

#include "korvel_nodes.h"

using namespace hl::korvel_nodes;

namespace {

// The texel (r, g, b, a) at index k, k limited to the texels the buffer's bytes hold (its
// element type may differ from the one its input names).
Rgba readTexel(const BitmapTextureNodeInfo& r, uint64_t k) {
    const uint64_t channels = uint64_t(r.channelCount);
    const uint64_t texelBytes = channels * (r.isFloat ? 4 : 1);
    // Whole texels only: 10 bytes of 8-bit RGB give 3 texels and the odd byte is ignored. The
    // divisor is never zero here, because eval calls this only with hasPixels set, and prep sets
    // that together with 3 or 4 channels.
    const uint64_t texels = r.pixels.count * r.pixels.typeSize() / texelBytes;
    if (!texels || !r.pixels.ptr) return Rgba{0, 0, 0, 1};
    // The resolution inputs are independent of the buffer's size, so an index past its end reads
    // the last texel instead of foreign memory.
    k = std::min(k, texels - 1);
    // Three-channel texels keep this alpha of 1, which makes eval skip the blend with the border.
    double c[4] = {0, 0, 0, 1};
    if (r.isFloat) {
        const float* f = static_cast<const float*>(r.pixels.ptr) + k * channels;
        for (uint64_t i = 0; i < channels; ++i) c[i] = f[i];
    } else {
        const uint8_t* b = static_cast<const uint8_t*>(r.pixels.ptr) + k * channels;
        for (uint64_t i = 0; i < channels; ++i) c[i] = b[i] / 255.0;
    }
    return Rgba{c[0], c[1], c[2], c[3]};
}

// Last step of both paths through eval, given the border colour outside the image and the
// composited texel inside. False means the requested output is none of these four.
bool writeCommon(const BitmapTextureNodeInfo& r, const EvalCtx* ctx, const Rgba& c, void* out) {
    constexpr double kThird = 1.0 / 3;
    if (r.outAverage.is(ctx)) return writeResult(out, (c.r + c.g + c.b) / 3);
    if (r.outAverageInv.is(ctx)) {
        return writeResult(out, ((1 - c.g) + (1 - c.b) + (1 - c.r)) * kThird);
    }
    if (r.outMin.is(ctx)) return writeResult(out, std::min(c.r, std::min(c.g, c.b)));
    if (r.outMax.is(ctx)) return writeResult(out, std::max(c.r, std::max(c.g, c.b)));
    return false;
}

}  // namespace

bool bitmapTextureInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<BitmapTextureNodeInfo>(node, userData);
}

bool bitmapTexturePrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<BitmapTextureNodeInfo>(node, userData)) return false;
    auto& r = *static_cast<BitmapTextureNodeInfo*>(userData);
    // Cleared first because the record outlives one prep: when no input holds pixels any more,
    // hasPixels stays false and eval answers with the border everywhere.
    r.pixels = hl::BufRef();
    r.hasPixels = r.is8Bit = r.isFloat = false;
    r.channelCount = 0;
    r.colorSpaceText = r.colorSpace.value;
    r.interpolationText = r.interpolation.value;
    r.borderColorConnected = r.borderColor.input->connected();
    // Float before 8-bit, RGBA before RGB.
    const struct {
        const NodeInfoInput<hl::BufRef>* entry;
        int32_t channels;
        bool isFloat;
    } order[] = {{&r.hdrRgba, 4, true}, {&r.hdrRgb, 3, true}, {&r.ldrRgba, 4, false},
                 {&r.ldrRgb, 3, false}};
    for (const auto& o : order) {
        // An empty buffer counts as absent, so the first filled entry wins even if later ones are
        // filled too.
        if (o.entry->value.count == 0) continue;
        r.pixels = o.entry->value;
        r.hasPixels = true;
        r.channelCount = o.channels;
        r.isFloat = o.isFloat;
        r.is8Bit = !o.isFloat;
        break;
    }
    return true;
}

bool bitmapTextureEval(EvalCtx* ctx, void* out) {
    const BitmapTextureNodeInfo* rec = nodeInfoOf<BitmapTextureNodeInfo>(ctx);
    if (!rec || !out) return false;
    const BitmapTextureNodeInfo& r = *rec;
    const uint64_t W = readInput(r.xRes, ctx), H = readInput(r.yRes, ctx);
    // Answered before UVs or pixels are looked at, so the resolution is available without an
    // image. The detour through float rounds sizes above 2^24.
    if (r.outRes.is(ctx)) return writeResult(out, Vec2{double(float(W)), double(float(H))});
    const Vec2 uv = readInput(r.uvCoord, ctx);
    const Rgba border = readInput(r.borderColor, ctx);
    // Both ends are inclusive, and a NaN coordinate fails the comparisons and so lands on the
    // border.
    const bool inside = r.hasPixels && uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1;

    if (!inside) {
        const Rgba& c = border;
        if (r.outColor.is(ctx)) return writeResult(out, c);
        if (r.outColorInv.is(ctx)) return writeResult(out, Rgba{1 - c.r, 1 - c.g, 1 - c.b, 1 - c.a});
        if (r.outVector.is(ctx)) return writeResult(out, Vec3{c.r, c.g, c.b});
        if (r.outVectorInv.is(ctx)) return writeResult(out, Vec3{1 - c.r, 1 - c.g, 1 - c.b});
        // An unconnected border colour counts as fully transparent for the alpha outputs, whatever
        // its own alpha; outColor above still passes that alpha on.
        const double alpha = r.borderColorConnected ? c.a : 0.0;
        if (r.outAlpha.is(ctx)) return writeResult(out, alpha);
        if (r.outAlphaInv.is(ctx)) return writeResult(out, 1 - alpha);
        return writeCommon(r, ctx, c, out);
    }

    // With W = 4, u = 0.6 gives 2.4 and column 2; u = 1 gives 4, which the limit brings back to
    // column 3. A zero width yields column 0 rather than wrapping around in W - 1.
    const uint64_t x = std::min(uint64_t(std::trunc(double(W) * uv.x)), W ? W - 1 : 0);
    const uint64_t y = std::min(uint64_t(std::trunc(double(H) * uv.y)), H ? H - 1 : 0);
    Rgba c = readTexel(r, y * W + x);
    // The vector outputs return the stored texel, so they must be written before the blend below
    // changes c.
    if (r.outVector.is(ctx)) return writeResult(out, Vec3{c.r, c.g, c.b});
    if (r.outVectorInv.is(ctx)) return writeResult(out, Vec3{1 - c.r, 1 - c.g, 1 - c.b});
    if (std::fabs(1 - c.a) >= 1e-12) {
        // Texel 0.8 with alpha 0.25 over border 0.4 gives 0.2 + 0.3 = 0.5. The alpha itself is
        // left as stored.
        c.r = c.a * c.r + (1 - c.a) * border.r;
        c.g = c.a * c.g + (1 - c.a) * border.g;
        c.b = c.a * c.b + (1 - c.a) * border.b;
    }
    if (r.outColor.is(ctx)) return writeResult(out, c);
    if (r.outColorInv.is(ctx)) return writeResult(out, Rgba{1 - c.r, 1 - c.g, 1 - c.b, 1 - c.a});
    // Without an alpha channel the mean of the colour stands in for it, so a grey RGB image can
    // serve as a mask.
    const double alpha = r.channelCount > 3 ? c.a : (c.r + c.g + c.b) / 3;
    if (r.outAlpha.is(ctx)) return writeResult(out, alpha);
    if (r.outAlphaInv.is(ctx)) return writeResult(out, 1 - alpha);
    return writeCommon(r, ctx, c, out);
}

bool bitmapTextureFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
