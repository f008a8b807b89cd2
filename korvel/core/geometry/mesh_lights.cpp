/*
 * Makes a mesh usable as an area light: it measures the faces in world space, samples points on
 * them and gives the matching densities. computeAreas fills the light record's face areas, and
 * prepareLightRecord adds world-space triangles for small triangle meshes; both must have run for
 * the current transform before such a mesh is sampled. Faces are picked with equal chance whatever
 * their area, so a density is one over the number of faces in the draw times the face's area or
 * solid angle. sampleEmission and emissionAreaPdf share their culling and distance test, and a
 * change to one must be made in the other.
 */
#include <algorithm>
#include <cmath>

#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/mesh_light_quads.h"
#include "korvel/core/geometry/mesh_math.h"
#include "korvel/core/geometry/surface_helpers.h"
#include "korvel/core/lights/emitter_hit.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/runtime/dev_log.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

float3 normalToWorldV(const Mat4f& inverse, const float3& n) {
    return normalToWorld(inverse, &n.x);
}

// The vector must not have zero length, as the division is unguarded; callers here pass face
// normals through unitOr001 first.
float3 unit(const float3& v) { return v * (1.0f / length(v)); }

// A face without area has a zero cross product, and (0, 0, 1) stands in for its normal so that
// later steps still get a unit vector.
float3 unitOr001(const float3& n) {
    const float len = length(n);
    return len < 1e-24f ? float3{0, 0, 1} : n * (1.0f / len);
}

// The unit world normal of an object-space face normal of any length.
float3 faceLightNormal(const Instance& instance, const float3& faceNormal) {
    // Normalizing twice is deliberate work: the first pass removes the face's size and catches a
    // zero normal, the second removes the scale that the matrix brings in.
    return unit(normalToWorldV(instance.inverseF, unitOr001(faceNormal)));
}

// Element ⌊count · u⌋, kept inside the range when rounding reaches count.
uint32_t pick(uint32_t count, float u) {
    // With 4 elements, 0.6 gives 2.4 and so element 2, while 1.0 gives 4 and is held to 3. The
    // count must not be 0, or count - 1 wraps around.
    return std::min(static_cast<uint32_t>(float(count) * u), count - 1);
}

// The triangles live in the same bytes of the record as the quad normals of small polygon meshes.
// The two never meet in one mesh, since quads are kept only when it has no triangles and this
// cache is filled only when it has some.
MeshLightTriangle* lightCache(const LightRecord* record) {
    return reinterpret_cast<MeshLightTriangle*>(
        const_cast<LightRecord::SamplingData*>(&record->sampling));
}

bool samePoint(const float3& a, const float3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Rounding can push the dot product of two unit vectors just past 1, where acos would return NaN.
float clampUnit(float c) { return std::clamp(c, -1.0f, 1.0f); }

// Angle at corner a of the spherical triangle (a, b, c) of unit vectors.
float sphericalCorner(const float3& a, const float3& b, const float3& c) {
    // Each cross product is the normal of the plane through the origin and one side of the corner;
    // the angle between the two planes is the corner's angle.
    const float3 nb = normalizeSafe(cross(a, b));
    const float3 nc = normalizeSafe(cross(a, c));
    return std::acos(clampUnit(dot(nb, nc)));
}

// A triangle projected on the unit sphere around a point: the directions to its corners, the
// angles at a, b and c in that order, and the area it covers on the sphere.
struct SphericalTriangle {
    float3 a, b, c;
    float alpha, beta, gamma;
    float solidAngle;
};

SphericalTriangle sphericalTriangle(const MeshLightTriangle& t, const float3& p) {
    SphericalTriangle s;
    s.a = normalizeSafe(t.v0 - p);
    s.b = normalizeSafe(t.v1 - p);
    s.c = normalizeSafe(t.v2 - p);
    s.alpha = sphericalCorner(s.a, s.b, s.c);
    s.beta = sphericalCorner(s.b, s.c, s.a);
    s.gamma = sphericalCorner(s.c, s.a, s.b);
    // The area is the excess of the angle sum over π. A triangle covering one octant has three
    // angles of π/2, so 3π/2 - π = π/2, an eighth of the sphere's 4π. For tiny triangles rounding
    // can leave zero or less, so callers test the result before dividing by it.
    s.solidAngle = s.alpha + s.beta + s.gamma - float(kPi);
    return s;
}

// Arvo's stratified sampling of a spherical triangle: u1 picks the sub-area, u2 the point
// along the arc from b.
float3 sampleSphericalTriangle(const SphericalTriangle& s, float u1, float u2) {
    const float area = u1 * s.solidAngle;
    const float sn = std::sin(area - s.alpha), cs = std::cos(area - s.alpha);
    const float cosAlpha = std::cos(s.alpha), sinAlpha = std::sin(s.alpha);
    const float u = cs - cosAlpha;
    const float v = sn + sinAlpha * clampUnit(dot(s.a, s.b));
    // Here q becomes the cosine of the arc from a to a new corner on the side from a to c, placed
    // so that the triangle it forms with a and b has the chosen sub-area. A zero denominator gives
    // q = 1, which puts the new corner at a.
    const float denominator = (v * sn + u * cs) * sinAlpha;
    const float q =
        denominator != 0 ? clampUnit(((v * cs - u * sn) * cosAlpha - v) / denominator) : 1.0f;
    const float3 ca = normalizeSafe(s.c - s.a * dot(s.c, s.a));
    const float3 cHat = s.a * q + ca * std::sqrt(std::max(0.0f, 1.0f - q * q));
    // z is the cosine of the arc from b: u2 = 0 gives 1 and thus b itself, and u2 = 1 gives the
    // new corner.
    const float z = clampUnit(1.0f - u2 * (1.0f - clampUnit(dot(cHat, s.b))));
    const float3 cb = normalizeSafe(cHat - s.b * dot(cHat, s.b));
    return normalizeSafe(s.b * z + cb * std::sqrt(std::max(0.0f, 1.0f - z * z)));
}

// Triangles of the cache that can light p on the receiving side(s). Returns their count.
uint32_t lightCandidates(uint32_t out[kMeshLightCacheTriangles], const MeshLightTriangle* cache,
                         uint32_t count, const float3& p, const float3& receiverNormal,
                         uint32_t flags) {
    // Bit 0x8 asks for light on the front of the receiver and 0x10 for the back; with both set,
    // the receiver's plane culls nothing. The bits are tested as plain numbers on the flags of
    // light samples and of emitter hits, so both must keep the same meaning for them.
    const bool bothSides = (flags & 0x8) && (flags & 0x10);
    const bool front = flags & 0x8;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const MeshLightTriangle& t = cache[i];
        // For a centroid at z = 0, a normal of (0, 0, 1) and p at z = 2, the product is -2 and the
        // triangle stays. The negated test also drops a NaN.
        if (!(dot(t.centroid - p, t.normal) < 0)) continue;  // p behind the emitting side
        if (!bothSides) {
            // One corner on the receiving side is enough, because a triangle that crosses the
            // plane still lights p with a part of itself.
            const float h0 = dot(t.v0 - p, receiverNormal);
            const float h1 = dot(t.v1 - p, receiverNormal);
            const float h2 = dot(t.v2 - p, receiverNormal);
            const bool reaches =
                front ? (h0 > 0 || h1 > 0 || h2 > 0) : (h0 < 0 || h1 < 0 || h2 < 0);
            if (!reaches) continue;
        }
        // Indices come out in ascending order, so when nothing is culled entry i is i.
        out[n++] = i;
    }
    return n;
}

float squaredDistance(const float3& a, const float3& b) {
    const float3 d = a - b;
    return dot(d, d);
}

}  // namespace

// The answer is false for a mesh that has a delegate, has no points, has an index out of range in
// a face it tries, or has no face with an area.
bool Mesh::isFlat() const {
    if (delegate || points.size == 0) return false;
    // The plane of the first face with an area; every point must lie on it.
    const uint32_t faces = faceCount();
    float3 normal{0, 0, 0};
    float3 origin{0, 0, 0};
    // The search stops at the first face whose first three corners span an area; faces before it
    // with coinciding or collinear corners are passed over.
    for (uint32_t f = 0; f < faces && length(normal) == 0; ++f) {
        uint32_t a, b, c;
        if (triangles.size) {
            a = triangles[f].x, b = triangles[f].y, c = triangles[f].z;
        } else {
            a = polygons[f].x, b = polygons[f].y, c = polygons[f].z;
        }
        if (a >= points.size || b >= points.size || c >= points.size) return false;
        origin = points[a];
        normal = cross(points[b] - origin, points[c] - origin);
    }
    const float len = length(normal);
    if (!(len > 0)) return false;
    normal = normal * (1.0f / len);
    // The largest coordinate offset from the origin point scales the tolerance: a mesh reaching
    // 100 units away may deviate by 0.0001.
    float extent = 0;
    for (const float3& p : points) {
        const float3 d = p - origin;
        extent =
            std::max(extent, std::max(std::max(std::fabs(d.x), std::fabs(d.y)), std::fabs(d.z)));
    }
    // Off the plane by no more than rounding of the coordinates.
    const float tolerance = extent * 1e-6f;
    for (const float3& p : points)
        if (std::fabs(dot(p - origin, normal)) > tolerance) return false;
    return true;
}

// Density per unit area of picking this face among all and then a point on it: with 4 faces and an
// area of 0.5 it is 1 / (4 * 0.5) = 0.5. It is 0 where no sample could come from, such as a
// missing record or a face without area.
double Mesh::areaPdf(uint32_t element, const Instance& instance) const {
    if (delegate) return delegate->areaPdf(element, instance);
    const LightRecord* record = instance.lightRecord;
    if (!record || element >= record->elementAreas.size) return 0;
    const float area = record->elementAreas[element];
    if (area < 1e-24f) return 0;
    return 1.0f / (float(faceCount()) * area);
}

void Mesh::computeAreas(const Instance& instance) const {
    if (delegate) return delegate->computeAreas(instance);
    LightRecord* record = instance.lightRecord;
    if (!record) return;
    const uint32_t faces = faceCount();
    // The totals are cleared before the allocation, so that a failure leaves a light of zero area
    // and not the sums of an earlier run.
    record->area = record->inverseArea = 0;
    if (!record->elementAreas.create(faces)) {
        logDevError("elementAreas.create(%llu) failed", (unsigned long long)faces);
        return;
    }
    const Mat4f& m = instance.transformF;
    // With the areas, the world normals a small polygon mesh's light samples take.
    MeshLightQuad* quads = keepsLightQuads(*this) ? meshLightQuads(record) : nullptr;
    for (uint32_t f = 0; quads && f < faces; ++f) {
        const math::Vec4u& q = polygons[f];
        const float3 &p0 = points[q.x], &p1 = points[q.y], &p2 = points[q.z], &p3 = points[q.w];
        MeshLightQuad& c = quads[f];
        c.triangle = samePoint(p2, p3);
        c.low = c.triangle ? faceLightNormal(instance, cross(p1 - p0, p2 - p0))
                           : faceLightNormal(instance, cross(p1 - p0, p3 - p0));
        c.high = faceLightNormal(instance, cross(p3 - p2, p1 - p2));
        c.unused = 0;
    }
    float total = 0;
    for (uint32_t f = 0; f < faces; ++f) {
        float area;
        if (triangles.size) {
            const math::Vec3u& t = triangles[f];
            // Edges are transformed rather than points, so the translation drops out and the area
            // includes the instance's scale.
            const float3 p0 = points[t.x];
            area = 0.5f * length(cross(transformVector(m, points[t.y] - p0),
                                       transformVector(m, points[t.z] - p0)));
        } else {
            const math::Vec4u& q = polygons[f];
            const float3 p0 = points[q.x];
            const float3 e1 = transformVector(m, points[q.y] - p0);
            const float3 e2 = transformVector(m, points[q.z] - p0);
            // The quad is summed as two triangles that share the diagonal from p0 to p2, and
            // halved at the end: a unit square gives (1 + 1) * 0.5 = 1. Equal last indices mark a
            // triangle, which has no second part.
            area = length(cross(e1, e2));
            if (q.z != q.w) area += length(cross(e2, transformVector(m, points[q.w] - p0)));
            area *= 0.5f;
        }
        record->elementAreas[f] = area;
        total += area;
    }
    record->area = total;
    // A vanishing total gives an inverse of 0 instead of infinity, and so does a total so large
    // that its inverse falls below the limit.
    const float inverse = total >= 1e-24f ? 1.0f / total : 0.0f;
    record->inverseArea = inverse >= 1e-24f ? inverse : 0.0f;
}

// Does nothing for polygon meshes and for meshes with more triangles than the cache holds; the
// samplers use the same limit and do not read the cache beyond it.
void Mesh::prepareLightRecord(const Instance& instance) const {
    if (delegate) return delegate->prepareLightRecord(instance);
    LightRecord* record = instance.lightRecord;
    const uint64_t count = triangles.size;
    if (!record || count == 0 || count > kMeshLightCacheTriangles) return;
    MeshLightTriangle* cache = lightCache(record);
    for (uint64_t i = 0; i < count; ++i) {
        const math::Vec3u& t = triangles[i];
        const float3 &p0 = points[t.x], &p1 = points[t.y], &p2 = points[t.z];
        MeshLightTriangle& c = cache[i];
        c.v0 = transformPoint(instance.transformF, p0);
        c.v1 = transformPoint(instance.transformF, p1);
        c.v2 = transformPoint(instance.transformF, p2);
        c.normal = unit(normalToWorldV(instance.inverseF, unitOr001(cross(p1 - p0, p2 - p0))));
        c.centroid = (c.v0 + c.v1 + c.v2) * 0.33333334f;
        // The plane's offset along its normal, from which sampleEmission finds the distance to a
        // sampled point.
        c.d = dot(c.normal, c.v0);
    }
}

// Picks a point on the surface without regard to any receiver. On false the sample may already be
// partly written, so its contents must not be used.
bool Mesh::samplePoint(SurfaceSample& sample, const Instance& instance, float choice,
                       const float u[2]) const {
    if (delegate) return delegate->samplePoint(sample, instance, choice, u);
    const LightRecord* record = instance.lightRecord;
    const uint32_t faces = faceCount();
    if (!record || faces == 0 || record->elementAreas.size < faces) return false;
    const uint32_t k = pick(faces, choice);
    float3 local, normal;
    if (triangles.size) {
        const math::Vec3u& t = triangles[k];
        // The square root spreads points evenly over the triangle; without it they would crowd
        // towards p0. For u = (0.25, 0.5), r is 0.5, both b1 and b2 are 0.25, and p0 keeps the
        // weight 0.5.
        const float r = std::sqrt(u[0]);
        const float b1 = (1.0f - u[1]) * r, b2 = u[1] * r;
        const float3 &p0 = points[t.x], &p1 = points[t.y], &p2 = points[t.z];
        local = p0 * (1.0f - b1 - b2) + p1 * b1 + p2 * b2;
        normal = unitOr001(cross(p1 - p0, p2 - p0));
        sample.params[0] = b1;
        sample.params[1] = b2;
    } else {
        sampleQuadElement(sample.params, local, normal, u[0], u[1], k);
    }
    const Mat4d& m = instance.transform;
    // The position is computed with the double-precision transform, while the light samples below
    // use the float one.
    for (int i = 0; i < 3; ++i)
        sample.position[i] = m(i, 0) * local.x + m(i, 1) * local.y + m(i, 2) * local.z + m(i, 3);
    sample.normal = unit(normalToWorldV(instance.inverseF, normal));
    const float area = record->elementAreas[k];
    if (area < 1e-24f) return false;
    sample.pdf = 1.0f / (float(faces) * area);
    sample.element = k;
    return true;
}

bool Mesh::finishLightSample(LightSample& sample, const HitGeometry& shadingPoint,
                             const Instance& instance, const float3& localPoint,
                             const float3& localNormal, const float uv[2], float pdf,
                             uint32_t element) const {
    // Tells the reader of the sample that pdf is per unit area, not per solid angle.
    sample.flags |= LightSample::kAreaPdf;
    const float3 p = transformPoint(instance.transformF, localPoint);
    const float3 n = unit(normalToWorldV(instance.inverseF, localNormal));
    return sample.setFromPoint(shadingPoint, p, n, uv, pdf, element);
}

// Chooses the method by the kind and size of the mesh: cached normals for small polygon meshes,
// uniform area sampling for larger meshes of either kind, and culling with optional solid-angle
// sampling for small triangle meshes.
bool Mesh::sampleEmission(LightSample& sample, const Instance& instance,
                          const HitGeometry& shadingPoint, float choice, const float u[2]) const {
    if (delegate) return delegate->sampleEmission(sample, instance, shadingPoint, choice, u);
    if (keepsLightQuads(*this))
        return sampleLightQuad(*this, sample, instance, shadingPoint, choice, u);
    const LightRecord* record = instance.lightRecord;
    const uint32_t faces = faceCount();
    if (!record || faces == 0 || record->elementAreas.size < faces) return false;
    const float u1 = u[0], u2 = u[1];
    const float r = std::sqrt(u1);
    const float b1 = (1.0f - u2) * r, b2 = u2 * r;

    if (!triangles.size) {
        const uint32_t k = pick(faces, choice);
        const float area = record->elementAreas[k];
        if (area < 1e-24f) return false;
        const math::Vec4u& q = polygons[k];
        const float3 &p0 = points[q.x], &p1 = points[q.y], &p2 = points[q.z], &p3 = points[q.w];
        float3 point, normal;
        float uv[2];
        const float pdf = 1.0f / (float(faces) * area);
        if (samePoint(p2, p3)) {
            point = p0 * (1.0f - b1 - b2) + p1 * b1 + p2 * b2;
            normal = unitOr001(cross(p1 - p0, p2 - p0));
            uv[0] = b1, uv[1] = b2;
        } else if (u1 + u2 <= 1.0f) {
            // The point (u1, u2) of the unit square falls in the half at p0: (0.2, 0.3) weights
            // p0, p1 and p3 by 0.5, 0.2 and 0.3.
            point = p0 * (1.0f - u1 - u2) + p1 * u1 + p3 * u2;
            normal = unitOr001(cross(p1 - p0, p3 - p0));
            uv[0] = u1, uv[1] = u2;
        } else {
            // The other half is mirrored about p2: (0.8, 0.7) weights p2, p3 and p1 by 0.5, 0.2
            // and 0.3. The halves meet on the edge from p1 to p3.
            point = p2 * (u1 + u2 - 1.0f) + p3 * (1.0f - u1) + p1 * (1.0f - u2);
            normal = unitOr001(cross(p3 - p2, p1 - p2));
            uv[0] = u1, uv[1] = u2;
        }
        return finishLightSample(sample, shadingPoint, instance, point, normal, uv, pdf, k);
    }

    // n is the number of triangles that k was drawn from, all faces or only the candidates, and
    // the density must use that same number.
    auto uniformInTriangle = [&](uint32_t k, uint32_t n) {
        const float area = record->elementAreas[k];
        if (area < 1e-24f) return false;
        const math::Vec3u& t = triangles[k];
        const float3 &p0 = points[t.x], &p1 = points[t.y], &p2 = points[t.z];
        const float3 point = p0 * (1.0f - b1 - b2) + p1 * b1 + p2 * b2;
        const float3 normal = unitOr001(cross(p1 - p0, p2 - p0));
        const float uv[2] = {b1, b2};
        const float pdf = 1.0f / (float(n) * area);
        return finishLightSample(sample, shadingPoint, instance, point, normal, uv, pdf, k);
    };
    if (faces > kMeshLightCacheTriangles) return uniformInTriangle(pick(faces, choice), faces);

    // Small mesh lights: cull what cannot light the point, then sample the solid angle of
    // near triangles.
    const float3 p = shadingPoint.mode == 2                     ? shadingPoint.position
                     : (sample.flags & LightSample::kFrontSide) ? shadingPoint.above
                                                                : shadingPoint.below;
    const float3& receiverNormal = sideNormal(shadingPoint);
    const MeshLightTriangle* cache = lightCache(record);
    uint32_t candidates[kMeshLightCacheTriangles];
    const uint32_t nc = lightCandidates(candidates, cache, faces, p, receiverNormal, sample.flags);
    // Every triangle faces away from the point or lies wholly off its receiving side, so there is
    // nothing to sample.
    if (nc == 0) return false;
    uint32_t k, n;
    if (nc == faces) {
        k = pick(faces, choice);
        n = faces;
    } else {
        k = candidates[pick(nc, choice)];
        n = nc;
    }
    const MeshLightTriangle& t = cache[k];
    // Far triangles look almost flat from p, so area sampling serves them well. A triangle of area
    // 0.5 counts as near while its centroid is within 4 units, since 32 * 0.5 = 16 = 4 * 4.
    if (squaredDistance(t.centroid, p) >= 32.0f * record->elementAreas[k])
        return uniformInTriangle(k, n);
    const SphericalTriangle s = sphericalTriangle(t, p);
    if (s.solidAngle < 1e-24f) return false;
    float3 dir = sampleSphericalTriangle(s, u1, u2);
    const float cosine = dot(t.normal, dir);
    // Distance along dir to the triangle's plane. With p at the origin, a normal of (0, 0, -1) and
    // the plane at z = 3, d is -3, and dir (0, 0, 1) gives -3 / -1 = 3.
    const float distance = cosine != 0 ? (t.d - dot(t.normal, p)) / cosine : 0.0f;
    const float uv[2] = {0, 0};
    return sample.setFromMeshPoint(shadingPoint, dir, t.normal, uv, distance,
                                   1.0f / (float(n) * s.solidAngle), k);
}

// Gives the density with which sampleEmission would have chosen this hit from its origin. Despite
// the name it may be per solid angle; kAreaPdf in the hit's flags tells which.
bool Mesh::emissionAreaPdf(EmitterHit& hit) const {
    if (delegate) return delegate->emissionAreaPdf(hit);
    const LightRecord* record = hit.instance ? hit.instance->lightRecord : nullptr;
    const uint32_t faces = faceCount();
    const uint32_t k = hit.element;
    if (!record || k >= faces || record->elementAreas.size < faces) return false;
    const float area = record->elementAreas[k];
    // These meshes are sampled without culling, so all faces count.
    if (!triangles.size || faces > kMeshLightCacheTriangles) {
        if (area < 1e-24f) return false;
        hit.flags |= EmitterHit::kAreaPdf;
        hit.pdf = 1.0f / (float(faces) * area);
        return true;
    }
    const MeshLightTriangle* cache = lightCache(record);
    uint32_t candidates[kMeshLightCacheTriangles];
    const uint32_t nc =
        lightCandidates(candidates, cache, faces, hit.origin, hit.originNormal, hit.flags);
    // The hit triangle counts once whether or not the culling kept it, which also keeps n above 0.
    // With candidates 0, 2 and 5, a hit on 2 gives n = 3 and a hit on 4 gives n = 4.
    uint32_t n = 1;
    for (uint32_t i = 0; i < nc; ++i) n += candidates[i] != k;
    const MeshLightTriangle& t = cache[k];
    if (squaredDistance(t.centroid, hit.origin) < 32.0f * area) {
        const float omega = sphericalTriangle(t, hit.origin).solidAngle;
        if (omega < 1e-24f) return false;
        // The flag may still be set on the incoming hit, and must be cleared for a solid-angle
        // density.
        hit.flags &= ~uint32_t(EmitterHit::kAreaPdf);
        hit.pdf = 1.0f / (float(n) * omega);
        return true;
    }
    if (area < 1e-24f) return false;
    hit.flags |= EmitterHit::kAreaPdf;
    hit.pdf = 1.0f / (float(n) * area);
    return true;
}

}  // namespace hl::korvel
