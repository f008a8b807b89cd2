#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"

namespace hl::korvel {

/// The rounded box: sizes sx, sy, sz about the origin, edges quarter cylinders and corners
/// sphere octants of one bevel radius. A hit's region code (0-5 faces, 6-13 corners, 14-25
/// edges) travels as its primitive id.
struct BevelBox {
    float size[3] = {0, 0, 0};
    float bevel = 0;
    float innerFraction[3] = {0, 0, 0};
    float corners[8][4] = {};         // sphere centre and radius
    float octantCentres[8][3] = {};   // the corner's cube, half-width bevel / 2
    float facePatches[6][3][3] = {};  // p0 and its two neighbours p1, p2
    float edgeCylinders[12][5] = {};  // axis centre, radius, length
    float edgeNormals[12][3] = {};    // bisector of the edge's two faces
    int32_t degenerateFace = -1;
    int32_t relative = 0;
    int32_t topFaceMode = 0;  // 0 full box, 1 rounding only, 2 no top rounding either
    uint8_t cove = 0;

    /// Every field from the sizes and the bevel radius (relative: a fraction of the largest
    /// possible radius, at most 1).
    void set(const float newSize[3], float radius, bool isRelative, int32_t mode);
    /// Grows `box` by the box.
    void bounds(Aabbf& box) const;
    /// The closest crossing with tnear < t < `t`: its region code with normal and chart
    /// parameters, or -1 (nothing touched).
    int32_t intersect(double& t, double tnear, float normal[3], float uv[2], const RayD& ray) const;
    /// The object-space normal of a region: the face's, else the hit's own.
    static void regionNormal(float out[3], uint32_t code, const float hitNormal[3]);
    /// The texture coordinates of the box chart for a region's parameters.
    void chartUv(float& u, float& v, uint32_t code) const;

private:
    // The chart parameters of a hit on corner `corner` at `p` with normal `n`.
    void cornerUv(float uv[2], int corner, const float n[3], const float p[3]) const;
};

/// The box with rounded edges and corners.
class BevelBoxSurface : public AnalyticSurface, public BevelBox {
public:
    BevelBoxSurface();

    /// New shape; updates the bounds and marks the shape for a rebuild on change.
    void setShape(const float newSize[3], float radius, bool isRelative, int32_t mode);

    void worldNormal(float3& normal, const RayD& ray, const RayHitD& hit,
                     const math::MatT<4, double>& worldToObject) const override;
    bool shadingNormal(float3& normal, UvSet& uvs, const RayHit& hit, const Instance& instance,
                       bool wantUvs) const override;
    bool evaluateHit(float3& objectPoint, HitGeometry& geometry, Frame& frame, UvSet& uvs,
                     const RayHit& hit, const Instance& instance,
                     const Material* material) const override;
    void hitPoint(double point[3], const RayHitD& hit, const RayD& ray,
                  const Instance& instance) const override;
    void build(KernelDevice* device) override;
    void hitUvs(UvSet& uvs, const float3& normal, float u, float v, uint32_t prim) const override;

private:
    UserGeometry m_geometry;
    float m_radius = 0;  // the radius asked for, before clamping
};

}  // namespace hl::korvel
