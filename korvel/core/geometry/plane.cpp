/*
 * Intersects a ray with the local plane z = 0 in double precision and keeps the crossing when it
 * lies within the radius.
 */
#include "korvel/core/geometry/plane.h"

#include <cmath>

namespace hl::korvel {

bool Plane::intersect(RayHitD& hit, const RayD& ray, double tMin) const {
    if (std::fabs(ray.dir[2]) < 1e-16) return false;  // parallel to the disk
    const double t = -ray.org[2] / ray.dir[2];
    // Written as a negation so that a NaN t is rejected as well.
    if (!(tMin < t && t < hit.t)) return false;
    const double px = ray.org[0] + t * ray.dir[0];
    const double py = ray.org[1] + t * ray.dir[1];
    const double pz = ray.org[2] + t * ray.dir[2];
    const double r = double(radius);
    if (px * px + py * py + pz * pz > r * r) return false;
    hit.t = t;
    hit.primId = 0;
    hit.u = float(0.5 + px / (2.0 * r));
    hit.v = float(0.5 - py / (2.0 * r));
    return true;
}

}  // namespace hl::korvel
