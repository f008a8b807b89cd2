/*
 * Implements a rectangle centred on the object origin in the xy plane, as a kernel mesh and as a
 * light. prepareLightRecord builds a QuadLightShape inside the instance's light record, and must
 * run before sampleEmission, emissionAreaPdf or the illumination tests read that record.
 * sampleEmission chooses solid-angle or area sampling by distance, and emissionAreaPdf repeats the
 * choice to report the matching density. Separately, withinSpread projects a cone onto the
 * rectangle as a ConeFootprint, which samplePointFrom and pdfFrom use when it is small enough,
 * falling back to the whole area otherwise.
 */
#include "korvel/core/geometry/quad_surface.h"

#include <cmath>
#include <new>

#include "korvel/core/geometry/quad_light_shape.h"
#include "korvel/core/geometry/surface_helpers.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/util/disk_sampling.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

// The shape is constructed inside these raw bytes, so a larger QuadLightShape would overrun them.
static_assert(sizeof(QuadLightShape) <= sizeof(LightRecord::SamplingData::shape));

// Valid only after prepareLightRecord has constructed the shape; launder is what lets the address
// of the raw storage be used to reach that object.
const QuadLightShape& lightShape(const LightRecord& record) {
    return *std::launder(reinterpret_cast<const QuadLightShape*>(record.sampling.shape));
}

// The unit world normal: the third row of the double world-to-local transform.
float3 planeNormalD(const Mat4d& w) {
    // Normals transform by the inverse transpose, hence a row of w and not a column of the forward
    // matrix: it stays perpendicular under non-uniform scale. +z is the fallback for a row that
    // cannot be normalized.
    return normalizeOr(float3{float(w(2, 0)), float(w(2, 1)), float(w(2, 2))}, float3{0, 0, 1});
}

// Near points are sampled by solid angle, far ones by area.
bool isNear(const float3& p, const LightRecord& record) {
    const float3 d = p - lightShape(record).centre;
    // Both sides are squared lengths: an area of 2 puts the limit at 64, a distance of 8 from the
    // centre. Sampling and density lookup have to share this test, or the density would belong to
    // the other strategy.
    return dot(d, d) < 32.0f * record.area;
}

}  // namespace

QuadSurface::QuadSurface() {
    hasSpreadTest = 1;
    emitsWhenNonUniform = 1;
}

void QuadSurface::setSize(float x, float y) {
    if (x != sizeX || y != sizeY) {
        sizeX = x;
        sizeY = y;
        dirty = 1;
    }
    bounds = Aabbf{{-x / 2, -y / 2, 0}, {x / 2, y / 2, 0}};
}

void QuadSurface::uvToLocal(double local[3], float uv[2], double sx, double sy, double u,
                            double v) {
    // Shifts [0, 1] to a range centred on 0: sx = 4 and u = 0.25 give 1 - 2 = -1.
    local[0] = u * sx - sx / 2;
    local[1] = v * sy - sy / 2;
    local[2] = 0;
    uv[0] = float(u);
    uv[1] = float(v);
}

void QuadSurface::worldNormal(float3& normal, const RayD&, const RayHitD& hit,
                              const math::MatT<4, double>& w) const {
    worldNormalD(normal, hit.normal, w);
}

bool QuadSurface::shadingNormal(float3& normal, UvSet& uvs, const RayHit& hit,
                                const Instance& instance, bool wantUvs) const {
    const bool front = flatFacingNormal(normal, hit, instance);
    // Texture v runs against the hit's v, so it is flipped here as in evaluateHit and hitUvs;
    // positions are computed from the unflipped v.
    if (wantUvs) fillUvs(uvs, hit.hit.u, 1.0f - hit.hit.v);
    return front;
}

bool QuadSurface::evaluateHit(float3& objectPoint, HitGeometry& geometry, Frame& frame, UvSet& uvs,
                              const RayHit& hit, const Instance& instance, const Material*) const {
    const float u = hit.hit.u, v = hit.hit.v;
    objectPoint = {(u - 0.5f) * sizeX, (v - 0.5f) * sizeY, 0};
    return flatEvaluateHit(geometry, frame, uvs, objectPoint, u, 1.0f - v, hit, instance);
}

void QuadSurface::hitPoint(double point[3], const RayHitD& hit, const RayD&,
                           const Instance& instance) const {
    // The same mapping as in evaluateHit, but from the double-precision hit and carried on to
    // world space.
    const double local[3] = {(hit.u - 0.5) * sizeX, (hit.v - 0.5) * sizeY, 0};
    transformPoint(point, instance.transform, local);
}

bool QuadSurface::samplePoint(SurfaceSample& sample, const Instance& instance, float,
                              const float u[2]) const {
    // Guards the division by the area below, and stops a NaN area too.
    if (!(totalAreaOf(instance) >= 1e-24f)) return false;
    double local[3];
    uvToLocal(local, sample.params, sizeX, sizeY, u[0], u[1]);
    transformPoint(sample.position, instance.transform, local);
    sample.normal = planeNormalD(instance.inverse);
    sample.pdf = 1.0 / totalAreaOf(instance);
    sample.element = 0;
    return true;
}

void QuadSurface::computeAreas(const Instance& instance) const {
    const Mat4d& m = instance.transform;
    // The two edges in world space are matrix columns times the sizes. The length of their cross
    // product is the area of the parallelogram they span, so non-uniform scale and shear are
    // covered.
    const double a[3] = {sizeX * m(0, 0), sizeX * m(1, 0), sizeX * m(2, 0)};
    const double b[3] = {sizeY * m(0, 1), sizeY * m(1, 1), sizeY * m(2, 1)};
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                         a[0] * b[1] - a[1] * b[0]};
    storeSingleArea(instance, std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]));
}

bool QuadSurface::footprintApplies(const ConeFootprint* f) const {
    // The footprint must be small against the rectangle: at 2 by 2, half extents of 0.4 give 3.2 <
    // 4 and pass, while 0.5 gives 4 and fails. A null or invalid footprint fails too.
    return f && f->valid && 4.0 * (f->halfExtent[0] + f->halfExtent[1]) < double(sizeX) + sizeY;
}

bool QuadSurface::samplePointFrom(SurfaceSample& sample, const Instance& instance, const float3&,
                                  const ConeFootprint* f, float choice, const float u[2]) const {
    if (!footprintApplies(f)) return samplePoint(sample, instance, choice, u);
    // The unit-disk sample is stretched to the footprint's ellipse in local units. The axis scales
    // turn that ellipse back into a world disk of f->radius, which is why the density is one over
    // that disk's area.
    const math::Vec2f d = concentricSampleDisk({u[0], u[1]});
    const double x = d.x * f->halfExtent[0] + f->centre[0];
    const double y = d.y * f->halfExtent[1] + f->centre[1];
    // Outside the rectangle is no sample: clamping would pile density on the rim.
    if (x < -sizeX / 2.0 || x > sizeX / 2.0 || y < -sizeY / 2.0 || y > sizeY / 2.0) return false;
    const double disc = kPi * f->radius * f->radius;
    if (!(disc >= 1e-24)) return false;
    const double local[3] = {x, y, 0};
    sample.params[0] = float(x);
    sample.params[1] = float(y);
    transformPoint(sample.position, instance.transform, local);
    sample.normal = planeNormalD(instance.inverse);
    sample.pdf = 1.0 / disc;
    sample.element = 0;
    return true;
}

double QuadSurface::pdfFrom(const Instance& instance, const float3&, const float3&,
                            uint32_t element, const ConeFootprint* f) const {
    // Has to take the same branch as samplePointFrom for the same footprint, so that the density
    // matches the way the point was drawn.
    if (!footprintApplies(f)) return areaPdf(element, instance);
    return kInvPi / (f->radius * f->radius);
}

bool QuadSurface::sampleEmission(LightSample& sample, const Instance& instance,
                                 const HitGeometry& at, float, const float u[2]) const {
    const LightRecord* record = instance.lightRecord;
    if (!record) return false;
    const QuadLightShape& shape = lightShape(*record);
    const float3& p = at.mode == 2                               ? at.position
                      : (sample.flags & LightSample::kFrontSide) ? at.above
                                                                 : at.below;
    float3 point;
    float uv[2] = {0, 0};
    float pdf;
    if (isNear(p, *record)) {
        float3 offset;
        pdf = shape.sampleSolidAngle(offset, p, u[0], u[1]);
        // Zero is the signal for no sample, as when the rectangle subtends almost no solid angle
        // from p.
        if (pdf == 0) return false;
        point = p + offset;
        // The solid-angle sample yields only a point, so its uv costs an inverse transform; it is
        // done on request and uv otherwise stays 0.
        if (sample.flags & LightSample::kWantUv) {
            const float3 local = transformPoint(instance.inverseF, point);
            uv[0] = (local.x + sizeX / 2) / sizeX;
            uv[1] = (local.y + sizeY / 2) / sizeY;
        }
        // The flag tells which measure pdf is in, so both branches write it; a bit left over from
        // earlier would turn a solid-angle density into an area one.
        sample.flags &= ~LightSample::kAreaPdf;
    } else {
        if (!(record->area >= 1e-24f)) return false;
        point = transformPoint(instance.transformF,
                               float3{(u[0] - 0.5f) * sizeX, (u[1] - 0.5f) * sizeY, 0});
        uv[0] = u[0];
        uv[1] = u[1];
        sample.flags |= LightSample::kAreaPdf;
        pdf = record->inverseArea;
    }
    return sample.setFromPoint(at, point, shape.normal, uv, pdf, 0);
}

bool QuadSurface::emissionAreaPdf(EmitterHit& hit) const {
    const LightRecord* record = hit.instance ? hit.instance->lightRecord : nullptr;
    if (!record) return false;
    // Mirrors sampleEmission with the ray origin as the receiver: the same distance test, the same
    // area limit and the same measure flag.
    if (isNear(hit.origin, *record)) {
        const float omega = lightShape(*record).solidAngle(hit.origin);
        if (!(omega >= 1e-24f)) return false;
        hit.flags &= ~EmitterHit::kAreaPdf;
        hit.pdf = 1.0f / omega;
        return true;
    }
    if (!(record->area >= 1e-24f)) return false;
    hit.flags |= EmitterHit::kAreaPdf;
    hit.pdf = record->inverseArea;
    return true;
}

void QuadSurface::build(KernelDevice* device) {
    // Comes first because kernelScene and geometryId are overwritten below.
    releaseGeometry();
    const float x = sizeX / 2, y = sizeY / 2;
    // x changes fastest, the same corner order that prepareLightRecord passes to the light shape.
    const float corners[12] = {-x, -y, 0, x, -y, 0, -x, y, 0, x, y, 0};
    for (int i = 0; i < 12; ++i) m_vertices[i] = corners[i];
    kernelScene = kernelNewScene(device, SceneBuild::HighRobust);
    if (!kernelScene) return;
    geometryId =
        kernelAttachMesh(device, kernelScene, 4, m_vertices, 4, 3 * sizeof(float), m_indices, 1);
    kernelCommitScene(kernelScene);
}

void QuadSurface::hitUvs(UvSet& uvs, const float3&, float u, float v, uint32_t) const {
    fillUvs(uvs, u, 1.0f - v);
}

namespace {

// Whether some corner lies strictly above (reflectSide) or below the plane through p.
bool cornersReach(const QuadLightShape& shape, const float3& p, const float3& n, bool reflectSide) {
    // Height above the plane is linear across the rectangle, so its extremes lie at corners: if no
    // corner reaches the wanted side, no point of the light does.
    for (const float3& c : shape.corners) {
        const float h = dot(c - p, n);
        if (reflectSide ? h > 0 : h < 0) return true;
    }
    return false;
}

}  // namespace

bool QuadSurface::canIlluminate(const float3& point, const float3& normal, const Instance& instance,
                                bool reflectSide, bool twoSided) const {
    // A height of exactly 0 passes here, while isInFront demands a positive one; a NaN height
    // fails both.
    if (!(flatHeightD(point, instance) >= 0)) return false;
    if (reflectSide && twoSided) return true;
    // Without a record there are no corners to test, so the light is kept rather than dropped.
    if (!instance.lightRecord) return true;
    return cornersReach(lightShape(*instance.lightRecord), point, normal, reflectSide);
}

bool QuadSurface::isInFront(const float3& point, const Instance& instance) const {
    return flatHeight(point, instance) > 0;
}

bool QuadSurface::canIlluminateSide(const float3& point, const float3& normal,
                                    const Instance& instance, bool reflectSide) const {
    if (!(flatHeightD(point, instance) >= 0)) return false;
    if (!instance.lightRecord) return true;
    // There is no twoSided shortcut here, so the reflecting side is tested against the corners as
    // well.
    return cornersReach(lightShape(*instance.lightRecord), point, normal, reflectSide);
}

bool QuadSurface::withinSpread(ConeFootprint& out, const float3& point, float spread,
                               const Instance& instance) const {
    const double c = spread;
    const Mat4d& w = instance.inverse;
    const double q[3] = {point.x, point.y, point.z};
    double local[3];
    transformPoint(local, w, q);
    // spread is the cosine of the cone's half angle, so f is the tangent times the scaled height.
    // With spread 0.8 and height 2, f = 0.75 * 2 = 1.5, and an axis scale of 2 makes the local
    // half extent 0.75.
    const double f = std::sqrt(1.0 - c * c) * (local[2] * instance.axisScale[2]) / c;
    const double gx = f / instance.axisScale[0];
    const double gy = f / instance.axisScale[1];
    const double hx = local[0], hy = local[1];
    // Tests the box around the ellipse, so a footprint just off a corner of the rectangle can
    // still pass. NaN extents, as from a spread above 1, fail, and out stays unwritten on failure.
    if (!(hx + gx >= -sizeX / 2.0 && hx - gx <= sizeX / 2.0)) return false;
    if (!(hy + gy >= -sizeY / 2.0 && hy - gy <= sizeY / 2.0)) return false;
    out.centre[0] = hx;
    out.centre[1] = hy;
    out.halfExtent[0] = gx;
    out.halfExtent[1] = gy;
    out.radius = f;
    out.valid = 1;
    return true;
}

void QuadSurface::prepareLightRecord(const Instance& instance) const {
    LightRecord* record = instance.lightRecord;
    if (!record) return;
    const Mat4f& m = instance.transformF;
    const float x = sizeX / 2, y = sizeY / 2;
    // Placement new starts the lifetime of the object that lightShape later reads; running this
    // again replaces the shape after the transform or size has changed.
    auto* shape = new (record->sampling.shape) QuadLightShape();
    shape->build(transformPoint(m, {-x, -y, 0}), transformPoint(m, {x, -y, 0}),
                 transformPoint(m, {-x, y, 0}), transformPoint(m, {x, y, 0}));
    // Point the axes toward increasing local x, y and z, whatever the handedness.
    const Mat4f& w = instance.inverseF;
    if (dot(shape->xAxis, float3{w(0, 0), w(0, 1), w(0, 2)}) < 0) shape->xAxis = -shape->xAxis;
    if (dot(shape->yAxis, float3{w(1, 0), w(1, 1), w(1, 2)}) < 0) shape->yAxis = -shape->yAxis;
    // A mirrored transform turns the cross product around: scale (-1, 1, 1) gives axes -x and +y,
    // whose cross product is -z, and the third row of the inverse flips it to +z.
    if (dot(shape->normal, float3{w(2, 0), w(2, 1), w(2, 2)}) < 0) shape->normal = -shape->normal;
    // Copied after the flips, so that planeNormal gets the final direction.
    record->sampling.centre = shape->centre;
    record->sampling.planeNormal = shape->normal;
}

}  // namespace hl::korvel
