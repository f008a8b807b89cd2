#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"
#include "korvel/core/lights/environment.h"
#include "korvel/core/materials/distribution.h"
#include "korvel/core/textures/texture_cache.h"
#include "korvel_sdk/value_types.h"

namespace hl::korvel {

class IblEmitter;

/// The largest float below 1: keeps image coordinates inside [0, 1).
constexpr float kBelowOne = 0.99999994f;

/// Cells of the importance map over the image's texture space.
constexpr uint32_t kIblColumns = 2048;
constexpr uint32_t kIblRows = 1024;
constexpr uint32_t kIblCells = kIblColumns * kIblRows;

/// The cell of image coordinates (u, v) in [0, 1).
inline int32_t iblCellOf(float u, float v) {
    return int32_t(v * float(kIblRows)) * int32_t(kIblColumns) + int32_t(u * float(kIblColumns));
}

/// Latitude-longitude image coordinates of a unit direction (z up): v = 0 at the zenith, u = 0
/// toward -y, 0.25 toward -x, 0.5 toward +y and 0.75 toward +x.
float2 latLongUv(const float3& d);
/// The unit direction of latitude-longitude image coordinates, in doubles.
double3 latLongDirection(double u, double v);

/// The texel (x, y) of a float image as RGB: one grey channel, RGB or RGBA (alpha ignored);
/// black for any other format.
inline float3 iblTexel(const TextureImage& image, uint32_t x, uint32_t y) {
    const float* p = image.floats();
    const uint64_t i = uint64_t(y) * image.width + x;
    switch (image.format) {
        case TextureImageFormat::Gray32f:
            return {p[i], p[i], p[i]};
        case TextureImageFormat::Rgb32f:
            return {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
        case TextureImageFormat::Rgba32f:
            return {p[4 * i], p[4 * i + 1], p[4 * i + 2]};
        default:
            return {0, 0, 0};
    }
}

/// The image light's dome: maps directions to the image and back, and holds the importance map
/// (2048 x 1024 cells over the image's texture space) through which the dome, a sphere of the
/// scene's bounding radius, is sampled. Rays never hit it. Built on the scene's thread; the
/// queries only read and run on any number of threads.
class IblSphericalMap : public Intersector {
public:
    IblSphericalMap();

    uint32_t elementCount() const override { return kIblCells; }
    void worldNormal(float3& normal, const RayD&, const RayHitD&,
                     const math::MatT<4, double>&) const override {
        normal = {0, 0, 1};
    }
    bool shadingNormal(float3& normal, UvSet&, const RayHit&, const Instance&,
                       bool) const override {
        normal = {0, 0, 1};
        return true;
    }
    bool evaluateHit(float3&, HitGeometry&, Frame&, UvSet&, const RayHit&, const Instance&,
                     const Material*) const override {
        return false;
    }

    /// Density per unit area of the dome of `cell`; 0 when the cell is never sampled.
    double areaPdf(uint32_t cell, const Instance& instance) const override;
    /// A point on the dome: `choice` and u[1] jitter inside the cell that u[0] picks.
    bool samplePoint(SurfaceSample& sample, const Instance& instance, float choice,
                     const float u[2]) const override;
    void computeAreas(const Instance& instance) const override;
    /// A point on the dome around `from`, at the dome's radius.
    bool samplePointFrom(SurfaceSample& sample, const Instance& instance, const float3& from,
                         const ConeFootprint* footprint, float choice,
                         const float u[2]) const override;
    /// The cell's density, or -1 when the cell is never sampled.
    double pdfFrom(const Instance& instance, const float3& from, const float3& point, uint32_t cell,
                   const ConeFootprint* footprint) const override;
    /// A dome direction toward a shading point, as a light at infinity.
    bool sampleEmission(LightSample& sample, const Instance& instance,
                        const HitGeometry& shadingPoint, float choice,
                        const float u[2]) const override;
    void escapeHit(DomeHit& hit, const float3& direction, int32_t primId) const override;

    /// Builds the importance map of the emitter's image; only for the illumination role, the
    /// other roles keep what they had. The image statistics run on `threads` workers (0: one
    /// per logical processor).
    void create(const IblEmitter& emitter, EnumTypeIllumination role, uint32_t threads = 0);
    /// Scale and offset of the image (fractions) and its rotation.
    void setMapping(const double scale[2], const double offset[2], const korvel_sdk::Mat3& xform);
    /// Image coordinates of a world direction: rotation, latitude-longitude, scale and offset.
    float2 directionToUv(const float3& d) const;
    /// The direction of a point of `cell` jittered by (j0, j1), and its image coordinates.
    double3 cellToDirection(uint32_t cell, float j0, float j1, float2& uv) const;

    /// True when the map can be sampled (an illumination image with some light).
    bool isSampled() const { return distribution.cellScale > 0; }
    /// The distribution's weight of `cell` (its share of the total times 2^21).
    float cellWeight(uint32_t cell) const;
    /// Density per unit area of the dome of a cell of weight `weight`.
    double cellDensity(uint32_t cell, float weight) const;

    Distribution distribution;
    float rowWeight[kIblRows] = {};  ///< share of the sphere's area of each row of cells
    float radius = 0;
    float areaTerm = 0;  ///< radius^2 x 2 pi / 1024
    float uvScale[2] = {1, 1};
    float invScale[2] = {1, 1};
    float uvOffset[2] = {0, 0};
    bool mappingActive = false;
    float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float inverseRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool rotationActive = false;

private:
    struct Pick {
        double3 direction;
        float2 uv;
        uint32_t cell = 0;
        double density = 0;
    };
    // Picks a cell with u0 and jitters inside it; false when nothing can be sampled.
    bool pick(Pick& out, float j0, float u0, float j1) const;
};

}  // namespace hl::korvel
