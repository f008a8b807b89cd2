#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "hl/math.h"
#include "hl/string.h"
#include "korvel/core/geometry/frame.h"
#include "korvel/core/geometry/ray_kernel.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel {

class Instance;
class Material;
struct LightSample;  // filled by `sampleEmission`
struct EmitterHit;   // read and written by `emissionAreaPdf` (lights/emitter_hit.h)

using Aabbf = math::AabbT<float>;

/// A ray in doubles: origin, direction.
struct RayD {
    double org[3];
    double dir[3];
};

/// Closest hit of a double-precision query. `t` is the farthest distance to look on input and
/// the hit distance on output; the caller presets `primId` and `instanceId` to -1.
struct RayHitD {
    double t = 0;
    float normal[3] = {0, 0, 0};
    float u = 0, v = 0;
    int32_t primId = -1;
    int32_t instanceId = -1;
};

/// Geometry of a shading point.
struct HitGeometry {
    float3 position;
    float3 above;            // moved outward along the shading normal by the offset epsilon
    float3 below;            // moved inward by the same epsilon
    float3 shadingNormal;    // turned to face the incoming ray
    float3 geometricNormal;  // turned the same way
    /// 0: sides tested with the shading normal, 1: with the geometric normal, 2: no side test.
    uint32_t mode = 0;
};

/// One (u, v) pair per UV channel.
struct UvSet {
    float uv[16][2];
};

/// A point sampled on a surface.
struct SurfaceSample {
    double position[3];
    double pdf;       // per unit area
    float params[2];  // the shape's sample parameters, when it has any
    float3 normal;
    uint32_t element = 0;
};

/// The part of a planar light that a cone of directions from a point can see, in the light's
/// local frame; filled by `withinSpread`.
struct ConeFootprint {
    double centre[2] = {0, 0};
    double halfExtent[2] = {0, 0};
    double radius = 0;  // world units
    uint8_t valid = 0;
};

/// Where a ray that left the scene meets the environment's dome.
struct DomeHit {
    double distance = 0;
    float uv[2] = {0, 0};
    int32_t primId = -1;
    int32_t cell = -1;
};

constexpr float kFloatMax = 3.4028235e38f;

/// Every shape a ray can hit. One intersector holds a shape in object space and may be placed
/// by many instances; it builds its own kernel scene and answers the solvers' questions after a
/// hit. Query and sampling operations only read it, from any number of threads.
class Intersector {
public:
    Intersector() = default;
    Intersector(const Intersector&) = delete;
    Intersector& operator=(const Intersector&) = delete;
    virtual ~Intersector();

    virtual uint32_t elementCount() const = 0;
    /// World normal of a double-precision hit (which carries the object-space normal).
    virtual void worldNormal(float3& normal, const RayD& ray, const RayHitD& hit,
                             const math::MatT<4, double>& worldToObject) const = 0;
    /// Normal turned against the ray, and the UV sets when asked; true when the hit faces the ray.
    virtual bool shadingNormal(float3& normal, UvSet& uvs, const RayHit& hit,
                               const Instance& instance, bool wantUvs) const = 0;
    virtual bool evaluateHit(float3& objectPoint, HitGeometry& geometry, Frame& frame, UvSet& uvs,
                             const RayHit& hit, const Instance& instance,
                             const Material* material) const = 0;
    virtual void hitPoint(double point[3], const RayHitD& hit, const RayD& ray,
                          const Instance& instance) const;
    virtual double areaPdf(uint32_t element, const Instance& instance) const;
    virtual void facingNormal(float3& normal, const RayHit& hit, const Instance& instance) const;
    virtual bool samplePoint(SurfaceSample& sample, const Instance& instance, float choice,
                             const float u[2]) const;
    virtual void computeAreas(const Instance& instance) const;
    /// A point seen from `from`; `footprint`, when given and valid, narrows the choice.
    virtual bool samplePointFrom(SurfaceSample& sample, const Instance& instance,
                                 const float3& from, const ConeFootprint* footprint, float choice,
                                 const float u[2]) const;
    virtual double pdfFrom(const Instance& instance, const float3& from, const float3& point,
                           uint32_t element, const ConeFootprint* footprint) const;
    /// A point on the light toward a shading point; `sample.flags` tells which sides receive.
    virtual bool sampleEmission(LightSample& sample, const Instance& instance,
                                const HitGeometry& shadingPoint, float choice,
                                const float u[2]) const;
    virtual bool emissionAreaPdf(EmitterHit& hit) const;
    virtual void build(KernelDevice* device);
    virtual bool isPoint() const;
    virtual void prepareCompile();
    virtual void hitUvs(UvSet& uvs, const float3& normal, float u, float v, uint32_t prim) const;
    /// Tangent direction and handedness sign at a hit.
    virtual void tangent(float4& out, const RayHit& hit, const math::MatT<4, double>& transform,
                         uint32_t channel) const;
    virtual int reserved19() const;
    virtual int reserved20() const;
    virtual void reserved21();
    virtual bool canIlluminate(const float3& point, const float3& normal, const Instance& instance,
                               bool reflectSide, bool twoSided) const;
    virtual bool isInFront(const float3& point, const Instance& instance) const;
    virtual bool canIlluminateSide(const float3& point, const float3& normal,
                                   const Instance& instance, bool reflectSide) const;
    virtual bool withinSpread(ConeFootprint& out, const float3& point, float spread,
                              const Instance& instance) const;
    virtual void prepareLightRecord(const Instance& instance) const;
    /// Meshes widen a per-element material table to their faces.
    virtual void expandElementMaterials(Vector<Material*>& table, Material* fallback);
    /// Where a ray leaving the scene along `direction` meets the dome; only the environment's
    /// spherical map answers it.
    virtual void escapeHit(DomeHit& hit, const float3& direction, int32_t primId) const;

    /// Replaces the node the intersector answers for.
    void setNode(const korvel_sdk::Node& newNode) { node = newNode; }

    /// Detaches and releases the kernel geometry and scene, when there are any.
    void releaseGeometry();
    /// Tangent at a hit for a texture input: `channel` is the input's stored UV channel, -2
    /// meaning "take it from the transform above the instance through `uvSource`".
    void shadingQuery(float4& out, const RayHit& hit, const Instance& instance, int64_t channel,
                      const korvel_sdk::Node& uvSource) const;
    /// The channel `shadingQuery` would use, 0 to 15.
    uint32_t uvChannelFor(const Instance& instance, int64_t channel,
                          const korvel_sdk::Node& uvSource) const;
    /// Tracks whether every instance scale seen so far is positive.
    void noteInstanceScale(float scale);

    korvel_sdk::Node node;
    uint8_t valid = 1;
    hl::String name;
    int32_t index = -1;
    int32_t reservedIdA = -1;
    int32_t reservedIdB = -1;
    uint8_t scaleState = 0;  // 0 none seen, 1 all positive, 2 at least one not
    uint8_t excluded = 0;
    uint8_t dirty = 1;
    Aabbf bounds{{kFloatMax, kFloatMax, kFloatMax}, {-kFloatMax, -kFloatMax, -kFloatMax}};
    KernelScene* kernelScene = nullptr;
    uint32_t geometryId = kInvalidId;
    uint8_t emitsWhenNonUniform = 0;
    uint8_t unbounded = 0;
    uint8_t cannotEmit = 0;
    uint8_t hasSpreadTest = 0;
    uint8_t isMesh = 0;  ///< set by Mesh alone: the hit stage then evaluates its hits inline

protected:
    /// The common build: a fresh high-quality kernel scene holding one user geometry.
    void buildUserGeometry(KernelDevice* device, const UserGeometry* geometry);
};

/// Base of every surface class: bounds start at zero, and the tangent follows the transform.
class Surface : public Intersector {
public:
    Surface() { bounds = Aabbf{}; }

    void tangent(float4& out, const RayHit& hit, const math::MatT<4, double>& transform,
                 uint32_t channel) const override;

protected:
    // The common analytic-surface answers: the object-space normal of the hit carried to world
    // space and turned against the ray, the hit's (u, v) in every channel.
    void analyticWorldNormal(float3& normal, const RayHitD& hit,
                             const math::MatT<4, double>& worldToObject) const;
    bool analyticShadingNormal(float3& normal, UvSet& uvs, const RayHit& hit,
                               const Instance& instance, bool wantUvs) const;
    bool analyticEvaluateHit(float3& objectPoint, HitGeometry& geometry, Frame& frame, UvSet& uvs,
                             const RayHit& hit, const Instance& instance) const;
};

/// A surface answering hits the common analytic way: one element, the kernel's object-space
/// normal carried to world space and turned against the ray, the hit's (u, v) in every channel.
class AnalyticSurface : public Surface {
public:
    uint32_t elementCount() const override { return 1; }
    void worldNormal(float3& normal, const RayD&, const RayHitD& hit,
                     const math::MatT<4, double>& worldToObject) const override {
        analyticWorldNormal(normal, hit, worldToObject);
    }
    bool shadingNormal(float3& normal, UvSet& uvs, const RayHit& hit, const Instance& instance,
                       bool wantUvs) const override {
        return analyticShadingNormal(normal, uvs, hit, instance, wantUvs);
    }
    bool evaluateHit(float3& objectPoint, HitGeometry& geometry, Frame& frame, UvSet& uvs,
                     const RayHit& hit, const Instance& instance, const Material*) const override {
        return analyticEvaluateHit(objectPoint, geometry, frame, uvs, hit, instance);
    }
};

/// Offset epsilon of a hit point: 3.814688e-6 times its largest coordinate magnitude or the hit
/// distance, whichever is larger, but at least 1e-12. Inline: every hit takes one.
inline float hitOffsetEpsilon(const float3& p, float distance) {
    const float largest = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z), distance});
    return std::max(3.814688e-6f * largest, 1e-12f);
}

}  // namespace hl::korvel
