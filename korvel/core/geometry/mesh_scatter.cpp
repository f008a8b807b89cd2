/*
 * Spreads random points over a mesh's surface for grass and instances, each with a position, a
 * frame around the normal and UVs. Both entry points lead to `scatterPoints`, which turns density,
 * area and scene scale into a count, limits it, and picks elements through a distribution built
 * from their areas. Results go to a `ScatterOutput`, which is left empty when there is nothing to
 * scatter or memory runs out. The return value is the mesh's UV set count, or 0 in those cases.
 */
#include <algorithm>
#include <cmath>

#include "hl/log.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/materials/distribution.h"
#include "korvel/core/runtime/dev_log.h"
#include "korvel/core/util/numeric.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel {

namespace {

constexpr uint64_t kMaxGrassRoots = 20000000;
constexpr uint64_t kMaxScatterPoints = 1000000;

// The fixed stream: the same mesh and inputs give the same points on every call.
constexpr uint64_t kScatterSeed = 0xea1b84321029ee21ull;
constexpr uint64_t kScatterIncrement = 0xb47c73972972b7b7ull;

// A unit normal; a (nearly) zero one becomes the signed axis of its largest component.
float3 unitNormal(const float3& n) {
    const float l2 = dot(n, n);
    // The limit is the smallest normal float, below which the reciprocal root loses its precision.
    // For example (0, -1e-20, 0) has a squared length of 1e-40 and becomes (0, -1, 0); an exact
    // zero becomes +x.
    if (l2 >= 1.1754944e-38f) return n * (1.0f / std::sqrt(l2));
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax >= ay && ax >= az) return {n.x < 0 ? -1.0f : 1.0f, 0, 0};
    if (ay >= az) return {0, n.y < 0 ? -1.0f : 1.0f, 0};
    return {0, 0, n.z < 0 ? -1.0f : 1.0f};
}

}  // namespace

// Returns 0 so that `scatterPoints` can empty the output and report no result in one statement.
uint32_t ScatterOutput::clear() {
    positions.release();
    frames.release();
    uvs.release();
    return 0;
}

bool ScatterOutput::resize(uint64_t n) {
    // The frames keep one spare element for wide loads past the last one.
    if (!positions.create(n) || !frames.create(n + 1) || !uvs.create(n)) {
        clear();
        return false;
    }
    // The size is set back to n, so the spare frame is allocated but not counted.
    frames.size = n;
    return true;
}

// Both limits apply in turn: 50 million roots with `maxBlades` at 30 million are cut to 30 and
// then to 20 million, with a message for each.
uint64_t Mesh::limitGrassRoots(uint64_t n, uint64_t maxBlades) {
    if (maxBlades < n) {
        hl::logInfo("Restricting grass to max blades: %d",
                    int(std::min<uint64_t>(maxBlades, INT32_MAX)));
        n = maxBlades;
    }
    if (n > kMaxGrassRoots) {
        hl::logWarning(
            "Restricting grass to 20 million blades, if you need more, you may duplicate your "
            "geometry.");
        n = kMaxGrassRoots;
    }
    return n;
}

uint64_t Mesh::limitScatterPoints(uint64_t n, uint64_t maxInstances) {
    n = std::min(n, maxInstances);
    if (n > kMaxScatterPoints) {
        hl::logWarning(
            "Restricting scatter to 1000000 instances, if you need more, you may duplicate your "
            "geometry.");
        n = kMaxScatterPoints;
    }
    return n;
}

uint32_t Mesh::scatterElements(ScatterOutput& out, const korvel_sdk::Input& density,
                               const korvel_sdk::Input& maxBlades) const {
    logDev("---> Mesh::scatterElements");
    return scatterPoints(out, density, maxBlades, true);
}

uint32_t Mesh::scatterInstances(ScatterOutput& out, const korvel_sdk::Input& density,
                                const korvel_sdk::Input& maxInstances) const {
    logDev("---> Mesh::scatterInstances");
    return scatterPoints(out, density, maxInstances, false);
}

uint32_t Mesh::scatterPoints(ScatterOutput& out, const korvel_sdk::Input& densityIn,
                             const korvel_sdk::Input& limitIn, bool grass) const {
    const uint64_t density = densityIn ? densityIn.asUInt() : 0;
    // A missing limit counts as 0 and gives no points; it does not mean unlimited.
    const uint64_t limit = limitIn ? limitIn.asUInt() : 0;
    // Density is given per unit area at scene scale 1: areas grow with the square of the scale.
    const korvel_sdk::Node owner = densityIn ? densityIn.node() : korvel_sdk::Node();
    const korvel_sdk::Vec3 s = owner ? owner.scene().scale() : korvel_sdk::Vec3{1, 1, 1};
    const double meanScale = s.x + s.y + s.z;
    // `meanScale` is the sum of the three factors, so dividing its square by 9 gives the squared
    // mean: scale (2, 2, 2) yields 36 / 9 = 4.
    const double g = meanScale * meanScale / 9.0;
    if (density == 0 || limit == 0 || g < 1e-12) return out.clear();

    Vector<float> areas;
    const float total = computeElementAreas(areas);
    if (std::fabs(total) < 1e-5f) return out.clear();

    const double wanted = double(density) * double(total) * g;
    // Converting a double beyond the 64-bit range is undefined, so huge values are capped first.
    // Fractions are dropped: 0.9 wanted points give none.
    uint64_t n = wanted >= 1.8e19 ? UINT64_MAX : uint64_t(wanted);
    if (n == 0) return out.clear();
    n = grass ? limitGrassRoots(n, limit) : limitScatterPoints(n, limit);
    if (n == 0) return out.clear();

    Cdf cdf;
    if (cdf.build(areas) <= 0) return out.clear();
    logDev("       nQuads: %d, nAreas: %d, nElements: %d, nNorms: %d", int(polygons.size),
           int(areas.size), int(n), int(normals.size));
    if (!out.resize(n)) {
        hl::logError("Mesh '%s': no memory for %llu random points.", name.buf(),
                     (unsigned long long)n);
        return 0;
    }

    const bool flat = settings.flatNormals == 1 || normals.size == 0;
    const uint32_t faces = faceCount();
    hl::PcgRng rng = pcgStream(kScatterSeed, kScatterIncrement);
    for (uint64_t k = 0; k < n; ++k) {
        // Three numbers are drawn for every point, whichever branch uses them. Raising the density
        // on an unchanged mesh therefore keeps the earlier points and appends new ones.
        const float r0 = rng.uniformFloat();
        const float r1 = rng.uniformFloat();
        const float r2 = rng.uniformFloat();
        uint32_t e = 0;
        cdf.sample(r0, e);
        // Keeps the sampled index inside the element arrays if it lands past the last one.
        if (e >= faces) e = faces - 1;

        float3 point, normal;
        if (triangles.size) {
            // Meshes held as triangles (height-field grids) sample their triangles.
            const math::Vec3u& t = triangles[e];
            // The square root keeps points from crowding around p0. With r2 = 0.25 and r1 = 0.5, r
            // is 0.5, b1 and b2 are 0.25 and p0 keeps a weight of 0.5.
            const float r = std::sqrt(r2);
            const float b1 = r * (1.0f - r1), b2 = r * r1;
            const float3 &p0 = points[t.x], &p1 = points[t.y], &p2 = points[t.z];
            point = p0 * (1.0f - b1 - b2) + p1 * b1 + p2 * b2;
            if (flat)
                normal = cross(p1 - p0, p2 - p0);
            else
                interpolateTriangleNormal(normal, t, b1, b2);
            interpolateTriangleUvs(out.uvs[k], t, b1, b2);
        } else {
            float params[2];
            sampleQuadElement(params, point, normal, r2, r1, e);
            // `params` must come from the sampling call above, so that normal and UVs are
            // interpolated at the same spot as the point. A flat mesh keeps the normal from that
            // call.
            if (!flat) interpolateQuadNormal(normal, polygons[e], params[0], params[1]);
            interpolateQuadUvs(out.uvs[k], polygons[e], params[0], params[1]);
        }
        if (settings.flipNormals) normal = -normal;
        out.positions[k] = point;
        // The normal can have any length here, such as that of the bare cross product, so it is
        // normalised before the frame is built.
        out.frames[k].setFromNormal(unitNormal(normal));
    }
    return uint32_t(settings.uvSetCount);
}

}  // namespace hl::korvel
