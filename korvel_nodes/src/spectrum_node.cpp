// spectrum: a list of (wavelength, value) points passed on as they are, and their colour in
// linear sRGB on the texture outputs.
#include <cstring>
#include <vector>

#include "korvel/core/color/spectrum.h"
#include "korvel_nodes.h"

using namespace hl::korvel_nodes;

namespace {

// CIE XYZ to linear sRGB (D65), in single precision like the integration before it; the
// spectrum's XYZ is halved first.
Rgba xyzToLinearSrgb(const hl::korvel::float3& xyz) {
    const float x = 0.5f * xyz.x, y = 0.5f * xyz.y, z = 0.5f * xyz.z;
    const float r = 3.0799563f * x - 1.5371385f * y - 0.54281527f * z;
    const float g = -0.9212588f * x + 1.8760108f * y + 0.045247365f * z;
    const float b = 0.052887414f * x - 0.2040259f * y + 1.1511371f * z;
    return Rgba{r, g, b, 1.0};
}

}  // namespace

bool spectrumInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<SpectrumNodeInfo>(node, userData, textureInit);
}

bool spectrumPrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<SpectrumNodeInfo>(node, userData, texturePrep)) return false;
    auto* r = static_cast<SpectrumNodeInfo*>(userData);
    std::vector<Vec2>().swap(r->pointValues);
    r->color = Rgba{0.5, 0.5, 0.5, 1.0};

    const Node self(node);
    std::vector<Vec2> converted;
    // A buffer input follows its connection only with a context: a fresh one stands for none.
    EvalCtx fresh;
    const hl::BufRef points = asVec2dBuffer(self.input("points"), true, &fresh, converted);
    (void)self.input("data").asString(true, nullptr);  // read as the type asks; unused
    if (points.count == 0 || !points.ptr) return true;

    // Unsorted and unfiltered: repeated or descending wavelengths pass as they come.
    const auto* bytes = static_cast<const uint8_t*>(points.ptr) + points.offset;
    const uint64_t stride = points.stride ? points.stride : sizeof(Vec2);
    std::vector<float> values, wavelengths;
    r->pointValues.reserve(points.count);
    values.reserve(points.count);
    wavelengths.reserve(points.count);
    for (uint64_t i = 0; i < points.count; ++i) {
        Vec2 p;
        std::memcpy(&p, bytes + i * stride, sizeof(Vec2));
        r->pointValues.push_back(p);
        wavelengths.push_back(float(p.x));
        values.push_back(float(p.y));
    }
    const hl::korvel::TabulatedSpectrum table =
        hl::korvel::Spectrum::fromArrays(values.data(), wavelengths.data(), points.count);
    r->color = xyzToLinearSrgb(hl::korvel::Spectrum::toXYZ(table));
    return true;
}

bool spectrumEval(EvalCtx* ctx, void* out) {
    const SpectrumNodeInfo* r = nodeInfoOf<SpectrumNodeInfo>(ctx);
    if (!r || !out) return false;
    if (r->outPoints.is(ctx)) return writeResult(out, spectrumView(r->pointValues));
    return writeTextureOutput(r->texture, ctx, r->color, out);
}

bool spectrumFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
