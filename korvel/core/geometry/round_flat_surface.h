/*
 * Answers the hit, shading and light-culling queries of flat round shapes once, for a derived
 * class that names itself as `Self` and supplies `radius`. Calls come in through the
 * AnalyticSurface virtuals, fetch the radius from the derived object where they need it, and pass
 * on to the shared flat-surface helpers. The template keeps no state of its own.
 */
#pragma once

#include "korvel/core/geometry/intersector.h"
#include "korvel/core/geometry/surface_helpers.h"

namespace hl::korvel {

/// What disks and regular polygons share: flat in the object xy plane facing +z, (u, v) taken
/// from the circle of `Self::radius`, culled by that circle.
template <class Self>
class RoundFlatSurface : public AnalyticSurface {
public:
    void worldNormal(float3& normal, const RayD&, const RayHitD&,
                     const math::MatT<4, double>& w) const override {
        // Row 2 of the world-to-object matrix is its transpose applied to (0, 0, 1), which is how
        // a normal goes to world space.
        normal =
            normalizeOr(float3{float(w(2, 0)), float(w(2, 1)), float(w(2, 2))}, float3{0, 0, 1});
    }
    bool shadingNormal(float3& normal, UvSet& uvs, const RayHit& hit, const Instance& instance,
                       bool wantUvs) const override {
        const bool front = flatFacingNormal(normal, hit, instance);
        if (wantUvs) fillUvs(uvs, hit.hit.u, hit.hit.v);
        return front;
    }
    bool evaluateHit(float3& objectPoint, HitGeometry& geometry, Frame& frame, UvSet& uvs,
                     const RayHit& hit, const Instance& instance, const Material*) const override {
        const float u = hit.hit.u, v = hit.hit.v, r = flatRadius();
        // Undoes the (u, v) mapping, with v running against y: for r = 2, (0.75, 0.25) gives (1,
        // 1, 0).
        objectPoint = {(u - 0.5f) * 2 * r, (0.5f - v) * 2 * r, 0};
        return flatEvaluateHit(geometry, frame, uvs, objectPoint, u, v, hit, instance);
    }
    bool emissionAreaPdf(EmitterHit& hit) const override { return flatLightPdf(hit); }
    void hitUvs(UvSet& uvs, const float3&, float u, float v, uint32_t) const override {
        fillUvs(uvs, u, v);
    }
    bool canIlluminate(const float3& point, const float3& normal, const Instance& instance,
                       bool reflectSide, bool twoSided) const override {
        // Written as a negation so that a NaN height is culled too.
        if (!(flatHeight(point, instance) > 0)) return false;
        if (reflectSide && twoSided) return true;
        return flatCanIlluminateSide(point, normal, instance, reflectSide, flatRadius());
    }
    bool isInFront(const float3& point, const Instance& instance) const override {
        return flatHeight(point, instance) > 0;
    }
    bool canIlluminateSide(const float3& point, const float3& normal, const Instance& instance,
                           bool reflectSide) const override {
        return flatCanIlluminateSide(point, normal, instance, reflectSide, flatRadius());
    }
    void prepareLightRecord(const Instance& instance) const override {
        storePlanarLightFrame(instance);
    }

private:
    // The cast holds only while `Self` derives from RoundFlatSurface<Self>; reading the member on
    // each call leaves no copy to keep in step.
    float flatRadius() const { return static_cast<const Self*>(this)->radius; }
};

}  // namespace hl::korvel
