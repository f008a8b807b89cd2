#pragma once

#include "korvel/core/geometry/intersector.h"

// Double-precision ray tests of the cylinder and of the rounded box's edges and corners. Each
// replaces `tHit` when it finds a crossing with tMin < t < tHit and says whether it did.
namespace hl::korvel {

/// The closed cylinder x² + y² <= R², -L/2 <= z <= L/2; the normal is outward everywhere. A ray
/// parallel to the axis meets the caps when it runs inside the radius.
bool intersectCappedCylinder(double& tHit, float normal[3], double tMin, const RayD& ray,
                             float radius, float length);

/// The quarter-round edge along x (y, z) of radius R and length L centred on `centre`: only the
/// part whose unit radial normal n has n . outward >= cosLimit counts. `uv` gets (fraction
/// along the edge, angle / 2pi); the z edge gives (angle / 2pi, 1 - fraction).
bool intersectEdgeX(double& tHit, float normal[3], float uv[2], const float outward[3],
                    float cosLimit, double tMin, const RayD& ray, const float centre[3],
                    float radius, float length);
bool intersectEdgeY(double& tHit, float normal[3], float uv[2], const float outward[3],
                    float cosLimit, double tMin, const RayD& ray, const float centre[3],
                    float radius, float length);
bool intersectEdgeZ(double& tHit, float normal[3], float uv[2], const float outward[3],
                    float cosLimit, double tMin, const RayD& ray, const float centre[3],
                    float radius, float length);

/// The sphere of `radius` about `centre`, clipped to the cube of half-width `halfWidth` about
/// `corner`: the nearer crossing, else the farther one, that lies in the cube.
bool intersectCornerSphere(double& tHit, double tMin, float normal[3], const float corner[3],
                           float halfWidth, const RayD& ray, const float centre[3], float radius);

}  // namespace hl::korvel
