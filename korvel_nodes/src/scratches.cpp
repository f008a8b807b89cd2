// scratches: short straight scratches, one per cell of the UV plane, each with a V-shaped
// cross-section that tilts the normal towards its centre line; the deepest scratch over a
// point decides its normal, and a mask marks where scratches are.
#include <cmath>

#include "korvel_nodes.h"

using namespace hl::korvel_nodes;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// What Eval derives from the inputs, in cell units.
struct ScratchField {
    double theta0, width, spread, depth;
    int32_t cx, cy;
    float fx, fy;
};

// One cell's scratch, drawn up to the depth; the length is drawn only when asked for.
struct Scratch {
    CellStream stream;
    float cosPhi, sinPhi, cx, cy, delta, depth;
    double halfWidth;

    // Draws up to the half-width; false when the point lies outside it.
    bool across(const ScratchField& f, int32_t i, int32_t j) {
        stream = CellStream(cellSeed2d(wrapAdd(f.cx, j), wrapAdd(f.cy, i)));
        const float u1 = stream.next(), u2 = stream.next();
        cx = float(j) + u2;
        cy = float(i) + u1;
        const float phi = float(double(stream.next()) * f.spread + f.theta0);
        cosPhi = std::cos(phi);
        sinPhi = std::sin(phi);
        delta = (f.fx - cx) * cosPhi + (f.fy - cy) * sinPhi;
        halfWidth = double(stream.next()) * f.width;
        if (!(std::fabs(double(delta)) < halfWidth)) return false;
        depth = float(double(stream.next()) * f.depth);
        return true;
    }
    // The last draw: the half-length 3 L, L in [0.25, 1) (the factor is the largest float
    // below 0.75 x 2^-32); whether the foot of the perpendicular lies within it.
    bool along(const ScratchField& f) {
        const float l = float(stream.nextState()) * 1.7462297e-10f + 0.25f;
        const float px = f.fx - delta * cosPhi - cx, py = f.fy - delta * sinPhi - cy;
        return px * px + py * py < 9 * l * l;
    }
};

// Visits the 49 cells around the point, rows outer.
template <class F>
void forEachScratch(const ScratchField& field, F&& f) {
    Scratch s;
    for (int32_t i = -3; i <= 3; ++i)
        for (int32_t j = -3; j <= 3; ++j)
            if (s.across(field, i, j)) f(s);
}

Vec3 frameNormal(const Mat3& m) { return {m(2, 0), m(2, 1), m(2, 2)}; }

// The results without scratches: the frame normal, the flat normal colour and no mask.
bool answerUnscratched(const ScratchesNodeInfo& r, EvalCtx* ctx, void* out) {
    if (r.outNormal.is(ctx)) return writeResult(out, frameNormal(readInput(r.tangentFrame, ctx)));
    if (r.outColor.is(ctx)) return writeResult(out, Rgba{0.5, 0.5, 1, 1});
    if (r.outColorInv.is(ctx)) return writeResult(out, Rgba{0.5, 0.5, 0, 0});
    if (r.outAlpha.is(ctx)) return writeResult(out, 0.0);
    if (r.outAlphaInv.is(ctx)) return writeResult(out, 1.0);
    return false;
}

bool answerNormal(const ScratchesNodeInfo& r, EvalCtx* ctx, const ScratchField& field, void* out) {
    float best = 0, x = 0, y = 0, z = 0;
    int mirrored = -1;  // the determinant only for a scratch that can win
    forEachScratch(field, [&](Scratch& s) {
        if (!(std::fabs(s.depth) >= best)) return;
        float tx = s.delta > 0 ? -s.cosPhi : s.cosPhi, ty = s.delta > 0 ? -s.sinPhi : s.sinPhi;
        if (mirrored < 0) mirrored = hasNegativeDeterminant(ctx->transform()) ? 1 : 0;
        if (mirrored) ty = -ty;
        if (!s.along(field)) return;
        best = std::fabs(s.depth);
        const double tilt = double(s.depth * std::fabs(s.delta)) / s.halfWidth;
        const float e = float(1 - tilt);
        const float k = 1 - e;
        x = tx * k, y = ty * k, z = e;
    });
    if (!(best >= 1e-5f)) return answerUnscratched(r, ctx, out);
    if (r.outNormal.is(ctx)) {
        return writeResult(out, frameVector(readInput(r.tangentFrame, ctx), x, y, z));
    }
    const double q = 1 / std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    if (r.outColor.is(ctx)) {
        return writeResult(out, Rgba{0.5 * (q * x + 1), 0.5 * (q * y + 1), q * z, 1});
    }
    return writeResult(out, Rgba{0.5 - 0.5 * q * x, 0.5 - 0.5 * q * y, 1 - q * z, 0});
}

bool answerMask(const ScratchesNodeInfo& r, EvalCtx* ctx, const ScratchField& field, void* out) {
    float deepest = 0;
    forEachScratch(field, [&](Scratch& s) {
        if (s.depth >= deepest && s.along(field)) deepest = s.depth;
    });
    const bool marked = deepest != 0;
    return writeResult(out, r.outAlpha.is(ctx) ? (marked ? 1.0 : 0.0) : (marked ? 0.0 : 1.0));
}

}  // namespace

bool scratchesInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<ScratchesNodeInfo>(node, userData, texture3dInit);
}

bool scratchesPrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<ScratchesNodeInfo>(node, userData, texture3dPrep)) return false;
    auto& r = *static_cast<ScratchesNodeInfo*>(userData);
    r.dimensionCode = prepInput(r.dimension).compareNoCase(hl::String("3D")) == 0 ? 1 : 0;
    return true;
}

bool scratchesEval(EvalCtx* ctx, void* out) {
    const ScratchesNodeInfo* rec = nodeInfoOf<ScratchesNodeInfo>(ctx);
    if (!rec) return false;
    const ScratchesNodeInfo& r = *rec;
    const bool normalPath = r.outNormal.is(ctx) || r.outColor.is(ctx) || r.outColorInv.is(ctx);
    const bool maskPath = r.outAlpha.is(ctx) || r.outAlphaInv.is(ctx);
    const double scale = readInput(r.scale, ctx), width = readInput(r.width, ctx),
                 depth = readInput(r.depth, ctx);
    if (std::fabs(scale) < 1e-12 || std::fabs(width) < 1e-12 || std::fabs(depth) < 1e-12) {
        if (normalPath || maskPath) return answerUnscratched(r, ctx, out);
    }
    const Vec2 uv = readInput(r.texture.texture.uvCoord, ctx);
    if (!normalPath && !maskPath) {
        return writeTextureOutput(r.texture.texture, ctx, Rgba{uv.x, uv.y, 0, 1}, out);
    }
    const double anisotropy = readInput(r.anisotropy, ctx);
    const double rotation = readInput(r.rotation, ctx);
    const double rs = 1 / (scale * scale);
    const double frequency = rs * 50;
    ScratchField field;
    field.theta0 = rotation * kTwoPi;
    field.width = width * (rs * 0.02);
    field.spread = (1 - anisotropy) * (1 - anisotropy) * kTwoPi;
    field.depth = depth;
    const float x = float(uv.x * frequency), y = float(uv.y * frequency);
    field.cx = cellFloor(x);
    field.cy = cellFloor(y);
    field.fx = x - float(field.cx);
    field.fy = y - float(field.cy);
    return normalPath ? answerNormal(r, ctx, field, out) : answerMask(r, ctx, field, out);
}

bool scratchesFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
