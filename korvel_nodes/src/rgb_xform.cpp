// rgbXform: inversion, saturation, contrast, brightness and hue rotation of a colour through one
// affine matrix, then limits; in the colour space of the map's image when its node reports one.
#include <cmath>
#include <numbers>

#include "korvel_nodes.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"

using namespace hl::korvel_nodes;

namespace {

// Inputs smaller than this in magnitude count as zero when rgbXformPrep decides whether the matrix
// is needed; a NaN fails the >= test too, so it also counts as zero.
constexpr double kTiny = 1e-12;

// The matrix is kept column by column: element (row, col) at m[col * 4 + row].
double& at(Mat4& m, int row, int col) { return m.m[col * 4 + row]; }
double at(const Mat4& m, int row, int col) { return m.m[col * 4 + row]; }

// Affine only: the bottom row is never read and there is no division by w. The inputs are copied
// first, so every row sees the old colour.
void apply(const Mat4& m, double& r, double& g, double& b) {
    const double in[3] = {r, g, b};
    double o[3];
    for (int i = 0; i < 3; ++i) {
        o[i] = at(m, i, 0) * in[0] + at(m, i, 1) * in[1] + at(m, i, 2) * in[2] + at(m, i, 3);
    }
    r = o[0];
    g = o[1];
    b = o[2];
}

// An empty processor leaves the doubles untouched; otherwise the colour passes through single
// precision and loses digits there.
void convert(const ColorProcessorHandle& processor, double& r, double& g, double& b) {
    if (!processor) return;
    float f[3] = {float(r), float(g), float(b)};
    convertPixel(processor, f);
    r = f[0];
    g = f[1];
    b = f[2];
}

// Below min (or NaN) gives min, then above max gives max: with min > max, max wins.
double limit(double x, double lo, double hi) {
    if (!(x >= lo)) x = lo;
    return x > hi ? hi : x;
}

// The colour space reported by the node map is connected to, through its "outColorSpace".
bool mapColorSpace(const RgbXformNodeInfo& r, hl::String& space) {
    // Each failed step returns false, and rgbXformPrep then leaves both processors empty, so no
    // conversion takes place.
    if (!r.map.input || !r.map.input->connected()) return false;
    const Node source = Output(r.map.input->output()).node();
    const hl::String name("outColorSpace");
    if (!source || !source.hasOutput(name)) return false;
    interfaces::IOutput* out = Output(source.output(name)).impl();
    return out && out->asString(&space, nullptr);
}

}  // namespace

namespace hl::korvel_nodes {

// With all four values zero, sigma and k are 1, e and theta are 0, and the result is exactly the
// identity. That is why rgbXformEval may skip the matrix when matrixApplies is false.
Mat4 rgbXformMatrix(double hue, double saturation, double contrast, double brightness,
                    bool alternativeWeights) {
    const double w[3] = {alternativeWeights ? 0.3086 : 0.2125, alternativeWeights ? 0.6094 : 0.7154,
                         alternativeWeights ? 0.082 : 0.0721};
    // Saturation about the luminance, then contrast about 0.5 and brightness.
    const double sigma = 1 + saturation;
    // Cubing keeps the sign and softens small values. Contrast 0.5 gives k = 1.125 and, without
    // brightness, e = -0.0625, so 0.5 maps to itself; contrast -1 gives k = 0 and a flat 0.5.
    const double k = 1 + contrast * contrast * contrast;
    const double e = (1 - k) * 0.5 + brightness * brightness * brightness;
    double ks[3][3];
    for (int i = 0; i < 3; ++i) {
        // Either set of weights sums to 1, so each row sums to k and greys ignore saturation.
        // Saturation -1 makes the three rows equal, leaving only luminance.
        for (int j = 0; j < 3; ++j) ks[i][j] = k * ((1 - sigma) * w[j] + (i == j ? sigma : 0));
    }
    // The hue rotation about the grey axis.
    const double theta = hue * std::numbers::pi;
    // Hue 1 is half a turn, hue 2 a full one. For hue 2/3, cs = -0.5 and t = u = 0.5, so red moves
    // to green, green to blue and blue to red.
    const double cs = std::cos(theta), sn = std::sin(theta);
    const double t = (1 - cs) * 0.3333333333333333, u = sn * 0.5773502691896257;
    const double h[3][3] = {{cs + t, t - u, t + u}, {t + u, cs + t, t - u}, {t - u, t + u, cs + t}};

    Mat4 m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            at(m, i, j) = h[i][0] * ks[0][j] + h[i][1] * ks[1][j] + h[i][2] * ks[2][j];
        }
        // Each row of h sums to 1, so the offset stays e in every channel, up to rounding.
        at(m, i, 3) = h[i][0] * e + h[i][1] * e + h[i][2] * e;
    }
    at(m, 3, 3) = 1;
    return m;
}

}  // namespace hl::korvel_nodes

bool rgbXformInit(interfaces::INode* node, void** userData) {
    if (!initNodeInfo<RgbXformNodeInfo>(node, userData, textureInit)) return false;
    auto* r = static_cast<RgbXformNodeInfo*>(*userData);
    r->colorMatrix = Mat4::identity();
    r->matrixApplies = false;
    // Until a Prep has run, Eval builds the matrix from the inputs instead of relying on the
    // identity set above.
    r->varying = true;
    r->toLinear.reset();
    r->fromLinear.reset();
    return true;
}

bool rgbXformPrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<RgbXformNodeInfo>(node, userData, texturePrep)) return false;
    auto* r = static_cast<RgbXformNodeInfo*>(userData);
    const double hue = prepInput(r->hue), saturation = prepInput(r->saturation);
    const double contrast = prepInput(r->contrast), brightness = prepInput(r->brightness);
    r->colorMatrix = Mat4::identity();
    r->matrixApplies = std::fabs(hue) >= kTiny || std::fabs(saturation) >= kTiny ||
                       std::fabs(contrast) >= kTiny || std::fabs(brightness) >= kTiny;
    // A connected input can change from one evaluation to the next, so a single one is enough to
    // rule out the stored matrix.
    r->varying = r->hue.input->connected() || r->saturation.input->connected() ||
                 r->contrast.input->connected() || r->brightness.input->connected();
    // Cleared before the lookup, so a repeated Prep keeps no processors from an earlier map.
    r->toLinear.reset();
    r->fromLinear.reset();
    hl::String space;
    if (mapColorSpace(*r, space)) makeColorProcessors(space, r->toLinear, r->fromLinear);
    if (!r->varying) {
        // The weights depend on toLinear, so the processors must be made before this call.
        r->colorMatrix = rgbXformMatrix(hue, saturation, contrast, brightness, bool(r->toLinear));
    }
    return true;
}

bool rgbXformEval(EvalCtx* ctx, void* out) {
    const RgbXformNodeInfo* r = nodeInfoOf<RgbXformNodeInfo>(ctx);
    if (!r) return false;
    const Rgba m = readInput(r->map, ctx);
    // Both alpha outputs return here, so invert does not affect them.
    if (r->texture.outAlpha.is(ctx)) return writeResult(out, m.a);
    if (r->texture.outAlphaInv.is(ctx)) return writeResult(out, 1 - m.a);

    double red = m.r, green = m.g, blue = m.b, alpha = m.a;
    convert(r->fromLinear, red, green, blue);
    if (readInput(r->invert, ctx)) {
        red = 1 - red;
        green = 1 - green;
        blue = 1 - blue;
        alpha = 1 - alpha;
    }
    if (r->varying) {
        const Mat4 matrix = rgbXformMatrix(readInput(r->hue, ctx), readInput(r->saturation, ctx),
                                           readInput(r->contrast, ctx),
                                           readInput(r->brightness, ctx), bool(r->toLinear));
        // matrixApplies is not consulted here, as it reflects only the values seen at Prep.
        apply(matrix, red, green, blue);
    } else if (r->matrixApplies) {
        apply(r->colorMatrix, red, green, blue);
    }
    const double lo = readInput(r->min, ctx), hi = readInput(r->max, ctx);
    red = limit(red, lo, hi);
    green = limit(green, lo, hi);
    blue = limit(blue, lo, hi);
    // These two stay in the map's colour space.
    if (r->outVector.is(ctx)) return writeResult(out, Vec3{red, green, blue});
    // Not clamped to [0, 1]: with max at 2, a red of 1.5 gives -0.5.
    if (r->outVectorInv.is(ctx)) return writeResult(out, Vec3{1 - red, 1 - green, 1 - blue});

    convert(r->toLinear, red, green, blue);
    const Rgba c{clamp01(red), clamp01(green), clamp01(blue), clamp01(alpha)};
    return writeTextureOutput(r->texture, ctx, c, out);
}

bool rgbXformFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
