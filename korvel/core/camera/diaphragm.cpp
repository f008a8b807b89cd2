/*
 * Turns uniform samples of the unit square into uniformly spread points of a lens opening. The
 * constructors work out the area, its inverse and, for polygons, each fan triangle's share, and
 * the samplers only read them. The circle runs one template in float or double, while the
 * polygon's float sampler calls the double one and drops the density.
 */
#include "korvel/core/camera/diaphragm.h"

#include <algorithm>
#include <cmath>

namespace hl::korvel {

namespace {

// Twice the signed area of the triangle (a, b, c).
float cross2(float2 a, float2 b, float2 c) {
    return (c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x);
}

// The concentric mapping of the unit square onto the disc of radius r (area-preserving).
template <class T>
void concentricDisc(T u, T v, T r, T quarterPi, T pi, T* x, T* y) {
    const T a = 2 * u - 1, b = 2 * v - 1;
    T rho, phi;
    // The diagonals cut the square into four wedges; in each, the coordinate of larger size sets
    // the radius and the ratio turns the angle by up to 45 degrees from the wedge's axis. u =
    // 0.75, v = 0.5 gives a = 0.5, b = 0, a point at half the radius and angle 0.
    if (a > -b) {
        if (a > b) {
            rho = a;
            phi = quarterPi * (b / a);
        } else {
            rho = b;
            phi = quarterPi * (2 - a / b);
        }
    } else if (a < b) {
        rho = -a;
        phi = quarterPi * (b / a) + pi;
    } else if (b != 0) {
        rho = -b;
        phi = quarterPi * (6 - a / b);
    } else {
        // The exact centre, where the ratio would be 0 / 0.
        rho = 0;
        phi = 0;
    }
    *x = r * rho * std::cos(phi);
    *y = r * rho * std::sin(phi);
}

}  // namespace

CircularDiaphragm::CircularDiaphragm(float radius) : Diaphragm(Circular, radius) {
    area_ = double(3.1415927f * radius * radius);
    inverseArea_ = 1.0 / (double(radius) * 3.1415927410125732 * double(radius));
}

float CircularDiaphragm::sampleDouble(double2* point, double2 uv) const {
    double x, y;
    concentricDisc<double>(uv.x, uv.y, radius_, 0.78539816339744831, 3.14159265358979324, &x, &y);
    *point = {x, y};
    return float(inverseArea_);
}

float2 CircularDiaphragm::sample(float2 uv) const {
    float2 p;
    concentricDisc<float>(uv.x, uv.y, radius_, 0.7853982f, 3.1415927f, &p.x, &p.y);
    return p;
}

bool CircularDiaphragm::inside(float2 p) const { return p.x * p.x + p.y * p.y < radius_ * radius_; }

StraightPolygonalDiaphragm::StraightPolygonalDiaphragm(float radius, uint32_t blades,
                                                       float rotation)
    : Diaphragm(StraightPolygonal, radius) {
    // At least one fan triangle is needed, and blades - 2 is unsigned and would wrap for smaller
    // counts.
    blades = std::max(blades, 3u);
    // Without memory for the vertices the opening has no area, and no ray passes it.
    if (!vertices_.create(blades) || !fanFractions_.create(blades - 2)) {
        vertices_.release();
        fanFractions_.release();
        return;
    }
    for (uint32_t i = 0; i < blades; ++i) {
        const float theta = (6.2831855f / float(blades)) * float(i) + rotation;
        vertices_[i] = {radius * std::cos(theta), radius * std::sin(theta)};
    }
    float sum = 0;
    for (uint32_t i = 0; i + 2 < blades; ++i) {
        // The vertices run counter-clockwise, for which cross2 is negative: (0,0), (1,0), (0,1)
        // gives -1.
        fanFractions_[i] =
            0.5f * std::fabs(cross2(vertices_[0], vertices_[i + 1], vertices_[i + 2]));
        sum += fanFractions_[i];
    }
    fanArea_ = sum;
    area_ = double(sum);
    inverseArea_ = 1.0 / area_;
    if (std::fabs(sum) >= 1e-20f) {
        for (float& a : fanFractions_) a /= sum;
    }
}

float StraightPolygonalDiaphragm::sampleDouble(double2* point, double2 uv) const {
    // Also catches the polygon without vertices, whose size - 1 below would wrap.
    if (std::fabs(fanArea_) < 1e-20f) return 0;
    // Pick the fan triangle by its share of the area, then reuse u inside it.
    const uint64_t last = fanFractions_.size - 1;
    uint64_t k = 0;
    float total = 0;
    for (; k <= last; ++k) {
        total += fanFractions_[k];
        if (uv.x <= total) break;
    }
    // Rounding can leave the summed shares just below uv.x, and the loop then ends one past the
    // last triangle.
    k = std::min(k, last);
    const double ak = fanFractions_[k];
    // Rescales uv.x within the chosen share to 0..1. For a square with shares 0.5 and 0.5, uv.x =
    // 0.75 picks k = 1 and gives (0.75 - 1 + 0.5) / 0.5 = 0.5.
    const double u = (uv.x - std::min(double(total), 1.0) + ak) / ak;
    // The root keeps the density even, as area grows with the square of the distance from q0: uv.y
    // = 0.25 gives h = 0.5.
    const double h = std::sqrt(uv.y);
    const float2 q0 = vertices_[0], q1 = vertices_[k + 1], q2 = vertices_[k + 2];
    *point = {(1 - h) * q0.x + (1 - u) * h * q1.x + u * h * q2.x,
              (1 - h) * q0.y + (1 - u) * h * q1.y + u * h * q2.y};
    return 1.0f / fanArea_;
}

float2 StraightPolygonalDiaphragm::sample(float2 uv) const {
    double2 p;
    sampleDouble(&p, double2{uv.x, uv.y});
    return {float(p.x), float(p.y)};
}

bool StraightPolygonalDiaphragm::inside(float2 point) const {
    return insideConvexPolygon(point, vertices_.data, vertices_.size);
}

bool insideConvexPolygon(float2 p, const float2* v, size_t count) {
    if (count == 0) return true;
    float2 c;
    for (size_t i = 0; i < count; ++i) {
        c.x += v[i].x;
        c.y += v[i].y;
    }
    // The mean of the vertices lies inside a convex polygon, so it can orient each edge's normal
    // and the vertices may run in either direction.
    c = {c.x / float(count), c.y / float(count)};
    for (size_t i = 0; i < count; ++i) {
        const float2 a = v[i], b = v[(i + 1) % count];
        // A normal of the edge line, turned away from the centre.
        float nx = b.y - a.y, ny = a.x - b.x;
        if (nx * (c.x - a.x) + ny * (c.y - a.y) > 0) {
            nx = -nx;
            ny = -ny;
        }
        if (nx * (p.x - a.x) + ny * (p.y - a.y) > 0) return false;
    }
    return true;
}

}  // namespace hl::korvel
