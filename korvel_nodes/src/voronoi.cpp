// voronoi: the cellular kernels in UV space or in the texture's 3-D space, as a grey value or a
// colour per cell, then the colour stage (invert, saturation, contrast, brightness, bounds),
// the value, vector and standard outputs and a normal tilted by the pattern.
#include <cmath>

#include "korvel_nodes.h"

using namespace hl::korvel_nodes;

namespace {

// The mode codes held in modeCode. kEdge has a grey kernel only; the other three also have a
// colour one.
enum VoronoiMode : int32_t { kClosest, kEdge, kVoronoise, kWatercolor };

// Letter case is ignored, and a name that is none of the three compared here, "closest" included,
// gives kClosest, so an unknown mode never fails Prep.
int32_t voronoiModeCode(const hl::String& mode) {
    if (mode.compareNoCase(hl::String("edge")) == 0) return kEdge;
    if (mode.compareNoCase(hl::String("voronoise")) == 0) return kVoronoise;
    if (mode.compareNoCase(hl::String("watercolor")) == 0) return kWatercolor;
    return kClosest;
}

CellColor grey(float h) { return {h, h, h}; }

CellColor pattern3d(const VoronoiNodeInfo& r, float x, float y, float z, float jitter,
                    float smoothness, bool chromatic) {
    if (chromatic) {
        if (r.modeCode == kVoronoise) return voronoiseColor3d(x, y, z, jitter, smoothness);
        if (r.modeCode == kWatercolor) return voronoiWatercolorColor(x, y, z, jitter, smoothness);
        // Edge mode lands here together with closest: with chromatic on, both show the flat colour
        // of the nearest cell.
        return voronoiCellsColor3d(x, y, z, jitter);
    }
    switch (r.modeCode) {
        case kEdge:
            return grey(voronoiEdge3d(x, y, z, jitter));
        case kVoronoise:
            return grey(voronoise3d(x, y, z, jitter, smoothness));
        case kWatercolor:
            return grey(voronoiWatercolor3d(x, y, z, jitter, smoothness));
        default:
            return grey(voronoiCells3d(x, y, z, jitter));
    }
}

CellColor pattern2d(const VoronoiNodeInfo& r, float x, float y, float jitter, float smoothness,
                    bool chromatic) {
    if (chromatic) {
        if (r.modeCode == kVoronoise) return voronoiseColor2d(x, y, jitter, smoothness);
        // The watercolor colours have a 3-D kernel only, so the UV plane is the slice z = 0 of the
        // 3-D cells. Those are seeded differently from the 2-D cells of the grey watercolor, so
        // the two patterns do not line up.
        if (r.modeCode == kWatercolor) return voronoiWatercolorColor(x, y, 0, jitter, smoothness);
        return voronoiCellsColor2d(x, y, jitter);
    }
    switch (r.modeCode) {
        case kEdge:
            return grey(voronoiEdge2d(x, y, jitter));
        case kVoronoise:
            return grey(voronoise2d(x, y, jitter, smoothness));
        case kWatercolor:
            return grey(voronoiWatercolor2d(x, y, jitter, smoothness));
        default:
            return grey(voronoiCells2d(x, y, jitter));
    }
}

// Raised to lo when below it (or not a number), then lowered to hi: hi wins when lo > hi.
double bounded(double x, double lo, double hi) {
    if (!(x >= lo)) x = lo;
    return x > hi ? hi : x;
}

}  // namespace

bool voronoiInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<VoronoiNodeInfo>(node, userData, texture3dInit);
}

bool voronoiPrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<VoronoiNodeInfo>(node, userData, texture3dPrep)) return false;
    auto& r = *static_cast<VoronoiNodeInfo*>(userData);
    // The names are turned into codes here and Eval reads only the codes, so a changed name takes
    // effect at the next Prep. Any dimension other than "3D" means UV space.
    r.dimensionCode = prepInput(r.dimension).compareNoCase(hl::String("3D")) == 0 ? 1 : 0;
    r.modeCode = voronoiModeCode(prepInput(r.mode));
    return true;
}

// The pattern and the colour stage run whichever output is asked for; then the first matching
// output is written. The standard texture outputs come last because writeTextureOutput returns
// false for an output it does not know.
bool voronoiEval(EvalCtx* ctx, void* out) {
    const VoronoiNodeInfo* rec = nodeInfoOf<VoronoiNodeInfo>(ctx);
    if (!rec) return false;
    const VoronoiNodeInfo& r = *rec;
    const double scale = readInput(r.scale, ctx);
    const float jitter = float(readInput(r.jitter, ctx));
    const float smoothness = float(readInput(r.smoothness, ctx));
    const bool chromatic = readInput(r.chromatic, ctx);
    // Cells per unit of the coordinate: scale 2 gives 5, scale 10 gives 1. Zero and NaN take a
    // huge factor instead of a division.
    const double n = (scale == 0 || std::isnan(scale)) ? 1e20 : 10 / scale;

    CellColor c;
    if (r.dimensionCode == 1) {
        const hl::math::Vec3 p = textureSpacePoint(ctx, r.texture);
        c = pattern3d(r, float(n * p.x), float(n * p.y), float(n * p.z), jitter, smoothness,
                      chromatic);
    } else {
        const Vec2 uv = readInput(r.texture.texture.uvCoord, ctx);
        c = pattern2d(r, float(n * uv.x), float(n * uv.y), jitter, smoothness, chromatic);
    }
    // The mean of the raw kernel colour becomes the alpha. Of the colour stage only the inversion
    // reaches it.
    const float meanF = (c.g + c.r + c.b) * (1.0f / 3.0f);
    double R = c.r, G = c.g, B = c.b, m = meanF;

    if (readInput(r.invert, ctx)) {
        R = 1 - R, G = 1 - G, B = 1 - B, m = 1 - m;
    }
    const double s = 1 + readInput(r.saturation, ctx);
    const double brightness = readInput(r.brightness, ctx);
    const double contrast = readInput(r.contrast, ctx);
    const double lo = readInput(r.min, ctx), hi = readInput(r.max, ctx);
    // Contrast pivots on 0.5, with both controls cubed: contrast 0.5 gives v = 1.125 and an offset
    // of -0.0625, so 0.5 stays 0.5 and 1 becomes 1.0625. Brightness 0.5 adds 0.125.
    const double v = 1 + contrast * contrast * contrast;
    const double o = brightness * brightness * brightness + (1 - v) * 0.5;
    // The three luma weights sum to 1, so each matrix row sums to (1 - s) + s = 1 and greys pass
    // unchanged. Saturation 0 gives s = 1, the identity; -1 gives pure luma.
    const double wR = 0.2125 * (1 - s), wG = 0.7154 * (1 - s), wB = 0.0721 * (1 - s);
    const double R1 = bounded(v * ((wR + s) * R + wG * G + wB * B) + o, lo, hi);
    const double G1 = bounded(v * (wR * R + (wG + s) * G + wB * B) + o, lo, hi);
    const double B1 = bounded(v * (wR * R + wG * G + (wB + s) * B) + o, lo, hi);

    // The value and vector outputs keep the min and max bounds only and may leave [0, 1]; the
    // clamp below serves the normal and the texture outputs.
    if (r.outValue.is(ctx)) return writeResult(out, (R1 + (G1 + B1)) / 3);
    if (r.outVector.is(ctx)) return writeResult(out, Vec3{R1, G1, B1});
    if (r.outVectorInv.is(ctx)) return writeResult(out, Vec3{1 - R1, 1 - G1, 1 - B1});
    const double R2 = clamp01(R1), G2 = clamp01(G1), B2 = clamp01(B1), a = clamp01(m);
    if (r.outNormal.is(ctx)) {
        if (!out) return false;
        const double deviation = readInput(r.deviation, ctx);
        double x, y, z;
        if (chromatic) {
            // Red and green spread from [0, 1] to [-1, 1]; blue stays at or above 0, so the
            // pattern vector never points below the surface.
            x = 2 * R2 - 1, y = 2 * G2 - 1, z = B2;
        } else {
            // A grey pattern has one value, whose third of the range picks the axis it drives: 0.2
            // gives (-0.6, -1, 0), 0.5 gives (-1, 0, 0) and 0.8 gives (-1, -1, 0.8).
            x = R2 <= 0.33 ? 2 * R2 - 1 : -1;
            y = R2 > 0.33 && R2 <= 0.66 ? 2 * R2 - 1 : -1;
            z = R2 > 0.66 ? R2 : 0;
        }
        // A zero pattern vector (the colour (0.5, 0.5, 0)) leaves the frame normal.
        const Vec3 l = deviatedNormal(x, y, z, deviation);
        return writeResult(out, frameVector(readInput(r.tangentFrame, ctx), l.x, l.y, l.z));
    }
    return writeTextureOutput(r.texture.texture, ctx, Rgba{R2, G2, B2, a}, out);
}

bool voronoiFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
