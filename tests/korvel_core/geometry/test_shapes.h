/*
 * Supplies an analytic unit sphere that tests can trace as user geometry. The constructor fills a
 * geometry record with this object's address and two static callbacks, and build() hands that
 * record to the kernel device. The ray callback gets the object back as an untyped pointer and
 * solves the quadratic for the hit.
 */
#pragma once

#include <atomic>
#include <cmath>

#include "korvel/core/geometry/intersector.h"
#include "korvel/core/geometry/ray_kernel.h"

namespace korvel_test {

/// A unit sphere about the object origin, traced as kernel user geometry. With `divideByZero`
/// its ray test raises the divide-by-zero flag on every call.
class UnitSphere : public hl::korvel::AnalyticSurface {
public:
    UnitSphere() {
        bounds = {{-1, -1, -1}, {1, 1, 1}};
        // The record holds a raw pointer to this object, which must outlive each trace that uses
        // the record.
        m_geometry = {this, &UnitSphere::boundsOf, &UnitSphere::test};
    }
    void build(hl::korvel::KernelDevice* device) override {
        ++builds;
        buildUserGeometry(device, &m_geometry);
    }

    bool divideByZero = false;
    std::atomic<int> builds{0};  // written by the build thread, read by the test

private:
    static void boundsOf(const void*, uint32_t, float lower[3], float upper[3]) {
        for (int k = 0; k < 3; ++k) {
            lower[k] = -1;
            upper[k] = 1;
        }
    }
    static bool test(const void* shape, uint32_t, const hl::korvel::UserRay& r,
                     hl::korvel::UserHit& hit) {
        const auto* self = static_cast<const UnitSphere*>(shape);
        if (self->divideByZero) {
            // volatile makes the division happen at run time; a folded or dropped one would raise
            // no flag.
            volatile double zero = 0.0;
            volatile double inf = 1.0 / zero;
            (void)inf;
        }
        const double a = r.dir[0] * r.dir[0] + r.dir[1] * r.dir[1] + r.dir[2] * r.dir[2];
        const double b = 2 * (r.org[0] * r.dir[0] + r.org[1] * r.dir[1] + r.org[2] * r.dir[2]);
        const double c = r.org[0] * r.org[0] + r.org[1] * r.org[1] + r.org[2] * r.org[2] - 1;
        const double disc = b * b - 4 * a * c;
        if (disc < 0) return false;
        const double s = std::sqrt(disc);
        double t = (-b - s) / (2 * a);
        // The near root comes first, and the far one serves rays that start inside. From the
        // centre along +z, a = 1, b = 0, c = -1 and disc = 4, so t is -1, then 1.
        if (t <= r.tnear) t = (-b + s) / (2 * a);
        if (t <= r.tnear || t >= r.tfar) return false;
        hit.t = t;
        // On a unit sphere about the origin the hit point is also the outward unit normal.
        for (int k = 0; k < 3; ++k) hit.normal[k] = static_cast<float>(r.org[k] + t * r.dir[k]);
        hit.u = 0.25f;
        hit.v = 0.75f;
        hit.primId = 0;
        return true;
    }

    hl::korvel::UserGeometry m_geometry;
};

}  // namespace korvel_test
