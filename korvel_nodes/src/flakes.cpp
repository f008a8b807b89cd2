// flakes: one candidate disc-shaped flake per cell of a fine grid, each with a random position,
// size and priority, and a tilted normal per flake (cell noise or a von Mises-Fisher sample).
#include <cmath>

#include "korvel_nodes.h"

using namespace hl::korvel_nodes;

namespace hl::korvel_nodes {

// Tests the 3x3 block of cells around the point and keeps the covering flake with the lowest
// priority, so overlaps resolve the same way whatever the visiting order. The draw order (x, y,
// priority, size) is part of the pattern: reordering the calls moves every flake.
FlakeCell findFlake2d(float x, float y, float radius2, double variation) {
    const int32_t cx = cellFloor(x), cy = cellFloor(y);
    const float fx = x - float(cx), fy = y - float(cy);
    FlakeCell hit;
    float best = 1;
    for (int32_t j = -1; j <= 1; ++j) {
        for (int32_t i = -1; i <= 1; ++i) {
            const int32_t kx = wrapAdd(cx, i), ky = wrapAdd(cy, j);
            CellStream s(cellSeed2d(kx, ky));
            const float u1 = s.next(), u2 = s.next(), priority = s.next();
            if (!(priority < best)) continue;
            const float size = s.next();
            // Offset from the point to the flake centre, in cells: at x = 3.25 in base cell 3, the
            // right neighbour with u1 = 0.5 gives 1 + 0.5 - 0.25 = 1.25.
            const float dx = float(i) + u1 - fx, dy = float(j) + u2 - fy;
            // A squared radius, so size shrinks the area rather than the radius: variation 0.5 and
            // size 0.5 leave 0.75 of radius2. One ring of neighbours is enough while this stays at
            // or below 1.
            const float r = float((1 - double(size) * variation) * double(radius2));
            if (dx * dx + dy * dy < r) {
                // The winner's cell is kept because flakesEval derives the seed of the normal from
                // it.
                hit = {true, kx, ky, 0};
                best = priority;
            }
        }
    }
    return hit;
}

FlakeCell findFlake3d(float x, float y, float z, float radius2, double variation) {
    const int32_t cx = cellFloor(x), cy = cellFloor(y), cz = cellFloor(z);
    const float fx = x - float(cx), fy = y - float(cy), fz = z - float(cz);
    FlakeCell hit;
    float best = 1;
    for (int32_t k = -1; k <= 1; ++k) {
        for (int32_t j = -1; j <= 1; ++j) {
            for (int32_t i = -1; i <= 1; ++i) {
                const int32_t kx = wrapAdd(cx, i), ky = wrapAdd(cy, j), kz = wrapAdd(cz, k);
                CellStream s(cellSeed3d(kx, ky, kz));
                // The priority first: a cell that cannot win costs no geometry.
                const float priority = s.next();
                if (!(priority < best)) continue;
                // The draws run z, y, x, then size, unlike the 2D search, so the two streams are
                // not interchangeable.
                const float u2 = s.next(), u3 = s.next(), u4 = s.next(), size = s.next();
                const float dx = float(i) + u4 - fx, dy = float(j) + u3 - fy,
                            dz = float(k) + u2 - fz;
                const float r = float((1 - double(size) * variation) * double(radius2));
                if (dx * dx + dy * dy + dz * dz < r) {
                    hit = {true, kx, ky, kz};
                    best = priority;
                }
            }
        }
    }
    return hit;
}

// Maps deviation to the sharpness of the lobe, as 500000 * b^16 + 0.25 with b falling along the
// fourth root of deviation. Deviation 0 gives 500000.25, nearly a mirror; deviation 1 gives b =
// 0.4 and about 0.46, nearly uniform. The 0.25 keeps the result above zero, since
// vonMisesFisherNormal divides by it.
float flakeConcentration(double deviation) {
    const float b = float(1 - double(0.6f) * std::sqrt(std::sqrt(deviation)));
    float b16 = b * b;
    b16 *= b16;
    b16 *= b16;
    b16 *= b16;
    return 500000.0f * b16 + 0.25f;
}

}  // namespace hl::korvel_nodes

namespace {

// The local normal of a von Mises-Fisher sample around (0, 0, 1).
Vec3 vonMisesFisherNormal(uint32_t seed, double deviation) {
    CellStream s(seed);
    const float phi = float(s.nextState()) * 1.4629180e-9f;  // 2 pi 2^-32
    const float xi = s.next();
    const float kappa = flakeConcentration(deviation);
    // Inverts the distribution of the cosine to the axis: xi = 1 gives w = 1, and smaller xi tilts
    // further, towards -1.
    const float w = 1 + std::log(xi + (1 - xi) * std::exp(-2 * kappa)) / kappa;
    const float rr = 1 - w * w;
    // Rounding can push w just past 1 and make rr negative; the square root would then be NaN.
    const double r = rr > 0 ? double(std::sqrt(rr)) : 0.0;
    return {r * std::cos(double(phi)), r * std::sin(double(phi)), double(w)};
}

// The local normal of the cell noise: a random direction of the upper half, blended with
// (0, 0, 1) by the deviation.
Vec3 cellNoiseNormal(uint32_t seed, double deviation) {
    CellStream s(seed);
    const double u1 = s.next(), u2 = s.next(), u3 = s.next();
    // Two draws are stretched to -1..1 while u1 stays unstretched as z, which keeps the direction
    // in the upper half.
    return deviatedNormal(2 * u3 - 1, 2 * u2 - 1, u1, deviation);
}

}  // namespace

bool flakesInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<FlakesNodeInfo>(node, userData, texture3dInit);
}

bool flakesPrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<FlakesNodeInfo>(node, userData, texture3dPrep)) return false;
    auto& r = *static_cast<FlakesNodeInfo*>(userData);
    // Case is ignored, and any text other than 3D selects the 2D search; the distribution likewise
    // falls back to cell noise.
    r.dimensionCode = prepInput(r.dimension).compareNoCase(hl::String("3D")) == 0 ? 1 : 0;
    r.distributionCode =
        prepInput(r.distribution).compareNoCase(hl::String("vonMisesFisher")) == 0 ? 1 : 0;
    return true;
}

bool flakesEval(EvalCtx* ctx, void* out) {
    const FlakesNodeInfo* rec = nodeInfoOf<FlakesNodeInfo>(ctx);
    if (!rec) return false;
    const FlakesNodeInfo& r = *rec;
    const double size = readInput(r.size, ctx);
    const double density = readInput(r.density, ctx);
    const double variation = readInput(r.variation, ctx);
    const double deviation = readInput(r.deviation, ctx);
    const Mat3 frame = readInput(r.tangentFrame, ctx);

    // The floor on size prevents a division by zero. Density scales both the grid and the radius
    // within a cell, so it cancels out of the flake's real radius, size / 5000 before variation:
    // size 1 and density 0.5 give 2500 cells per unit and a radius of 0.5 cell. Density 0 covers
    // nothing, as no squared distance is below 0.
    const double f = 5000 / (size >= 0.0001 ? size : 0.0001) * density;
    const float radius2 = float(density * density);
    FlakeCell cell;
    if (r.dimensionCode == 1) {
        const hl::math::Vec3 p = textureSpacePoint(ctx, r.texture);
        cell = findFlake3d(float(f * p.x), float(f * p.y), float(f * p.z), radius2, variation);
    } else {
        const Vec2 uv = readInput(r.texture.texture.uvCoord, ctx);
        cell = findFlake2d(float(f * uv.x), float(f * uv.y), radius2, variation);
    }

    if (!cell.covered) {
        // Between flakes the normal is the frame's third row, the same axis that a local (0, 0, 1)
        // stands for.
        if (r.outNormal.is(ctx))
            return writeResult(out, Vec3{frame(2, 0), frame(2, 1), frame(2, 2)});
        if (r.outColor.is(ctx)) return writeResult(out, Rgba{0.5, 0.5, 1, 1});
        if (r.outColorInv.is(ctx)) return writeResult(out, Rgba{0.5, 0.5, 0, 1});
        if (r.outAlpha.is(ctx)) return writeResult(out, 0.0);
        if (r.outAlphaInv.is(ctx)) return writeResult(out, 1.0);
        return writeTextureOutput(r.texture.texture, ctx, Rgba{0, 0, 0, 1}, out);
    }
    Vec3 n;
    if (r.distributionCode == 1) {
        const uint32_t seed =
            r.dimensionCode == 1 ? cellSeed3d(cell.x, cell.y, cell.z) : cellSeed2d(cell.x, cell.y);
        n = vonMisesFisherNormal(seed, deviation);
    } else {
        // This hash differs from the search's, so the tilt does not replay the draws that placed
        // the flake. The casts to unsigned make negative cells and overflow wrap in a defined way.
        const uint32_t seed = r.dimensionCode == 1
                                  ? ((uint32_t(cell.y) * 19349669u + uint32_t(cell.z)) ^
                                     (uint32_t(cell.x) * 73856093u) ^ 132776891u) +
                                        1u
                                  : cellSeed3d(cell.x, cell.y, 1);
        n = cellNoiseNormal(seed, deviation);
    }
    if (r.outNormal.is(ctx)) return writeResult(out, frameVector(frame, n.x, n.y, n.z));
    if (r.outColorInv.is(ctx)) return writeResult(out, Rgba{1 - n.x, 1 - n.y, 1 - n.z, 1});
    return writeTextureOutput(r.texture.texture, ctx, Rgba{n.x, n.y, n.z, 1}, out);
}

bool flakesFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
