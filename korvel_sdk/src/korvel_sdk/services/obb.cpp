/*
 * Computes an oriented bounding box for a buffer of float points. Small sets go through a search:
 * directions taken from the convex hull each serve as one box axis, the points are projected along
 * it, and the edges of the flat hull supply the other two axes. Larger sets, and those the search
 * finds no direction for, take their axes from the covariance instead. Both ways end in the same
 * fitting step, which measures the points along three given axes.
 */
#include "korvel_sdk/obb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "hl/log.h"

namespace hl::korvel_sdk {

namespace {

using math::Vec3;

// Returned for refused input: an identity frame with zero extent.
const math::Obb kDefaultBox{math::Mat4::identity(), {0, 0, 0}};

double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 scaled(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double length(const Vec3& a) { return std::sqrt(dot(a, a)); }

// A candidate box with half sizes in `extent`. The infinite starting volume lets any box of finite
// volume replace a default one.
struct Box {
    Vec3 axis[3];
    Vec3 center;
    Vec3 extent;
    double volume = std::numeric_limits<double>::infinity();

    double area() const { return extent.x * extent.y + extent.y * extent.z + extent.z * extent.x; }
    // Smaller volume wins; flat sets (all volumes zero) fall back to the smaller surface.
    bool betterThan(const Box& o) const {
        // The relative margin keeps rounding noise from deciding: volumes closer than about one
        // part in 1e12 count as equal and the areas are compared.
        if (volume < o.volume * (1 - 1e-12)) return true;
        if (o.volume < volume * (1 - 1e-12)) return false;
        return area() < o.area() * (1 - 1e-12);
    }
};

// The box with the given orthonormal axes that just contains the points.
Box fitAxes(const std::vector<Vec3>& pts, const Vec3& a0, const Vec3& a1, const Vec3& a2) {
    // Needs at least one point, or the limits stay infinite; computeObb() refuses empty buffers
    // first.
    Box b;
    b.axis[0] = a0;
    b.axis[1] = a1;
    b.axis[2] = a2;
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::numeric_limits<double>::infinity();
        hi[k] = -lo[k];
    }
    for (const Vec3& p : pts) {
        for (int k = 0; k < 3; ++k) {
            const double d = dot(p, b.axis[k]);
            lo[k] = std::min(lo[k], d);
            hi[k] = std::max(hi[k], d);
        }
    }
    b.center = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        // The middle of the range along each axis, carried back to world space: projections from 2
        // to 6 give a middle of 4 and a half size of 2.
        const Vec3 c = scaled(b.axis[k], 0.5 * (lo[k] + hi[k]));
        b.center = {b.center.x + c.x, b.center.y + c.y, b.center.z + c.z};
        b.extent[k] = 0.5 * (hi[k] - lo[k]);
    }
    b.volume = b.extent.x * b.extent.y * b.extent.z;
    return b;
}

// Two unit vectors completing n to a right-handed orthonormal frame.
void completeFrame(const Vec3& n, Vec3& u, Vec3& v) {
    // The helper must not be nearly parallel to n, or the cross product would lose its precision;
    // when n lies close to x, y is far enough away.
    const Vec3 helper = std::fabs(n.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    u = math::normalize(math::cross(helper, n));
    v = math::cross(n, u);
}

struct P2 {
    double x, y;
};

// Positive when o, a, b turn left, negative for a right turn and zero on a straight line.
double cross2(const P2& o, const P2& a, const P2& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Andrew's monotone chain; counter-clockwise, no repeated first point.
std::vector<P2> hull2d(std::vector<P2> p) {
    std::sort(p.begin(), p.end(), [](const P2& a, const P2& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    if (p.size() < 3) return p;
    // The lower chain runs left to right and the upper one back, so there is room for both.
    // Popping at zero as well drops points in the middle of a straight side.
    std::vector<P2> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross2(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    // t guards the finished lower chain: the upper one may pop only points of its own.
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross2(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
        h[k++] = p[i - 1];
    }
    // The way back ends on the first point again, so that repeat is cut off.
    h.resize(k - 1);
    return h;
}

// Best box with one axis along n: the minimum-area rectangle of the projection has a side on
// an edge of the projected hull.
Box bestBoxAround(const std::vector<Vec3>& pts, const Vec3& n) {
    Vec3 u, v;
    completeFrame(n, u, v);
    std::vector<P2> proj;
    proj.reserve(pts.size());
    for (const Vec3& p : pts) proj.push_back({dot(p, u), dot(p, v)});
    const std::vector<P2> h = hull2d(std::move(proj));
    // Starting from the arbitrary frame gives a valid box even if the projection has no edge of
    // positive length.
    Box best = fitAxes(pts, u, v, n);
    for (size_t i = 0; i < h.size(); ++i) {
        const P2& a = h[i];
        const P2& b = h[(i + 1) % h.size()];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        if (len <= 0) continue;
        const double ex = (b.x - a.x) / len, ey = (b.y - a.y) / len;
        // The edge direction, lifted from the plane back to 3D. Every candidate shares the size
        // along n, so comparing volumes here compares the rectangles' areas.
        const Vec3 a0{u.x * ex + v.x * ey, u.y * ex + v.y * ey, u.z * ex + v.z * ey};
        const Vec3 a1 = math::cross(n, a0);
        Box cand = fitAxes(pts, a0, a1, n);
        if (cand.betterThan(best)) best = cand;
    }
    return best;
}

void addDirection(std::vector<Vec3>& dirs, Vec3 d) {
    const double len = length(d);
    // Written as a negation so that a NaN length is turned away too.
    if (!(len > 0)) return;
    d = scaled(d, 1.0 / len);
    for (const Vec3& e : dirs) {
        // The absolute value treats d and -d as one direction, since both lead to the same boxes.
        if (std::fabs(dot(e, d)) > 1 - 1e-10) return;
    }
    dirs.push_back(d);
}

// Minimum-volume box of a small set: candidate axes are the normals of the convex hull's faces
// and the directions of its edges (brute-force hull, fine for the small sets it serves).
bool exactBox(const std::vector<Vec3>& pts, Box& out) {
    const size_t n = pts.size();
    double scale = 0;
    for (const Vec3& p : pts) scale = std::max({scale, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    // The tolerance grows with the coordinates: a largest value of 1000 gives 1e-6. The floor
    // keeps it above zero when all points sit at the origin.
    const double eps = 1e-9 * std::max(scale, 1e-30);
    std::vector<Vec3> dirs;
    // Each triple of points spans a candidate plane that is tested against all points, so the cost
    // can rise with the fourth power of the count; 20 points already make 1140 triples. The
    // caller's limit keeps this in bounds.
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            for (size_t k = j + 1; k < n; ++k) {
                const Vec3 nrm = math::cross(sub(pts[j], pts[i]), sub(pts[k], pts[i]));
                const double len = length(nrm);
                if (!(len > eps * eps)) continue;
                const Vec3 un = scaled(nrm, 1.0 / len);
                const double d0 = dot(un, pts[i]);
                bool above = false, below = false;
                for (size_t m = 0; m < n && !(above && below); ++m) {
                    const double s = dot(un, pts[m]) - d0;
                    if (s > eps) above = true;
                    if (s < -eps) below = true;
                }
                // Points on both sides mean that the plane cuts the set and is no hull face. A
                // flat set has points on neither side and passes.
                if (above && below) continue;
                addDirection(dirs, un);
                // The triple's sides cover the hull's edges; diagonals of faces with more than
                // three corners come along as extra candidates.
                addDirection(dirs, sub(pts[j], pts[i]));
                addDirection(dirs, sub(pts[k], pts[i]));
                addDirection(dirs, sub(pts[k], pts[j]));
            }
        }
    }
    // Happens when no triple spans a plane, as with fewer than three points or points on one line.
    if (dirs.empty()) return false;
    Box best;
    for (const Vec3& d : dirs) {
        Box cand = bestBoxAround(pts, d);
        if (cand.betterThan(best)) best = cand;
    }
    out = best;
    return true;
}

// Symmetric 3x3 eigenvectors by cyclic Jacobi rotations; columns of v are the vectors.
void jacobiEigen(double a[3][3], double v[3][3]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) v[i][j] = i == j ? 1 : 0;
    }
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        if (off < 1e-30) break;
        for (int p = 0; p < 2; ++p) {
            for (int q = p + 1; q < 3; ++q) {
                if (std::fabs(a[p][q]) < 1e-300) continue;
                // Picks the rotation that zeroes a[p][q], taking the smaller angle, 45 degrees at
                // most. With both diagonal values 2 and a[p][q] = 1, theta is 0 and t is 1, and
                // the diagonal becomes 1 and 3.
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                const double t = (theta >= 0 ? 1 : -1) /
                                 (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                // Columns first, then rows: turning both sides keeps the matrix symmetric and its
                // eigenvalues unchanged.
                for (int k = 0; k < 3; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                // v collects the same rotations, which is how its columns end up as the
                // eigenvectors.
                for (int k = 0; k < 3; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
}

// Axes of the points' covariance, the box grown to contain every point.
Box fittedBox(const std::vector<Vec3>& pts) {
    Vec3 mean{0, 0, 0};
    for (const Vec3& p : pts) mean = {mean.x + p.x, mean.y + p.y, mean.z + p.z};
    mean = scaled(mean, 1.0 / double(pts.size()));
    // The sums are not divided by the count, as that would scale the matrix without turning its
    // eigenvectors.
    double cov[3][3] = {};
    for (const Vec3& p : pts) {
        const Vec3 d = sub(p, mean);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) cov[i][j] += d[i] * d[j];
        }
    }
    double vec[3][3];
    jacobiEigen(cov, vec);
    const Vec3 a0 = math::normalize(Vec3{vec[0][0], vec[1][0], vec[2][0]});
    Vec3 a1 = Vec3{vec[0][1], vec[1][1], vec[2][1]};
    // Removes what rounding left of a0 in a1; the cross product then completes a right-handed
    // frame.
    a1 = math::normalize(sub(a1, scaled(a0, dot(a0, a1))));
    return fitAxes(pts, a0, a1, math::cross(a0, a1));
}

}  // namespace

math::Obb computeObb(BufRef points, int64_t maxExactPoints) {
    if (points.count == 0) {
        logError("Empty buffer passed to computeObb.");
        return kDefaultBox;
    }
    if (points.type != DataType::Vec3f && points.type != DataType::Pos3f) {
        logError("Incompatible buffer type (%s) passed to computeObb.",
                 dataTypeName(points.type));
        return kDefaultBox;
    }
    if (!points.ptr) {
        logError("Empty buffer passed to computeObb.");
        return kDefaultBox;
    }
    // A stride of 0 means tightly packed points of three 4-byte floats.
    const uint64_t stride = points.stride ? points.stride : 12;
    const auto* base = static_cast<const unsigned char*>(points.ptr) + points.offset;
    std::vector<Vec3> pts(points.count);
    for (uint64_t i = 0; i < points.count; ++i) {
        float f[3];
        // Copied bytewise, because offset and stride need not keep the floats aligned.
        std::memcpy(f, base + i * stride, sizeof f);
        pts[i] = {f[0], f[1], f[2]};
    }
    Box box;
    // The count is tested first, so the costly search never starts on a set above the limit.
    if (int64_t(points.count) > maxExactPoints || !exactBox(pts, box)) box = fittedBox(pts);
    math::Obb out;
    out.frame = math::frameMatrix(box.axis[0], box.axis[1], box.axis[2], box.center);
    out.extent = box.extent;
    return out;
}

}  // namespace hl::korvel_sdk
