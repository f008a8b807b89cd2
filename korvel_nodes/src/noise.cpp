// noise: octaves of single-precision 3-D simplex noise in a texture's space, mapped by range and
// offset. The texture-space point and the simplex noise serve the cellular patterns too.
#include <algorithm>
#include <cmath>

#include "korvel_nodes.h"
#include "korvel_sdk/matrix.h"

using namespace hl::korvel_nodes;
using hl::korvel_sdk::impl::TextureState;

namespace {

// The definitions offer 1 to 10 octaves; a connected count beyond that would stall every
// shading point.
constexpr uint32_t kMaxOctaves = 10;

// The mask keeps any lattice value inside the table, including negative ones converted to
// unsigned, and makes the pattern repeat every 256 cells.
inline uint8_t perm(uint32_t i) { return kSimplexPermutation[i & 255u]; }

// The low four hash bits choose two of the three offsets, and bits 0 and 1 their signs; the result
// is the dot product with that direction. Hash 0 gives u + v, hash 5 gives -u + w.
inline float grad(uint32_t hash, float u, float v, float w) {
    const uint32_t h = hash & 15u;
    const float a = h < 8 ? u : v;
    const float b = h < 4 ? v : (h == 12 || h == 14 ? u : w);
    return ((h & 1) ? -a : a) + ((h & 2) ? -b : b);
}

// One corner's share: its gradient term weighted by (0.6 - squared distance) to the fourth power,
// which fades smoothly to zero at the edge of its reach.
inline float corner(uint32_t a, uint32_t b, uint32_t c, float dx, float dy, float dz) {
    float r = 0.6f - dx * dx - dy * dy - dz * dz;
    // Needed before the squaring, which would turn a negative r into a positive weight for a
    // distant corner.
    if (r < 0) return 0;
    r *= r;
    return r * r * grad(perm(a + perm(b + perm(c))), dx, dy, dz);
}

}  // namespace

namespace hl::korvel_nodes {

// Starts from the local position. Mode 2 applies the full transform, mode 1 only its scale, and
// other modes leave the point local; the texture's own transform follows in each case.
hl::math::Vec3 textureSpacePoint(EvalCtx* ctx, const TextureState& t) {
    const auto& lp = ctx->localPositionValue;
    hl::math::Vec3 p{double(lp.x), double(lp.y), double(lp.z)};
    const Mat4& m = ctx->transform();
    if (t.spaceMode == 2) {
        p = hl::math::transformPoint(p, m);
    } else if (t.spaceMode == 1) {
        const hl::math::Vec3 s = hl::math::scaleOf(m);
        p = {p.x * s.x, p.y * s.y, p.z * s.z};
    }
    hl::math::Xform x = hl::math::decompose(readInput(t.xform, ctx));
    // The reciprocal makes a larger texture scale enlarge the pattern: scale 2 halves the
    // coordinates.
    x.scale = {1 / x.scale.x, 1 / x.scale.y, 1 / x.scale.z};
    return x.apply(p);
}

float simplexNoise3(float x, float y, float z) {
    constexpr float F = 1.0f / 3.0f, G = 1.0f / 6.0f, G2 = 1.0f / 3.0f;
    // Skewing by a third of the sum turns the tetrahedral lattice into unit cubes, so plain floors
    // find the cell.
    const float s = (x + y + z) * F;
    const int32_t i = cellFloor(x + s), j = cellFloor(y + s), k = cellFloor(z + s);
    // Undoes the skew for the cell's origin: cell (1, 1, 1) gives t = 0.5 and an origin at (0.5,
    // 0.5, 0.5).
    const float t = float(wrapAdd(wrapAdd(i, j), k)) * G;
    const float x0 = x - (float(i) - t), y0 = y - (float(j) - t), z0 = z - (float(k) - t);
    int32_t i1, j1, k1, i2, j2, k2;
    // The order of the three offsets selects one of six tetrahedra: step first along the largest,
    // then along the second. Offsets (0.4, 0.1, 0.3) give (1, 0, 0), then (1, 0, 1).
    if (x0 >= y0) {
        if (y0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        } else if (x0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 0, k2 = 1;
        } else {
            i1 = 0, j1 = 0, k1 = 1, i2 = 1, j2 = 0, k2 = 1;
        }
    } else {
        if (y0 < z0) {
            i1 = 0, j1 = 0, k1 = 1, i2 = 0, j2 = 1, k2 = 1;
        } else if (x0 < z0) {
            i1 = 0, j1 = 1, k1 = 0, i2 = 0, j2 = 1, k2 = 1;
        } else {
            i1 = 0, j1 = 1, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        }
    }
    // Each step to a further corner subtracts its lattice step and adds one more G; the last
    // corner is -1 + 3G = -0.5 on each axis.
    const float x1 = x0 - float(i1) + G, y1 = y0 - float(j1) + G, z1 = z0 - float(k1) + G;
    const float x2 = x0 - float(i2) + G2, y2 = y0 - float(j2) + G2, z2 = z0 - float(k2) + G2;
    const float x3 = x0 - 0.5f, y3 = y0 - 0.5f, z3 = z0 - 0.5f;
    // Lattice sums wrap; only their low eight bits are used.
    const auto add = wrapAdd;
    const float n = corner(i, j, k, x0, y0, z0) +
                    corner(add(i, i1), add(j, j1), add(k, k1), x1, y1, z1) +
                    corner(add(i, i2), add(j, j2), add(k, k2), x2, y2, z2) +
                    corner(add(i, 1), add(j, 1), add(k, 1), x3, y3, z3);
    // Brings the small corner sums to roughly -1 to 1.
    return 32.0f * n;
}

}  // namespace hl::korvel_nodes

bool noiseInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<NoiseNodeInfo>(node, userData, texture3dInit);
}

bool noisePrep(interfaces::INode* node, void* userData) {
    return getNodeInfo<NoiseNodeInfo>(node, userData, texture3dPrep);
}

bool noiseEval(EvalCtx* ctx, void* out) {
    const NoiseNodeInfo* r = nodeInfoOf<NoiseNodeInfo>(ctx);
    if (!r) return false;
    const double scale = readInput(r->scale, ctx);
    const uint64_t octaves = readInput(r->octaves, ctx);
    const double amplitude = readInput(r->amplitude, ctx);
    const double lacunarity = readInput(r->lacunarity, ctx);
    const double persistence = readInput(r->persistence, ctx);
    const double range = readInput(r->range, ctx);
    const double offset = readInput(r->offset, ctx);

    // Scale 5 gives frequency 1, and scale 10 gives 0.5, so features are twice as large. Zero or
    // NaN takes a huge finite frequency instead of the division.
    const double f = (scale == 0 || std::isnan(scale)) ? 1e21 : 5 / scale;
    const hl::math::Vec3 pd = textureSpacePoint(ctx, r->texture);
    const float px = float(pd.x), py = float(pd.y), pz = float(pd.z);
    float sum = 0;
    if (amplitude != 0) {
        float total = 0, w = float(amplitude), g = float(f);
        const float lac = float(lacunarity), per = float(persistence);
        const uint32_t count = std::min(uint32_t(octaves), kMaxOctaves);
        for (uint32_t k = 0; k < count; ++k) {
            // The weights start at amplitude and total adds them up, so amplitude cancels in sum /
            // total and is applied once, in v below. Amplitude 1 and persistence 0.5 over three
            // octaves weigh 1, 0.5 and 0.25, with total 1.75.
            sum += simplexNoise3(px * g, py * g, pz * g) * w;
            total += w;
            g *= lac;
            w *= per;
        }
        // total is zero with no octaves, or when weights cancel, as persistence -1 does over two
        // octaves.
        sum = total != 0 ? sum / total : 0;
    }
    // Offset 0.5 centres the noise on zero and range 0.5 leaves its size alone; offset 0.75 with
    // range 0.5 adds 0.5.
    const double v = (2 * offset - 1 + amplitude * double(sum)) * (2 * range);
    if (r->outValue.is(ctx)) return writeResult(out, v);
    if (r->outVector.is(ctx)) return writeResult(out, Vec3{v, v, v});
    if (r->outVectorInv.is(ctx)) return writeResult(out, Vec3{1 - v, 1 - v, 1 - v});
    // Only the standard texture outputs are clamped; the value and the two vectors above may leave
    // 0 to 1.
    const double c = clamp01(v);
    return writeTextureOutput(r->texture.texture, ctx, Rgba{c, c, c, c}, out);
}

bool noiseFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
