/*
 * Gives ray-hittable shapes their fallback behaviour, manages the kernel scene and geometry
 * handle, and holds the hit arithmetic that analytic surfaces share. Sampling fallbacks return
 * false and illumination tests return true, so a shape overrides only what it can answer.
 * Rebuilding and destruction both go through releaseGeometry. For an analytic hit,
 * analyticEvaluateHit takes its normal from analyticShadingNormal and builds the offset points and
 * the frame on it.
 */
#include "korvel/core/geometry/intersector.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/scene/uv_channels.h"

namespace hl::korvel {

Intersector::~Intersector() { releaseGeometry(); }

void Intersector::hitPoint(double point[3], const RayHitD& hit, const RayD& ray,
                           const Instance&) const {
    for (int i = 0; i < 3; ++i) point[i] = ray.org[i] + hit.t * ray.dir[i];
}

// Density of uniform sampling over one element: an area of 0.25 gives 4. A missing record, an
// element past the table and a tiny or NaN area all give 1.
double Intersector::areaPdf(uint32_t element, const Instance& instance) const {
    const LightRecord* record = instance.lightRecord;
    if (record && element < record->elementAreas.size) {
        const float area = record->elementAreas[element];
        if (area >= 1e-24f) return 1.0 / area;
    }
    return 1.0;
}

void Intersector::facingNormal(float3& normal, const RayHit& hit, const Instance& instance) const {
    UvSet scratch;
    shadingNormal(normal, scratch, hit, instance, false);
}

bool Intersector::samplePoint(SurfaceSample&, const Instance&, float, const float[2]) const {
    return false;
}

void Intersector::computeAreas(const Instance&) const {}

// Drops the viewpoint and footprint, so a shape that overrides only samplePoint still works here.
// pdfFrom falls back to areaPdf likewise; override the two together, or the densities will not
// match the samples.
bool Intersector::samplePointFrom(SurfaceSample& sample, const Instance& instance, const float3&,
                                  const ConeFootprint*, float choice, const float u[2]) const {
    return samplePoint(sample, instance, choice, u);
}

double Intersector::pdfFrom(const Instance& instance, const float3&, const float3&,
                            uint32_t element, const ConeFootprint*) const {
    return areaPdf(element, instance);
}

bool Intersector::sampleEmission(LightSample&, const Instance&, const HitGeometry&, float,
                                 const float[2]) const {
    return false;
}

bool Intersector::emissionAreaPdf(EmitterHit&) const { return false; }

void Intersector::build(KernelDevice*) {}

bool Intersector::isPoint() const { return false; }

void Intersector::prepareCompile() {}

void Intersector::hitUvs(UvSet&, const float3&, float, float, uint32_t) const {}

void Intersector::tangent(float4& out, const RayHit&, const math::MatT<4, double>&,
                          uint32_t) const {
    out = float4{};
}

int Intersector::reserved19() const { return 0; }
int Intersector::reserved20() const { return 0; }
void Intersector::reserved21() {}

bool Intersector::canIlluminate(const float3&, const float3&, const Instance&, bool, bool) const {
    return true;
}

bool Intersector::isInFront(const float3&, const Instance&) const { return true; }

bool Intersector::canIlluminateSide(const float3&, const float3&, const Instance&, bool) const {
    return true;
}

// True does not mean the footprint was filled: here it stays as the caller passed it.
bool Intersector::withinSpread(ConeFootprint&, const float3&, float, const Instance&) const {
    return true;
}

void Intersector::prepareLightRecord(const Instance&) const {}

void Intersector::expandElementMaterials(Vector<Material*>&, Material*) {}

void Intersector::escapeHit(DomeHit&, const float3&, int32_t) const {}

// The geometry is detached while its scene still exists, and each handle is reset once let go, so
// a second call does nothing.
void Intersector::releaseGeometry() {
    if (geometryId != kInvalidId) {
        kernelDetachGeometry(kernelScene, geometryId);
        geometryId = kInvalidId;
    }
    if (kernelScene) {
        kernelReleaseScene(kernelScene);
        kernelScene = nullptr;
    }
}

void Intersector::buildUserGeometry(KernelDevice* device, const UserGeometry* geometry) {
    releaseGeometry();
    kernelScene = kernelNewScene(device, SceneBuild::High);
    // On failure the handles stay null and kInvalidId, as releaseGeometry left them.
    if (!kernelScene) return;
    geometryId = kernelAttachUserGeometry(device, kernelScene, geometry, 1);
    kernelCommitScene(kernelScene);
}

uint32_t Intersector::uvChannelFor(const Instance& instance, int64_t channel,
                                   const korvel_sdk::Node& uvSource) const {
    // The range test follows the lookup, so a looked-up channel is checked too: 3 stays 3, while
    // -1 and 16 become 0. The result is thus a valid index into UvSet.
    if (channel == -2) channel = namedUvChannel(uvSource, instance.path.parent(0));
    return channel < 0 || channel > 15 ? 0u : static_cast<uint32_t>(channel);
}

void Intersector::shadingQuery(float4& out, const RayHit& hit, const Instance& instance,
                               int64_t channel, const korvel_sdk::Node& uvSource) const {
    tangent(out, hit, instance.transform, uvChannelFor(instance, channel, uvSource));
}

void Intersector::noteInstanceScale(float scale) {
    const bool positive = scale > 0;
    // NaN fails both comparisons with 0, so it needs its own test. State 2 is final: scales 1, -1,
    // 1 give states 1, 2, 2.
    const bool negativeOrNan = scale < 0 || std::isnan(scale);
    if (scaleState == 0) {
        scaleState = positive ? 1 : 2;
    } else if (scaleState == 1 && negativeOrNan) {
        scaleState = 2;
    }
}

void Surface::tangent(float4& out, const RayHit&, const math::MatT<4, double>& m, uint32_t) const {
    // The first column is where the transform sends the object's x axis: (0, 2, 0) gives the
    // tangent (0, 1, 0, 1). A column shorter than 1e-8 falls back to world x.
    const double x = m(0, 0), y = m(1, 0), z = m(2, 0);
    const double len2 = x * x + y * y + z * z;
    if (len2 < 1e-16) {
        out = {1, 0, 0, 1};
        return;
    }
    const double inv = 1.0 / std::sqrt(len2);
    out = {static_cast<float>(x * inv), static_cast<float>(y * inv), static_cast<float>(z * inv),
           1.0f};
}

namespace {

// n_world = (M^-1)^T n_object, normalised.
float3 normalToWorld(const float ng[3], const math::MatT<4, float>& inverse) {
    // Swapping the indices applies the transpose without forming it. Under a scale of 2 along x
    // the inverse is diag(0.5, 1, 1), so (1, 1, 0) becomes (0.447, 0.894, 0) and stays
    // perpendicular to the stretched surface.
    float n[3];
    for (int j = 0; j < 3; ++j)
        n[j] = inverse(0, j) * ng[0] + inverse(1, j) * ng[1] + inverse(2, j) * ng[2];
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const float inv = len > 0 ? 1.0f / len : 0.0f;
    return {n[0] * inv, n[1] * inv, n[2] * inv};
}

void fillUvs(UvSet& uvs, float u, float v) {
    for (auto& channel : uvs.uv) {
        channel[0] = u;
        channel[1] = v;
    }
}

}  // namespace

// m is the world-to-object matrix, so this is the normalToWorld rule with its sums in double. The
// result is not turned against the ray.
void Surface::analyticWorldNormal(float3& normal, const RayHitD& hit,
                                  const math::MatT<4, double>& m) const {
    float n[3];
    for (int j = 0; j < 3; ++j)
        n[j] = static_cast<float>(m(0, j) * hit.normal[0] + m(1, j) * hit.normal[1] +
                                  m(2, j) * hit.normal[2]);
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const float inv = len > 0 ? 1.0f / len : 0.0f;
    normal = {n[0] * inv, n[1] * inv, n[2] * inv};
}

bool Surface::analyticShadingNormal(float3& normal, UvSet& uvs, const RayHit& hit,
                                    const Instance& instance, bool wantUvs) const {
    const float3 n = normalToWorld(hit.hit.ng, instance.inverseF);
    // A dot product of 0, a ray along the surface, counts as front. With n and the direction both
    // (0, 0, 1) the product is 1, so the normal flips to (0, 0, -1) and the result is false.
    const bool front = n.x * hit.ray.dir[0] + n.y * hit.ray.dir[1] + n.z * hit.ray.dir[2] <= 0;
    normal = front ? n : float3{-n.x, -n.y, -n.z};
    if (wantUvs) fillUvs(uvs, hit.hit.u, hit.hit.v);
    return front;
}

bool Surface::analyticEvaluateHit(float3& objectPoint, HitGeometry& geometry, Frame& frame,
                                  UvSet& uvs, const RayHit& hit, const Instance& instance) const {
    const auto& r = hit.ray;
    const float3 p{r.org[0] + r.tfar * r.dir[0], r.org[1] + r.tfar * r.dir[1],
                   r.org[2] + r.tfar * r.dir[2]};
    const math::MatT<4, float>& m = instance.inverseF;
    objectPoint = {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3),
                   m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3),
                   m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3)};
    float3 n;
    const bool front = analyticShadingNormal(n, uvs, hit, instance, true);
    geometry.position = p;
    geometry.shadingNormal = geometry.geometricNormal = n;
    // Float spacing grows with magnitude, so the offset does too: a largest coordinate of 10 and a
    // distance of 100 give about 3.8e-4. As n already faces the ray, above lies on the side the
    // ray came from.
    const float e = hitOffsetEpsilon(p, r.tfar);
    geometry.above = {p.x + n.x * e, p.y + n.y * e, p.z + n.z * e};
    geometry.below = {p.x - n.x * e, p.y - n.y * e, p.z - n.z * e};
    geometry.mode = 0;
    frame.setFromNormal(n);
    return front;
}

}  // namespace hl::korvel
