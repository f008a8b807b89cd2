/*
 * Converts directions to image coordinates and back, and picks cells of the dome in proportion to
 * their brightness. `create` measures the image, gives each cell a value and builds the
 * distribution from them; `pick` draws a cell, finds a direction inside it and computes its
 * density, and the sampling methods wrap that result for their callers. The pdf methods go through
 * the same `cellDensity`, so both sides agree. `setMapping` must have run before directions are
 * converted, and the radius and area term have to be supplied after `create`, which sets the
 * radius to 0.
 */
#include "korvel/core/lights/ibl_spherical_map.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "korvel/core/geometry/surface_helpers.h"
#include "korvel/core/lights/ibl.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/runtime/region_pool.h"

namespace hl::korvel {

namespace {

constexpr double kPiD = 3.14159265358979323846;

// Negative values wrap upward, so -0.25 gives 0.75. A tiny negative value can round to exactly
// 1.0, which is why `directionToUv` scales the result by kBelowOne.
float fract(float a) { return a - std::floor(a); }

// d' = m d, m row by row.
float3 mul3(const float m[9], const float3& d) {
    return {m[0] * d.x + m[1] * d.y + m[2] * d.z, m[3] * d.x + m[4] * d.y + m[5] * d.z,
            m[6] * d.x + m[7] * d.y + m[8] * d.z};
}

double3 mul3(const float m[9], const double3& d) {
    return {m[0] * d.x + m[1] * d.y + m[2] * d.z, m[3] * d.x + m[4] * d.y + m[5] * d.z,
            m[6] * d.x + m[7] * d.y + m[8] * d.z};
}

// Sum of r + g + b over every texel and its largest value.
struct ImageStatistics {
    float sum = 0;
    float max = 0;
};

// Walks texels begin to end - 1 in row order, so a range may start and stop in the middle of a
// row. The sum is kept in double because adding many small values to a large float would lose
// them.
void addRange(const TextureImage& image, uint32_t begin, uint32_t end, double& sum, float& maxT) {
    const uint32_t w = image.width;
    for (uint32_t i = begin; i < end; ++i) {
        const float3 c = iblTexel(image, i % w, i / w);
        const float t = c.x + c.y + c.z;
        sum += t;
        maxT = std::max(maxT, t);
    }
}

// Small images are summed directly, as are larger ones when the pool cannot be created or run.
// With several workers the order of the final additions varies, so the last bits of the sum can
// differ between runs.
ImageStatistics imageStatistics(const TextureImage& image, uint32_t threads) {
    ImageStatistics stats;
    const uint64_t texels = uint64_t(image.width) * image.height;
    if (texels >= 1024) {
        // Each worker sums its own share; the shares meet under a spin lock.
        std::atomic<int> lock{0};
        ThreadRegionPoolT<ThreadRegion> pool;
        const bool pooled =
            pool.create(threads) &&
            pool.run({0, 0}, {image.width, image.height}, false, [&](ThreadRegion& w) {
                double sum = 0;
                float maxT = 0;
                addRange(image, w.begin, w.end, sum, maxT);
                // Taken once per share, after its loop, so workers hold the lock for two updates
                // only.
                while (lock.exchange(1, std::memory_order_acquire)) {
                }
                stats.sum += float(sum);
                stats.max = std::max(stats.max, maxT);
                lock.store(0, std::memory_order_release);
            });
        if (pooled) return stats;
        // Shares may already have been added before the pool failed, and the full pass below would
        // count them twice.
        stats = ImageStatistics();
    }
    double sum = 0;
    addRange(image, 0, uint32_t(texels), sum, stats.max);
    stats.sum = float(sum);
    return stats;
}

// Texel rows (or columns) a band of cells covers, with the coverage of its first and last.
struct Band {
    float lo, hi;
    uint32_t first, last;
};

// Cell 1 of 4 over 10 texels runs from 2.5 to 5, with first = 2 and last = 5. The last cell's
// `last` equals the texel count, so loops over a band must also test against the image size.
Band bandOf(uint32_t cell, uint32_t cells, uint32_t texels) {
    const float lo = float(cell) / float(cells) * float(texels);
    const float hi = float(cell + 1) / float(cells) * float(texels);
    return {lo, hi, uint32_t(lo), uint32_t(hi)};
}

// The share of texel i inside the band. For the band from 2.5 to 5, texel 2 gives 0.5, texel 3
// gives 1 and texel 5 gives 0.
float coverage(const Band& b, uint32_t i) {
    return 1.0f - std::max(0.0f, b.lo - float(i)) - std::max(0.0f, float(i + 1) - b.hi);
}

// Each cell is worth its brightest texel; texels darker than the image's mean count as black.
void cellValues(Vector<double>& values, const TextureImage& image, const ImageStatistics& s) {
    const uint32_t w = image.width, h = image.height;
    // The limit is the mean of r + g + b. With texel sums of 1, 1, 1 and 9 it is 3, so only the
    // last texel counts. A cell holding nothing but darker texels gets the value 0.
    const double darkLimit = double(s.sum) / (double(w) * double(h));
    Band columns[kIblColumns];
    for (uint32_t c = 0; c < kIblColumns; ++c) columns[c] = bandOf(c, kIblColumns, w);
    for (uint32_t r = 0; r < kIblRows; ++r) {
        const Band rows = bandOf(r, kIblRows, h);
        double* out = values.data + uint64_t(r) * kIblColumns;
        for (uint32_t c = 0; c < kIblColumns; ++c) {
            const Band& cols = columns[c];
            float best = 0;
            for (uint32_t i = rows.first; i <= rows.last && i < h; ++i) {
                const float a = coverage(rows, i);
                if (a < 0) continue;
                for (uint32_t k = cols.first; k <= cols.last && k < w; ++k) {
                    const float b = coverage(cols, k);
                    if (b < 0) continue;
                    const float3 t = iblTexel(image, k, i);
                    if (double(t.x + t.y + t.z) < darkLimit) continue;
                    // A texel shared between cells counts in each by the area it covers there:
                    // half covered in both directions, it is worth a quarter of its brightest
                    // channel.
                    const float v = std::min(std::max({t.x, t.y, t.z}), s.max) * a * b;
                    best = std::max(best, v);
                }
            }
            out[c] = best;
        }
    }
}

}  // namespace

// Expects a unit vector with z up: v is 0 at the top, 0.5 at the horizon and close to 1 at the
// bottom. Around the horizon, -y lies at u = 0, -x at 0.25, +y at 0.5 and +x at 0.75. At the poles
// the longitude is undefined and u is set to 0.
float2 latLongUv(const float3& d) {
    if (std::fabs(d.z) >= 1.0f) return {0.0f, d.z > 0 ? 0.0f : kBelowOne};
    const double z = d.z, x = d.x;
    const double v = 0.5 - std::asin(z) / kPiD;
    const double s = std::sqrt(1.0 - z * z);
    double phi;
    // Rounding can make |x| reach or exceed s, where acos would return NaN; such directions lie on
    // the x axis and get their longitude directly.
    if (std::fabs(x) < s) {
        phi = std::acos(x / s) / (2.0 * kPiD);
    } else {
        phi = x >= 0 ? 0.0 : 0.5;
    }
    double w = (d.y <= 0 ? phi : 1.0 - phi) - 0.25;
    if (w < 0) w += 1.0;
    return {float(w) * kBelowOne, float(v) * kBelowOne};
}

// The inverse of `latLongUv`: u = 0.75 gives b = 0 and thus +x, and u = 0 gives b = 0.25 and thus
// -y. The two must change together, or sampled directions would no longer look up the cell they
// came from.
double3 latLongDirection(double u, double v) {
    const double z = std::sin((0.5 - v) * kPiD);
    const double b = u >= 0.75 ? u - 0.75 : u + 0.25;
    const double x = std::cos(2.0 * kPiD * b) * std::sqrt(std::max(0.0, 1.0 - z * z));
    // Rounding can take this slightly below zero near the x axis, hence the test before the root.
    const double yy = 1.0 - x * x - z * z;
    double y = yy > 0 ? std::sqrt(yy) : 0.0;
    if (b < 0.5) y = -y;
    return {x, y, z};
}

IblSphericalMap::IblSphericalMap() = default;

void IblSphericalMap::setMapping(const double scale[2], const double offset[2],
                                 const korvel_sdk::Mat3& xform) {
    for (int i = 0; i < 2; ++i) {
        // A scale near zero is replaced so that its inverse stays finite, here 10000.
        const double s = std::fabs(scale[i]) < 1e-9 ? 0.0001 : scale[i];
        uvScale[i] = float(s);
        invScale[i] = float(1.0 / s);
        uvOffset[i] = float(offset[i]);
    }
    mappingActive = std::fabs(1.0f - uvScale[0]) >= 1e-5f ||
                    std::fabs(1.0f - uvScale[1]) >= 1e-5f || std::fabs(uvOffset[0]) >= 1e-5f ||
                    std::fabs(uvOffset[1]) >= 1e-5f;

    bool identity = true;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            rotation[3 * r + c] = float(xform(r, c));
            if (std::fabs(xform(r, c) - (r == c ? 1.0 : 0.0)) >= 1e-12) identity = false;
        }
    }
    // `inverseRotation` holds a usable matrix only while this flag is set, so it has to be tested
    // before the matrix is read.
    rotationActive = false;
    if (identity) return;
    const float* m = rotation;
    // The adjugate; divided by the determinant it gives the inverse. A transpose would do for pure
    // rotations only, while the node may supply any matrix.
    const float adj[9] = {
        m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
        m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
        m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    const float det = m[0] * adj[0] + m[1] * adj[3] + m[2] * adj[6];
    // A singular matrix cannot be undone when sampling: the rotation is ignored.
    if (std::fabs(det) < 1e-24f) return;
    for (int i = 0; i < 9; ++i) inverseRotation[i] = adj[i] / det;
    rotationActive = true;
}

float2 IblSphericalMap::directionToUv(const float3& d) const {
    float2 uv = latLongUv(rotationActive ? mul3(rotation, d) : d);
    if (mappingActive) {
        uv.x = fract(uv.x * uvScale[0] + uvOffset[0]) * kBelowOne;
        uv.y = fract(uv.y * uvScale[1] + uvOffset[1]) * kBelowOne;
    }
    return uv;
}

// Undoes `directionToUv` in the reverse order: with offset 0.5, an image u of 0.1 becomes -0.4 and
// wraps to 0.6 on the sky. `uv` returns the image position, not the sky position, because texel
// lookups need it. j0 and j1 place the point within the cell, from 0 to 1.
double3 IblSphericalMap::cellToDirection(uint32_t cell, float j0, float j1, float2& uv) const {
    const float u = (float(cell % kIblColumns) + j0) / float(kIblColumns);
    const float v = (float(cell / kIblColumns) + j1) / float(kIblRows);
    float mu = u, mv = v;
    if (mappingActive) {
        mu = fract((u - uvOffset[0]) * invScale[0]);
        mv = fract((v - uvOffset[1]) * invScale[1]);
    }
    uv = {u * kBelowOne, v * kBelowOne};
    const double3 d = latLongDirection(mu, mv);
    return rotationActive ? mul3(inverseRotation, d) : d;
}

// Roles other than illumination leave here before the cells are touched, as only that role samples
// the dome.
void IblSphericalMap::create(const IblEmitter& emitter, EnumTypeIllumination role,
                             uint32_t threads) {
    excluded = 1;
    emitsWhenNonUniform = 1;
    radius = 0;
    if (role != kIlluminationIllumination) return;

    // Rows pair up around the equator: each gets its band's share of the sphere's area.
    double previous = 0;
    for (uint32_t j = 0; j < kIblRows / 2; ++j) {
        // The area of a sphere's cap grows with 1 - z, so the difference between two row edges,
        // halved, is the row's share of the sphere. A cap ending at v = 0.25 has z = 0.7071 and
        // holds 0.1464 of the area. Over all rows the shares add up to 1.
        const double m = 1.0 - latLongDirection(0.0, double(j + 1) / kIblRows).z;
        rowWeight[j] = rowWeight[kIblRows - 1 - j] = float((m - previous) * 0.5);
        previous = m;
    }

    // The former table goes before the image is checked, so a missing image or a failed allocation
    // cannot leave the weights of an earlier one in use.
    distribution.cdf.release();
    distribution.tree.release();
    distribution.total = distribution.cellScale = 0;
    const TextureImage* image = emitter.image.get();
    if (!image || image->width == 0 || image->height == 0) return;

    const ImageStatistics stats = imageStatistics(*image, threads);
    Vector<double> values;
    if (!values.create(kIblCells)) return;
    cellValues(values, *image, stats);
    // An image without light leaves the dome unsampled.
    if (distribution.build(values) <= 0) {
        distribution.cdf.release();
        distribution.tree.release();
    }
}

// The table holds running sums, so a cell's own part is the step from its predecessor: entries of
// 0.2 and 0.5 give 0.3, times the scale.
float IblSphericalMap::cellWeight(uint32_t cell) const {
    if (!isSampled() || cell >= kIblCells) return 0;
    const float below = cell == 0 ? 0.0f : distribution.cdf[cell - 1];
    return (distribution.cdf[cell] - below) * distribution.cellScale;
}

// Spreads the cell's probability over its area on the dome; at equal weight, the smaller cells
// near the poles get a higher density. Until the area term is set the result is 0, not a division
// by zero.
double IblSphericalMap::cellDensity(uint32_t cell, float weight) const {
    const double area = double(rowWeight[(cell / kIblColumns) % kIblRows]) * areaTerm;
    if (!(area > 0)) return 0;
    return (1.0 / kIblCells) / area * weight;
}

// Only u0 chooses the cell; j0 and j1 move the point across its column and row. The callers pass
// `choice` as j0, u[0] as u0 and u[1] as j1. On failure `out` must not be used, since its cell may
// already be written.
bool IblSphericalMap::pick(Pick& out, float j0, float u0, float j1) const {
    if (!isSampled()) return false;
    const float p = distribution.sampleIndex(u0, out.cell);
    // A draw at the very top can land past the last lit cell.
    if (!(p > 0)) return false;
    out.direction = cellToDirection(out.cell, j0, j1, out.uv);
    out.density = cellDensity(out.cell, p);
    return true;
}

double IblSphericalMap::areaPdf(uint32_t cell, const Instance&) const {
    return cellDensity(cell, cellWeight(cell));
}

// The position is the bare unit direction, without radius or centre; `samplePointFrom` relies on
// this when it scales it. The normal faces inward.
bool IblSphericalMap::samplePoint(SurfaceSample& sample, const Instance&, float choice,
                                  const float u[2]) const {
    Pick p;
    if (!pick(p, choice, u[0], u[1])) return false;
    const double3& d = p.direction;
    sample.position[0] = d.x;
    sample.position[1] = d.y;
    sample.position[2] = d.z;
    sample.normal = {float(-d.x), float(-d.y), float(-d.z)};
    sample.params[0] = p.uv.x;
    sample.params[1] = p.uv.y;
    sample.element = p.cell;
    sample.pdf = p.density;
    return true;
}

void IblSphericalMap::computeAreas(const Instance& instance) const { clearAreas(instance); }

// The dome is centred on the receiving point, so its light does not shift as that point moves:
// from (1, 2, 3) with radius 100, the upward direction gives (1, 2, 103). The density needs no
// change, as its area term already includes the radius.
bool IblSphericalMap::samplePointFrom(SurfaceSample& sample, const Instance& instance,
                                      const float3& from, const ConeFootprint*, float choice,
                                      const float u[2]) const {
    if (!samplePoint(sample, instance, choice, u)) return false;
    sample.position[0] = from.x + double(radius) * sample.position[0];
    sample.position[1] = from.y + double(radius) * sample.position[1];
    sample.position[2] = from.z + double(radius) * sample.position[2];
    return true;
}

// An unlit or invalid cell gives -1, whereas `areaPdf` gives 0 for it.
double IblSphericalMap::pdfFrom(const Instance&, const float3&, const float3&, uint32_t cell,
                                const ConeFootprint*) const {
    const float weight = cellWeight(cell);
    return weight == 0 ? -1.0 : cellDensity(cell, weight);
}

bool IblSphericalMap::sampleEmission(LightSample& sample, const Instance&,
                                     const HitGeometry& shadingPoint, float choice,
                                     const float u[2]) const {
    Pick p;
    if (!pick(p, choice, u[0], u[1])) return false;
    sample.flags |= LightSample::kAtInfinity;
    const float3 dir{float(p.direction.x), float(p.direction.y), float(p.direction.z)};
    const float uvs[2] = {p.uv.x, p.uv.y};
    return sample.setFromIbl(shadingPoint, dir, {-dir.x, -dir.y, -dir.z}, uvs, radius,
                             float(p.density), p.cell);
}

// Uses the same mapping as the image lookup, so the stored cell is the one whose density `pdfFrom`
// must be asked for.
void IblSphericalMap::escapeHit(DomeHit& hit, const float3& direction, int32_t primId) const {
    const float2 uv = directionToUv(direction);
    hit.distance = radius;
    hit.primId = primId;
    hit.uv[0] = uv.x;
    hit.uv[1] = uv.y;
    hit.cell = iblCellOf(uv.x, uv.y);
}

}  // namespace hl::korvel
