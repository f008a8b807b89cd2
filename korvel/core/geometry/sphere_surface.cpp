/*
 * Intersects, shades and samples spheres stored as an object-space centre and radius. The kernel
 * reaches the bounds and ray tests through the record the constructor fills and `build` hands
 * over. A hit carries just the outward unit normal and (u, v), from which the evaluation methods
 * rebuild the surface point and tangent. Sampling picks directions uniformly over the whole sphere
 * and reports one over the instance's world area as the density.
 */
#include "korvel/core/geometry/sphere_surface.h"

#include <cmath>

#include "korvel/core/geometry/quadratic.h"
#include "korvel/core/geometry/surface_helpers.h"
#include "korvel/core/lights/light_sample.h"

namespace hl::korvel {

namespace {

constexpr float kCos90 = 6.123233995736766e-17f;

// The sphere's (u, v) of a unit direction, z up.
void sphereUv(float uv[2], double x, double y, double z) {
    // Negating both arguments puts the jump of u between 0 and 1 on the +x side: (-1, 0, 0) gives
    // u = 0.5 and (0, 1, 0) gives 0.25. v is 0 at the +z pole and 1 at the -z pole.
    uv[0] = static_cast<float>(std::atan2(-y, -x) * kInvTwoPi + 0.5);
    // The clamp matters because rounding can leave |z| slightly above 1, where asin returns NaN.
    uv[1] = static_cast<float>(0.5 - std::asin(std::fmin(1.0, std::fmax(-1.0, z))) * kInvPi);
}

// A uniform unit direction from two sample numbers.
void uniformDirection(double d[3], float u1, float u2) {
    // Equal steps in z cut equal areas from a sphere, so a uniform z gives a uniform direction. r
    // equals sqrt(1 - z²): u2 = 0.5 gives z = 0 and r = 1, while u2 = 0 gives the pole with r = 0.
    const double z = 1.0 - 2.0 * u2;
    const double r = 2.0 * std::sqrt(std::fmax(0.0, (1.0 - u2) * double(u2)));
    const double phi = 2.0 * kPi * u1;
    d[0] = r * std::cos(phi);
    d[1] = r * std::sin(phi);
    d[2] = z;
}

}  // namespace

// `t` is the far limit on entry and the hit distance on success; on a miss, `t`, `normal` and `uv`
// are left untouched. `dir` need not be of unit length, as distances are in multiples of it.
bool intersectSphere(double& t, float normal[3], float uv[2], const double org[3],
                     const double dir[3], const SphereRecord& s, double tnear) {
    const double o[3] = {org[0] - s.centre[0], org[1] - s.centre[1], org[2] - s.centre[2]};
    const double r = s.radius;
    const double c0 = o[0] * o[0] + o[1] * o[1] + o[2] * o[2] - r * r;
    const double c1 = 2.0 * (dir[0] * o[0] + dir[1] * o[1] + dir[2] * o[2]);
    const double c2 = dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2];
    double roots[2];
    const int n = solveQuadraticD(roots, c0, c1, c2);
    if (n == 0) return false;
    // A direction of almost zero length leaves a single linear root; filling the second slot keeps
    // the min and max below from reading an unset value.
    if (n == 1) roots[1] = kFloatMax;
    const double t0 = std::fmin(roots[0], roots[1]);
    const double t1 = std::fmax(roots[0], roots[1]);
    if (!(t1 > tnear)) return false;
    // The far root serves origins inside the sphere and near crossings already passed. For radius
    // 1 at the origin and a ray from (0, 0, -3) along +z the roots are 2 and 4: tnear = 0 reports
    // 2, tnear = 2 reports 4, tnear = 4 misses. The kernel callback relies on this when it raises
    // tnear to a crossing that the filters dropped.
    const double hitT = t0 <= tnear ? t1 : t0;
    if (!(hitT < t)) return false;
    double p[3];
    for (int k = 0; k < 3; ++k) p[k] = o[k] + hitT * dir[k];
    const double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // A sphere of zero radius can be hit at its centre, where no normal exists, so that counts as
    // a miss.
    if (!(len > 0)) return false;
    for (int k = 0; k < 3; ++k) p[k] /= len;
    normal[0] = float(p[0]);
    normal[1] = float(p[1]);
    normal[2] = float(p[2]);
    sphereUv(uv, p[0], p[1], p[2]);
    t = hitT;
    return true;
}

void sphereBounds(const void* records, uint32_t primId, float lower[3], float upper[3]) {
    const SphereRecord& s = static_cast<const SphereRecord*>(records)[primId];
    for (int k = 0; k < 3; ++k) {
        lower[k] = s.centre[k] - s.radius;
        upper[k] = s.centre[k] + s.radius;
    }
}

bool sphereIntersect(const void* records, uint32_t primId, const UserRay& ray, UserHit& hit) {
    const SphereRecord& s = static_cast<const SphereRecord*>(records)[primId];
    // Starting from tfar makes a crossing at or past the ray's end a miss.
    double t = ray.tfar;
    float uv[2];
    if (!intersectSphere(t, hit.normal, uv, ray.org, ray.dir, s, ray.tnear)) return false;
    hit.t = t;
    hit.u = uv[0];
    hit.v = uv[1];
    hit.primId = primId;
    return true;
}

bool evaluateSphereHit(float3& objectPoint, HitGeometry& geometry, Frame& frame, UvSet& uvs,
                       const SphereRecord& s, const RayHit& hit, const Instance& instance) {
    const float* n = hit.hit.ng;
    // The point comes from the normal instead of the ray, so its error does not grow with the hit
    // distance; this needs `ng` to be of unit length still.
    objectPoint = {s.centre[0] + s.radius * n[0], s.centre[1] + s.radius * n[1],
                   s.centre[2] + s.radius * n[2]};
    float3 wn = normalizeOr(normalToWorld(instance.inverseF, n), float3{0, 0, 1});
    const bool front = wn.x * hit.ray.dir[0] + wn.y * hit.ray.dir[1] + wn.z * hit.ray.dir[2] <= 0;
    // The shading normal is turned towards the ray's origin, and the return value keeps which side
    // was met; a grazing ray counts as front.
    if (!front) wn = {-wn.x, -wn.y, -wn.z};
    const float3 p = transformPoint(instance.transformF, objectPoint);
    setHitGeometry(geometry, p, wn, hit.ray.tfar);
    fillUvs(uvs, hit.hit.u, hit.hit.v);
    // The azimuthal tangent (-n.y, n.x, 0).
    const float3 t{n[0] * kCos90 - n[1], n[1] * kCos90 + n[0], 0};
    // At the poles the azimuthal tangent vanishes, hence the fallback to world x.
    const float3 wt = normalizeOr(transformVector(instance.transformF, t), float3{1, 0, 0});
    frame.fromNormalTangent(wn, float4{wt.x, wt.y, wt.z, 1.0f});
    return front;
}

SphereSurface::SphereSurface() {
    // The cast to the base matters: the callbacks turn the void pointer straight back into a
    // SphereRecord array, here of one element. The record points into this object, so the surface
    // must stay at its address while kernel geometry uses it.
    m_geometry = {static_cast<const SphereRecord*>(this), sphereBounds, sphereIntersect};
}

void SphereSurface::set(const float3& newCentre, float newRadius) {
    if (centre[0] != newCentre.x || centre[1] != newCentre.y || centre[2] != newCentre.z ||
        radius != newRadius) {
        centre[0] = newCentre.x;
        centre[1] = newCentre.y;
        centre[2] = newCentre.z;
        radius = newRadius;
        dirty = 1;
    }
    // Runs even without a change, so a first call that repeats the initial values still fills the
    // bounds. It writes three floats from each address, relying on x, y and z being adjacent.
    sphereBounds(static_cast<const SphereRecord*>(this), 0, &bounds.min.x, &bounds.max.x);
}

bool SphereSurface::evaluateHit(float3& objectPoint, HitGeometry& geometry, Frame& frame,
                                UvSet& uvs, const RayHit& hit, const Instance& instance,
                                const Material*) const {
    return evaluateSphereHit(objectPoint, geometry, frame, uvs, *this, hit, instance);
}

void SphereSurface::hitPoint(double point[3], const RayHitD& hit, const RayD&,
                             const Instance& instance) const {
    const double local[3] = {centre[0] + double(radius) * hit.normal[0],
                             centre[1] + double(radius) * hit.normal[1],
                             centre[2] + double(radius) * hit.normal[2]};
    transformPoint(point, instance.transform, local);
}

bool SphereSurface::samplePoint(SurfaceSample& sample, const Instance& instance, float,
                                const float u[2]) const {
    // Turns away a vanishing or NaN area before the division below.
    if (!(totalAreaOf(instance) >= 1e-24f)) return false;
    double d[3];
    uniformDirection(d, u[0], u[1]);
    sphereUv(sample.params, d[0], d[1], d[2]);
    const Mat4d& m = instance.transform;
    float3 n{float(m(0, 0) * d[0] + m(0, 1) * d[1] + m(0, 2) * d[2]),
             float(m(1, 0) * d[0] + m(1, 1) * d[1] + m(1, 2) * d[2]),
             float(m(2, 0) * d[0] + m(2, 1) * d[1] + m(2, 2) * d[2])};
    sample.normal = normalizeOr(n, float3{0, 0, 1});
    const double local[3] = {centre[0] + radius * d[0], centre[1] + radius * d[1],
                             centre[2] + radius * d[2]};
    transformPoint(sample.position, m, local);
    sample.pdf = 1.0 / totalAreaOf(instance);
    sample.element = 0;
    return true;
}

void SphereSurface::computeAreas(const Instance& instance) const {
    const Mat4d& m = instance.transform;
    double a[3];
    for (int i = 0; i < 3; ++i) {
        const double len = std::sqrt(m(i, 0) * m(i, 0) + m(i, 1) * m(i, 1) + m(i, 2) * m(i, 2));
        // The length of row i times the radius is the transformed sphere's half extent along world
        // axis i, used as a semi-axis.
        a[i] = std::fabs(len * m(3, 3)) * radius;
    }
    // Thomsen's approximation of an ellipsoid's surface.
    constexpr double p = 1.6075, invP = 0.6220839813374806;
    const double mean =
        (std::pow(a[2] * a[0], p) + std::pow(a[1] * a[0], p) + std::pow(a[2] * a[1], p)) / 3.0;
    // Equal axes give the plain sphere area: with every a[i] = 2 the products are 4, the power
    // mean returns 4, and the area is about 50.27.
    storeSingleArea(instance, double(12.566371f) * std::pow(mean, invP));
}

bool SphereSurface::sampleEmission(LightSample& sample, const Instance& instance,
                                   const HitGeometry& at, float, const float u[2]) const {
    const float z = 1.0f - 2.0f * u[1];
    const float r = 2.0f * std::sqrt(std::fmax(0.0f, (1.0f - u[1]) * u[1]));
    const float phi = 6.2831855f * u[0];
    const float3 d{r * std::cos(phi), r * std::sin(phi), z};
    float uv[2];
    sphereUv(uv, d.x, d.y, d.z);
    const float3 local{centre[0] + radius * d.x, centre[1] + radius * d.y,
                       centre[2] + radius * d.z};
    const float3 point = transformPoint(instance.transformF, local);
    const float3 normal = normalizeOr(transformVector(instance.transformF, d), float3{0, 0, 1});
    // Set with |= so that flags already in the sample survive. The point was drawn without regard
    // to `at`, so it may lie on the sphere's far side.
    sample.flags |= LightSample::kAreaPdf;
    return sample.setFromPoint(at, point, normal, uv, inverseAreaOf(instance), 0);
}

bool SphereSurface::emissionAreaPdf(EmitterHit& hit) const { return flatLightPdf(hit); }

void SphereSurface::build(KernelDevice* device) { buildUserGeometry(device, &m_geometry); }

void SphereSurface::hitUvs(UvSet& uvs, const float3&, float u, float v, uint32_t) const {
    fillUvs(uvs, u, v);
}

void SphereSurface::tangent(float4& out, const RayHit& hit, const math::MatT<4, double>& m,
                            uint32_t) const {
    const float* n = hit.hit.ng;
    const double t[3] = {n[0] * double(kCos90) - n[1], n[1] * double(kCos90) + n[0], 0};
    double w[3];
    for (int r = 0; r < 3; ++r) w[r] = m(r, 0) * t[0] + m(r, 1) * t[1] + m(r, 2) * t[2];
    const double l2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    // The negated test also sends NaN to the fallback, along with the poles and transforms that
    // shrink the tangent below 1e-8.
    if (!(l2 >= 1e-16)) {
        out = {1, 0, 0, 1};
        return;
    }
    const double inv = 1.0 / std::sqrt(l2);
    out = {float(w[0] * inv), float(w[1] * inv), float(w[2] * inv), 1.0f};
}

namespace {

// Whether the sphere reaches above (reflectSide) or below the plane through p with normal n.
template <class T>
bool sphereReaches(const T q[3], T s, const float3& p, const float3& n, bool reflectSide) {
    const T nn[3] = {T(n.x), T(n.y), T(n.z)};
    const T pp[3] = {T(p.x), T(p.y), T(p.z)};
    T v = 0;
    const T sign = reflectSide ? T(1) : T(-1);
    // For a unit normal the sum is the centre's signed height plus or minus s. A centre 1 below
    // the plane with s = 3 gives 2 and -4, reaching both sides; s = 0.5 gives -0.5 above, so that
    // side is not reached.
    for (int k = 0; k < 3; ++k) v += (q[k] + sign * nn[k] * s - pp[k]) * nn[k];
    // Merely touching the plane counts for neither side; a NaN fails the reflect side but passes
    // the other.
    return reflectSide ? v > 0 : !(v >= 0);
}

}  // namespace

bool SphereSurface::canIlluminate(const float3& point, const float3& normal,
                                  const Instance& instance, bool reflectSide, bool twoSided) const {
    if (reflectSide && twoSided) return true;
    double q[3];
    const double c[3] = {centre[0], centre[1], centre[2]};
    transformPoint(q, instance.transform, c);
    // The absolute value keeps the world radius from going negative under a negative scale.
    const double s = std::fabs(double(instance.scale)) * radius;
    return sphereReaches<double>(q, s, point, normal, reflectSide);
}

// The same test in floats, without the two-sided shortcut, so near tangency it can differ from
// `canIlluminate`.
bool SphereSurface::canIlluminateSide(const float3& point, const float3& normal,
                                      const Instance& instance, bool reflectSide) const {
    const float3 c = transformPoint(instance.transformF, float3{centre[0], centre[1], centre[2]});
    const float q[3] = {c.x, c.y, c.z};
    return sphereReaches<float>(q, std::fabs(instance.scale) * radius, point, normal, reflectSide);
}

}  // namespace hl::korvel
