/*
 * Models a box with rounded edges as 6 flat patches, 8 sphere octants and 12 quarter cylinders.
 * BevelBox::set() derives all of these from size and radius, and intersect() tests them against
 * one shrinking t. The result is a region code: 0-5 for faces, 6-13 for corners, 14-25 for edges.
 * BevelBoxSurface stores that code as the hit's primId, and the normal, uv and hit point methods
 * branch on it later. The tables, the patch order and the code ranges therefore have to change
 * together, and the shape must be set before rays are traced.
 */
#include "korvel/core/geometry/bevel_box_surface.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/geometry/analytic_ray_tests.h"
#include "korvel/core/geometry/surface_helpers.h"

namespace hl::korvel {

namespace {

constexpr float kBisector = 0.70710677f;  // cos 45 degrees
constexpr float kPiF = 3.14159265358979f;

constexpr float kFaceNormals[6][3] = {{0, -1, 0}, {1, 0, 0},  {0, 1, 0},
                                      {-1, 0, 0}, {0, 0, -1}, {0, 0, 1}};

// Signs of the corners: (-,-,+), (+,-,+), (+,+,+), (-,+,+), then the same at -z.
constexpr float kCornerSigns[8][3] = {{-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1},
                                      {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}};

// Edge axes (0 x, 1 y, 2 z) and the signs of their centres on the two other axes.
struct EdgeLayout {
    int axis;
    float sx, sy, sz;  // 0 on the edge's axis
};
// Row i has region code 14 + i. hitPoint() inverts that, and the cases in chartUv() assume these
// signs, so the rows cannot be reordered on their own.
constexpr EdgeLayout kEdges[12] = {
    {0, 0, -1, 1},  {0, 0, -1, -1}, {0, 0, 1, 1},  {0, 0, 1, -1},   // 14-17
    {1, 1, 0, 1},   {1, 1, 0, -1},  {1, -1, 0, 1}, {1, -1, 0, -1},  // 18-21
    {2, -1, -1, 0}, {2, 1, -1, 0},  {2, 1, 1, 0},  {2, -1, 1, 0},   // 22-25
};

// Edges left when the top is off: the four upper ones (14, 16, 18, 20) go.
constexpr int kEdgesWithoutTop[8] = {1, 3, 7, 5, 8, 9, 10, 11};

// Corner chart parameters A, B, K, D, F, G, H; values from 10 up name fractions:
// 10 fx, 11 fy, 13 (1 - fx)/2 + fx, 14 (1 - fy)/2 + fy.
constexpr float kCornerChart[8][7] = {
    {3, 0, -2, 14, 11, 10, 0},   {0, 10, -2, 14, 10, 11, 0},   {1, 10, -1.5f, 0, 11, 10, 0},
    {2, 0, -1.5f, 0, 10, 11, 0}, {3, 1, 13, -2, 14, 11, 10},   {0, 2, 0, -2, 14, 10, 11},
    {1, 2, 0, -1.5f, 0, 11, 10}, {2, 1, 13, -1.5f, 0, 10, 11},
};

// Solves org + t * dir = p0 + u * (p1 - p0) + v * (p2 - p0) by Cramer's rule. Letting u and v each
// run over [0, 1], without limiting their sum, covers the parallelogram instead of a triangle. t
// and uv stay untouched on a miss.
bool parallelogram(double& t, double tnear, float uv[2], const float p[3][3], const RayD& ray) {
    double e1[3], e2[3], tv[3];
    for (int k = 0; k < 3; ++k) {
        e1[k] = double(p[1][k]) - p[0][k];
        e2[k] = double(p[2][k]) - p[0][k];
        tv[k] = ray.org[k] - p[0][k];
    }
    const double* d = ray.dir;
    const double pv[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                          d[0] * e2[1] - d[1] * e2[0]};
    const double det = e1[0] * pv[0] + e1[1] * pv[1] + e1[2] * pv[2];
    // Rejects rays parallel to the patch and patches without area. The sign of det is not tested,
    // so a patch is hit from either side.
    if (!(std::fabs(det) >= 1e-24)) return false;
    const double inv = 1 / det;
    const double u = (tv[0] * pv[0] + tv[1] * pv[1] + tv[2] * pv[2]) * inv;
    if (!(u >= 0 && u <= 1)) return false;
    const double qv[3] = {tv[1] * e1[2] - tv[2] * e1[1], tv[2] * e1[0] - tv[0] * e1[2],
                          tv[0] * e1[1] - tv[1] * e1[0]};
    const double v = (d[0] * qv[0] + d[1] * qv[1] + d[2] * qv[2]) * inv;
    if (!(v >= 0 && v <= 1)) return false;
    const double hitT = (e2[0] * qv[0] + e2[1] * qv[1] + e2[2] * qv[2]) * inv;
    if (!(tnear < hitT && hitT < t)) return false;
    t = hitT;
    uv[0] = float(u);
    uv[1] = float(v);
    return true;
}

}  // namespace

void BevelBox::set(const float newSize[3], float radius, bool isRelative, int32_t mode) {
    for (int k = 0; k < 3; ++k) size[k] = newSize[k];
    relative = isRelative ? 1 : 0;
    topFaceMode = mode;
    radius = std::max(radius, 0.0f);
    // The bevel cannot exceed half the smallest side, or opposite edges would overlap. For size
    // (4, 2, 6) that limit is 1: a relative radius of 0.5 gives 0.5, an absolute radius of 3 gives
    // 1.
    float e = std::min({size[0], size[1], size[2]}) / 2;
    e = isRelative ? e * std::min(radius, 1.0f) : std::min(e, radius);
    bevel = e;

    // A box with no thickness is reduced to a single face, so that two coincident opposite faces
    // do not compete for the same hit. When x and y are both flat, face 0 is chosen.
    degenerateFace = -1;
    if (size[0] < 1e-9f || size[1] < 1e-9f) {
        degenerateFace = size[1] >= 1e-9f ? 1 : 0;
    } else if (size[2] < 1e-9f) {
        degenerateFace = 4;
    }

    const float h[3] = {size[0] / 2, size[1] / 2, size[2] / 2};
    const float c[3] = {h[0] - e, h[1] - e, h[2] - e};
    // The share of each side that stays flat: side 4 with bevel 0.5 gives 1.5 / 2 = 0.75. The uv
    // charts use it, and a side of 0 gives 0 instead of a division by zero.
    for (int k = 0; k < 3; ++k) innerFraction[k] = h[k] > 0 ? c[k] / h[k] : 0;
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 3; ++k) {
            // The sphere is centred on the inner box's corner, its clipping cube halfway between
            // there and the outer corner. With h = 2 and e = 0.5 the sphere sits at 1.5 and the
            // cube at 1.75 with half-width 0.25, which spans exactly 1.5 to 2.
            corners[i][k] = kCornerSigns[i][k] * c[k];
            octantCentres[i][k] = kCornerSigns[i][k] * (h[k] - e / 2);
        }
        corners[i][3] = e;
    }
    // Only the flat part of each face, in the order of kFaceNormals. The first point is the uv
    // origin, the second ends the u side and the third the v side; v runs downwards on the four
    // side faces.
    const float patches[6][3][3] = {
        {{-c[0], -h[1], c[2]}, {c[0], -h[1], c[2]}, {-c[0], -h[1], -c[2]}},
        {{h[0], -c[1], c[2]}, {h[0], c[1], c[2]}, {h[0], -c[1], -c[2]}},
        {{c[0], h[1], c[2]}, {-c[0], h[1], c[2]}, {c[0], h[1], -c[2]}},
        {{-h[0], c[1], c[2]}, {-h[0], -c[1], c[2]}, {-h[0], c[1], -c[2]}},
        {{c[0], c[1], -h[2]}, {-c[0], c[1], -h[2]}, {c[0], -c[1], -h[2]}},
        {{-c[0], c[1], h[2]}, {c[0], c[1], h[2]}, {-c[0], -c[1], h[2]}},
    };
    std::copy(&patches[0][0][0], &patches[0][0][0] + 54, &facePatches[0][0][0]);
    for (int i = 0; i < 12; ++i) {
        const EdgeLayout& l = kEdges[i];
        const float s[3] = {l.sx, l.sy, l.sz};
        for (int k = 0; k < 3; ++k) {
            edgeCylinders[i][k] = s[k] * c[k];
            // Two of the signs are +-1 and the third is 0, so this is the unit vector midway
            // between the two faces that the edge joins.
            edgeNormals[i][k] = s[k] * kBisector;
        }
        edgeCylinders[i][3] = e;
        // Shortened by the bevel at both ends, so that an edge stops where the corner spheres take
        // over.
        edgeCylinders[i][4] = size[l.axis] - 2 * e;
    }
}

// Only grows `box`, so a caller who wants this shape's own bounds has to pass an inverted, empty
// one.
void BevelBox::bounds(Aabbf& box) const {
    for (int k = 0; k < 3; ++k) {
        box.min[k] = std::min(box.min[k], -size[k] / 2);
        box.max[k] = std::max(box.max[k], size[k] / 2);
    }
}

int32_t BevelBox::intersect(double& t, double tnear, float normal[3], float uv[2],
                            const RayD& ray) const {
    auto face = [&](int i) {
        if (!parallelogram(t, tnear, uv, facePatches[i], ray)) return false;
        for (int k = 0; k < 3; ++k) normal[k] = kFaceNormals[i][k];
        return true;
    };
    if (degenerateFace != -1) return face(degenerateFace) ? degenerateFace : -1;

    int32_t code = -1;
    // A success lowers t, so the last region to succeed is the nearest, and normal, uv and code
    // belong to the same hit when the loops end.
    for (int i = 0; i < 6; ++i) {
        // Any mode but 0 leaves out the +z face; mode 2 also leaves out the upper corners and
        // edges below.
        if (i == 5 && topFaceMode != 0) break;
        if (face(i)) code = i;
    }
    if (!(bevel > 1.1754944e-38f)) return code;

    for (int i = topFaceMode == 2 ? 4 : 0; i < 8; ++i) {
        if (!intersectCornerSphere(t, tnear, normal, octantCentres[i], bevel / 2, ray, corners[i],
                                   bevel))
            continue;
        code = 6 + i;
        const float p[3] = {float(ray.org[0] + t * ray.dir[0]), float(ray.org[1] + t * ray.dir[1]),
                            float(ray.org[2] + t * ray.dir[2])};
        // Done at once because this uv needs the hit point, and chartUv() later leaves corner
        // codes alone. If an edge turns out nearer, its test overwrites uv.
        cornerUv(uv, i, normal, p);
    }

    const int count = topFaceMode == 2 ? 8 : 12;
    for (int j = 0; j < count; ++j) {
        // Maps back to the full edge numbering, so the codes keep their meaning without the top: j
        // = 0 is edge 1, code 15.
        const int i = topFaceMode == 2 ? kEdgesWithoutTop[j] : j;
        const float* cyl = edgeCylinders[i];
        const auto test = kEdges[i].axis == 0   ? intersectEdgeX
                          : kEdges[i].axis == 1 ? intersectEdgeY
                                                : intersectEdgeZ;
        if (test(t, normal, uv, edgeNormals[i], kBisector, tnear, ray, cyl, cyl[3], cyl[4]))
            code = 14 + i;
    }
    return code;
}

// Continues the charts of the neighbouring faces over a corner. The half of the corner nearer the
// side faces is charted by angles, the half nearer the +-z face by the arc angles of the x and y
// offsets. Each part lands in the margin that chartUv() leaves around the flat faces.
void BevelBox::cornerUv(float uv[2], int corner, const float n[3], const float p[3]) const {
    const float fx = innerFraction[0], fy = innerFraction[1], fz = innerFraction[2];
    auto param = [&](int column) {
        const float v = kCornerChart[corner][column];
        if (v < 10) return v;
        switch (int(v)) {
            case 10:
                return fx;
            case 11:
                return fy;
            case 13:
                return (1 - fx) / 2 + fx;
            default:
                return (1 - fy) / 2 + fy;
        }
    };
    const float A = param(0), B = param(1), K = param(2), D = param(3), F = param(4), G = param(5),
                H = param(6);
    const float E = bevel, absE = std::fabs(bevel);
    const float a = p[0] - corners[corner][0], b = p[1] - corners[corner][1];
    // ra and rb complete a and b to a circle of radius E, so the atan2 calls below give arc angles
    // rather than flat offsets. The max keeps an offset rounded past E from producing a NaN.
    const float ra = std::sqrt(std::max(0.0f, E * E - a * a));
    const float rb = std::sqrt(std::max(0.0f, E * E - b * b));
    const float theta = std::atan2(-n[0], n[1]);
    // Measured in quarter turns from +z: 0 at the top, 1 at the equator, 2 at the bottom. The
    // clamp guards acos against a normal component rounded past 1.
    const float polar = 2 * std::acos(std::clamp(n[2], -1.0f, 1.0f)) / kPiF;
    // One unit is a quarter turn about z, and A removes the quadrant, so u runs from 0 to 1 across
    // each corner.
    float u = 2 * (theta + kPiF) / kPiF - A;
    float v;
    const float slopeB = 1 - 4 * std::atan2(-rb / absE, b / absE) / (2 * kPiF);
    if (corner < 4) {
        v = polar;
        if (v >= 0.5f) {
            v = (v - 0.5f) * (1 - fz);
            // u = 0.5 is the seam between two side faces. With F = 0.75 the lower half runs from
            // 0.875 to 1 on one face, and the upper half starts again at 0 on the next.
            u = u >= 0.5f ? (u - 0.5f) * (1 - G) : (1 - F) * u + (1 - F) / 2 + F;
        } else {
            u = (1 - fx) * (4 * std::atan2(-ra / absE, a / absE) / (2 * kPiF) + 2 - 0.5f) + B;
            v = (1 - fy) * (slopeB + K) + D;
        }
    } else {
        // Lower corners have polar values from 1 to 2, so this brings them to the 0 to 1 range
        // used for the upper ones.
        v = polar - 1;
        if (v >= 0.5f) {
            u = (1 - fx) * (1 - (4 / kPiF) * std::atan2(ra / absE, -a / absE) + B) / 2 + K;
            v = (1 - fy) * (slopeB + D) + F;
        } else {
            v = (1 - fz) * v + (1 - fz) / 2 + fz;
            u = u >= 0.5f ? (u - 0.5f) * (1 - H) : (1 - G) * u + (1 - G) / 2 + G;
        }
    }
    uv[0] = u;
    uv[1] = v;
}

// Faces take their exact table normal and ignore hitNormal; on corners and edges the normal
// varies, so the one stored by the ray test is passed on.
void BevelBox::regionNormal(float out[3], uint32_t code, const float hitNormal[3]) {
    const float* n = code < 6 ? kFaceNormals[code] : hitNormal;
    for (int k = 0; k < 3; ++k) out[k] = n[k];
}

void BevelBox::chartUv(float& u, float& v, uint32_t code) const {
    const float fx = innerFraction[0], fy = innerFraction[1], fz = innerFraction[2];
    // Shrinks a coordinate into the middle of the chart and leaves equal margins for the bevel: f
    // = 0.75 maps 0 to 0.125 and 1 to 0.875.
    auto centred = [](float f, float x) { return (1 - f) / 2 + f * x; };
    if (code < 6) {
        const float fu = code == 1 || code == 3 ? fy : fx;
        const float fv = code >= 4 ? fy : fz;
        u = centred(fu, u);
        v = centred(fv, v);
        return;
    }
    if (code < 14) return;  // corners: set by the ray test
    if (code < 18) {
        // Along x: the angle runs into the margin above or below the face.
        const float uu = centred(fx, u);
        // Undoes the signed angle of the edge test, so that b runs from 0 to 1 over the quarter
        // circle whichever edge it is.
        const float b = code == 14   ? -1 - 4 * v
                        : code == 15 ? 1 - 4 * (v - 0.25f)
                        : code == 16 ? -4 * v
                                     : 1 - 4 * v;
        float vv;
        bool mirror;
        // b = 0.5 is the 45 degree line, where the edge passes from one face's chart to the
        // other's. For code 14 with v = -0.45, b is 0.8, and with fz = 0.75 vv is 0.25 * 0.3 =
        // 0.075, inside the 0.125 margin of the side face.
        if (b >= 0.5f) {
            const float g = code == 14 || code == 17 ? fz : fy;
            vv = (1 - g) * (b - 0.5f);
            mirror = code == 15 || code == 17;
        } else {
            const float g = code == 14 || code == 17 ? fy : fz;
            vv = (1 - g) * (b + 0.5f) + g;
            mirror = code == 16 || code == 17;
        }
        u = mirror ? 1 - uu : uu;
        v = mirror ? 1 - vv : vv;
        return;
    }
    if (code < 22) {
        const float f = centred(fy, u);
        const float c = code == 18   ? 4 * v + 1
                        : code == 19 ? 4 * v
                        : code == 20 ? 4 * v + 2
                                     : 4 * (v - 0.25f);
        // Tells which neighbour the upper half of c belongs to: the x face for 18 and 21, the z
        // face for 19 and 20. The edge runs along u on an x face but along v on a z face, hence
        // the swapped roles of f below.
        const bool outer = code == 18 || code == 21;
        if (c >= 0.5f) {
            const float m = (1 - (outer ? fz : fx)) * (c - 0.5f);
            if (outer) {
                u = code == 21 ? 1 - f : f;
                v = code == 21 ? 1 - m : m;
            } else {
                u = m;
                v = 1 - f;
            }
        } else if (outer) {
            u = (1 - fx) * (c + 0.5f) + fx;
            v = 1 - f;
        } else {
            const float h = (1 - fz) * (c + 0.5f) + fz;
            u = code == 20 ? 1 - f : f;
            v = code == 20 ? 1 - h : h;
        }
        return;
    }
    const float vv = centred(fz, v);
    const float p = code == 22   ? 4 * u + 2
                    : code == 23 ? 4 * u + 1
                    : code == 24 ? 4 * u
                                 : 4 * (u - 0.25f);
    const bool even = code == 22 || code == 24;
    // As with the other edges, the chart restarts at the 45 degree line. For code 24 with both
    // fractions 0.75, u = 0.05 gives p = 0.2 and 0.925 at the end of one face, while u = 0.2 gives
    // p = 0.8 and 0.075 at the start of the next.
    if (p >= 0.5f) {
        u = (1 - (even ? fx : fy)) * (p - 0.5f);
    } else {
        const float g = even ? fy : fx;
        u = (1 - g) * (p + 0.5f) + g;
    }
    v = vv;
}

namespace {

void bevelBoxBounds(const void* shape, uint32_t, float lower[3], float upper[3]) {
    // Starts inverted, because bounds() only widens what it is given.
    Aabbf box{{kFloatMax, kFloatMax, kFloatMax}, {-kFloatMax, -kFloatMax, -kFloatMax}};
    static_cast<const BevelBox*>(shape)->bounds(box);
    for (int k = 0; k < 3; ++k) {
        lower[k] = box.min[k];
        upper[k] = box.max[k];
    }
}

bool bevelBoxIntersect(const void* shape, uint32_t, const UserRay& ray, UserHit& hit) {
    const RayD r{{ray.org[0], ray.org[1], ray.org[2]}, {ray.dir[0], ray.dir[1], ray.dir[2]}};
    // The ray's far limit serves as the first t, so only nearer crossings count. t, u, v and the
    // code are stored only on a hit.
    double t = ray.tfar;
    float uv[2];
    const int32_t code =
        static_cast<const BevelBox*>(shape)->intersect(t, ray.tnear, hit.normal, uv, r);
    if (code < 0) return false;
    hit.t = t;
    hit.u = uv[0];
    hit.v = uv[1];
    hit.primId = uint32_t(code);
    return true;
}

}  // namespace

BevelBoxSurface::BevelBoxSurface() {
    cannotEmit = 1;
    // The callbacks cast the shape pointer straight back to BevelBox, so it has to be the address
    // of that base part, not of the whole surface. It also ties m_geometry to this object's
    // address.
    m_geometry = {static_cast<const BevelBox*>(this), bevelBoxBounds, bevelBoxIntersect};
}

void BevelBoxSurface::setShape(const float newSize[3], float radius, bool isRelative,
                               int32_t mode) {
    // Has to run before set() overwrites the old values. The requested radius is compared, not the
    // bevel, and negative radii count as 0.
    if (newSize[0] != size[0] || newSize[1] != size[1] || newSize[2] != size[2] ||
        std::max(radius, 0.0f) != m_radius || int32_t(isRelative) != relative ||
        mode != topFaceMode) {
        dirty = 1;
    }
    m_radius = std::max(radius, 0.0f);
    set(newSize, radius, isRelative, mode);
    // Emptied first, since bounds() only grows the box and a shrunken shape would otherwise keep
    // its old extent.
    Intersector::bounds =
        Aabbf{{kFloatMax, kFloatMax, kFloatMax}, {-kFloatMax, -kFloatMax, -kFloatMax}};
    BevelBox::bounds(Intersector::bounds);
}

void BevelBoxSurface::worldNormal(float3& normal, const RayD&, const RayHitD& hit,
                                  const math::MatT<4, double>& w) const {
    float n[3];
    regionNormal(n, uint32_t(hit.primId), hit.normal);
    worldNormalD(normal, n, w);
}

bool BevelBoxSurface::shadingNormal(float3& normal, UvSet& uvs, const RayHit& hit,
                                    const Instance& instance, bool wantUvs) const {
    float n[3];
    regionNormal(n, hit.hit.primId, hit.hit.ng);
    float3 w = normalizeOr(normalToWorld(instance.inverseF, n), float3{0, 0, 1});
    // The side is judged from the unflipped normal. The returned normal then faces back along the
    // ray, and the result tells the caller whether it was turned.
    const bool front = w.x * hit.ray.dir[0] + w.y * hit.ray.dir[1] + w.z * hit.ray.dir[2] <= 0;
    normal = front ? w : float3{-w.x, -w.y, -w.z};
    if (wantUvs) hitUvs(uvs, normal, hit.hit.u, hit.hit.v, hit.hit.primId);
    return front;
}

bool BevelBoxSurface::evaluateHit(float3& objectPoint, HitGeometry& geometry, Frame& frame,
                                  UvSet& uvs, const RayHit& hit, const Instance& instance,
                                  const Material*) const {
    const float3 p = kernelHitPoint(hit);
    objectPoint = transformPoint(instance.inverseF, p);
    float3 n;
    const bool front = shadingNormal(n, uvs, hit, instance, true);
    setHitGeometry(geometry, p, n, hit.ray.tfar);
    frame.setFromNormal(n);
    return front;
}

// Rebuilds an edge hit from its uv and normal instead of from the ray distance, which puts the
// point on the cylinder itself. It needs uv as the ray test left it, before chartUv(). Faces and
// corners use the base method.
void BevelBoxSurface::hitPoint(double point[3], const RayHitD& hit, const RayD& ray,
                               const Instance& instance) const {
    const uint32_t code = uint32_t(hit.primId);
    if (code < 14 || code > 25) {
        Intersector::hitPoint(point, hit, ray, instance);
        return;
    }
    const int i = int(code) - 14;
    const float* cyl = edgeCylinders[i];
    const int axis = kEdges[i].axis;
    double local[3] = {cyl[0], cyl[1], cyl[2]};
    const double half = double(cyl[4]) / 2;
    // The centre is 0 along the edge's own axis, so this alone sets the position there. On a z
    // edge v falls as z rises: length 4 and v = 0.25 give z = 0.5 * 2 = 1.
    local[axis] += axis == 2 ? (1 - 2.0 * hit.v) * half : (2.0 * hit.u - 1) * half;
    const double len =
        std::sqrt(double(hit.normal[0]) * hit.normal[0] + double(hit.normal[1]) * hit.normal[1] +
                  double(hit.normal[2]) * hit.normal[2]);
    if (len > 0) {
        for (int k = 0; k < 3; ++k) local[k] += hit.normal[k] / len * bevel;
    }
    transformPoint(point, instance.transform, local);
}

void BevelBoxSurface::build(KernelDevice* device) { buildUserGeometry(device, &m_geometry); }

void BevelBoxSurface::hitUvs(UvSet& uvs, const float3&, float u, float v, uint32_t prim) const {
    // u and v are this method's own copies, so charting them in place leaves the stored hit as it
    // was.
    chartUv(u, v, prim);
    fillUvs(uvs, u, v);
}

}  // namespace hl::korvel
