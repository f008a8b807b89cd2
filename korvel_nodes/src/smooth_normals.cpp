// smoothNormals: per-point normals of every time step of a mesh, from the face normals of all
// triangle corners at the point's position (so points a mesh repeats are welded), weighted by
// the corner's angle, the triangle's area, both, or not at all. Corners are found through a
// spatial hash of positions normalised to the step's bounds, with the three primes of the
// published spatial hashing of deformable bodies.
#include "smooth_normals.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "korvel/core/geometry/mesh.h"
#include "korvel_nodes.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"

using namespace hl::korvel_nodes;

namespace {

using hl::math::Vec3f;
using hl::math::Vec3u;
using hl::math::Vec4u;
using S = hl::String;

enum class Weighting { Average, Angle, Area, AngleAndArea };

constexpr uint32_t kNormalsSmoothed = 0x1000;
constexpr uint64_t kMaxTriangles = uint64_t(1) << 30;
constexpr double kTiny = 1e-64;

bool modeOf(const hl::String& text, Weighting& w) {
    if (text == "average")
        w = Weighting::Average;
    else if (text == "angleWeighted")
        w = Weighting::Angle;
    else if (text == "areaWeighted")
        w = Weighting::Area;
    else if (text == "angleAndAreaWeighted")
        w = Weighting::AngleAndArea;
    else
        return false;
    return true;
}

// Element i of a view: ptr + offset + i * stride (the element size when 0).
const uint8_t* elementAt(const hl::BufRef& b, uint64_t i, uint64_t size) {
    return static_cast<const uint8_t*>(b.ptr) + b.offset + i * (b.stride ? b.stride : size);
}

Vec3f pointAt(const hl::BufRef& points, uint64_t i) {
    Vec3f p;
    std::memcpy(&p, elementAt(points, i, 12), 12);
    return p;
}

// Elements of elementSize bytes: the count, or the buffer's bytes in such elements.
uint64_t packedCount(const hl::BufRef& b, uint64_t elementSize) {
    if (b.typeSize() == elementSize && b.typeElemSize() == 4) return b.count;
    return uint64_t(double(b.count) * double(b.typeSize()) / double(elementSize));
}

// The mesh's triangles, or those of its polygons when it has none (an optimised mesh).
bool meshTriangles(const Node& mesh, hl::korvel::Vector<Vec3u>& out) {
    if (mesh.hasInput(S("triangles"))) {
        const hl::BufRef b = mesh.input("triangles").asBuffer(true, nullptr);
        const uint64_t n = packedCount(b, 12);
        if (b.ptr && n) {
            const auto* base = static_cast<const uint8_t*>(b.ptr) + b.offset;
            out.attach(reinterpret_cast<Vec3u*>(const_cast<uint8_t*>(base)), n);
            return true;
        }
    }
    if (!mesh.hasInput(S("polygons"))) return false;
    const hl::BufRef b = mesh.input("polygons").asBuffer(true, nullptr);
    const uint64_t n = packedCount(b, 16);
    if (!b.ptr || !n) return false;
    // Polygons are read as packed quadruplets; a copy when they do not lie aligned.
    const auto* base = static_cast<const uint8_t*>(b.ptr) + b.offset;
    hl::korvel::Vector<Vec4u> aligned;
    const Vec4u* polygons = reinterpret_cast<const Vec4u*>(base);
    if (reinterpret_cast<uintptr_t>(base) % alignof(Vec4u) != 0) {
        if (!aligned.create(n)) return false;
        std::memcpy(aligned.data, base, n * 16);
        polygons = aligned.data;
    }
    return hl::korvel::Mesh::splitPolygons(polygons, n, out);
}

// Single precision to a 64-bit integer by truncation; out of range or NaN gives the integer
// with only the top bit set, as the processor's conversion does.
int64_t truncate64(float f) {
    if (!(f >= -9.223372036854775808e18f && f < 9.223372036854775808e18f)) return INT64_MIN;
    return int64_t(f);
}

struct PositionHash {
    Vec3f min{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    Vec3f ext{};
    uint32_t buckets = 1;

    void bound(const hl::BufRef& points, uint64_t count) {
        Vec3f max{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
        for (uint64_t i = 0; i < count; ++i) {
            const Vec3f p = pointAt(points, i);
            for (int a = 0; a < 3; ++a) {
                if (p[a] < min[a]) min[a] = p[a];
                if (p[a] > max[a]) max[a] = p[a];
            }
        }
        for (int a = 0; a < 3; ++a) ext[a] = max[a] - min[a];
    }
    uint32_t operator()(const Vec3f& p) const {
        uint32_t cell[3];
        for (int a = 0; a < 3; ++a)
            cell[a] = uint32_t(truncate64((p[a] - min[a]) / ext[a] * 4294967296.0f));
        const uint32_t h = (cell[1] * 19349669u) ^ (cell[2] * 83492791u) ^ (cell[0] * 73856093u);
        return h % buckets;
    }
};

// The working tables of one step, allocated once and sized exactly.
struct StepTables {
    std::vector<uint32_t> bucketStart;  // corners of bucket b: [bucketStart[b], bucketStart[b+1])
    std::vector<uint32_t> corners;      // corner ids 4t + k, bucket by bucket in insertion order
    std::vector<uint32_t> cornerBucket;
    std::vector<float> area;
    std::vector<Vec3f> faceNormal;
    std::vector<Vec3f> cornerAngle;
};

void smoothStep(const hl::korvel::Vector<Vec3u>& tris, const hl::BufRef& points, uint64_t count,
                hl::BufRef normals, Weighting mode, uint32_t buckets) {
    const uint64_t n = tris.size;
    StepTables t;
    t.bucketStart.assign(size_t(buckets) + 1, 0);
    t.cornerBucket.assign(n * 3, UINT32_MAX);
    t.area.assign(n, 0.0f);
    t.faceNormal.assign(n, Vec3f{});
    t.cornerAngle.assign(n, Vec3f{});

    PositionHash hash;
    hash.buckets = buckets;
    hash.bound(points, count);

    // Per triangle: area, unit normal, corner angles and the corners' buckets. A triangle with
    // an index beyond the points is left out.
    uint64_t used = 0;
    for (uint64_t f = 0; f < n; ++f) {
        const Vec3u& tri = tris[f];
        if (tri.x >= count || tri.y >= count || tri.z >= count) continue;
        const Vec3f p0 = pointAt(points, tri.x), p1 = pointAt(points, tri.y),
                    p2 = pointAt(points, tri.z);
        const Vec3f e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
        const Vec3f e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
        const Vec3f cf{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z,
                       e1.x * e2.y - e1.y * e2.x};
        t.area[f] = 0.5f * std::sqrt(cf.x * cf.x + cf.y * cf.y + cf.z * cf.z);
        const double a[3] = {double(p1.x) - p0.x, double(p1.y) - p0.y, double(p1.z) - p0.z};
        const double b[3] = {double(p2.x) - p0.x, double(p2.y) - p0.y, double(p2.z) - p0.z};
        const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                             a[0] * b[1] - a[1] * b[0]};
        const double len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        t.faceNormal[f] = len >= kTiny ? Vec3f{float(c[0] / len), float(c[1] / len),
                                               float(c[2] / len)}
                                       : Vec3f{0, 0, 1};
        t.cornerAngle[f] = triangleCornerAngles(tri.x, tri.y, tri.z, points);
        const uint32_t ids[3] = {tri.x, tri.y, tri.z};
        for (int k = 0; k < 3; ++k) {
            const uint32_t bucket = hash(pointAt(points, ids[k]));
            t.cornerBucket[f * 3 + k] = bucket;
            ++t.bucketStart[bucket + 1];
        }
        used += 3;
    }
    for (uint32_t b = 0; b < buckets; ++b) t.bucketStart[b + 1] += t.bucketStart[b];
    t.corners.resize(used);
    {
        std::vector<uint32_t> fill(t.bucketStart.begin(), t.bucketStart.end() - 1);
        for (uint64_t id = 0; id < n * 3; ++id) {
            const uint32_t bucket = t.cornerBucket[id];
            if (bucket == UINT32_MAX) continue;
            t.corners[fill[bucket]++] = uint32_t((id / 3) << 2 | (id % 3));
        }
    }

    // Per point: the weighted face normals of every corner at exactly its position.
    const bool byArea = mode == Weighting::Area || mode == Weighting::AngleAndArea;
    const bool byAngle = mode == Weighting::Angle || mode == Weighting::AngleAndArea;
    for (uint64_t j = 0; j < count; ++j) {
        const Vec3f pj = pointAt(points, j);
        const uint32_t bucket = hash(pj);
        double sum[3] = {0, 0, 0};
        for (uint32_t c = t.bucketStart[bucket]; c < t.bucketStart[bucket + 1]; ++c) {
            const uint32_t id = t.corners[c];
            const uint32_t f = id >> 2, k = id & 3;
            const Vec3u& tri = tris[f];
            const Vec3f q = pointAt(points, k == 0 ? tri.x : k == 1 ? tri.y : tri.z);
            if (q.x != pj.x || q.y != pj.y || q.z != pj.z) continue;
            double w = 1;
            if (byArea) w = t.area[f];
            if (byAngle) w *= t.cornerAngle[f][int(k)];
            const Vec3f& fn = t.faceNormal[f];
            sum[0] += fn.x * w;
            sum[1] += fn.y * w;
            sum[2] += fn.z * w;
        }
        const double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        if (len > kTiny)
            for (double& s : sum) s /= len;
        const Vec3f out{float(sum[0]), float(sum[1]), float(sum[2])};
        std::memcpy(const_cast<uint8_t*>(elementAt(normals, j, 12)), &out, 12);
    }
}

Input stepMember(Input& step, const char* name) {
    return step.hasInput(S(name)) ? step.input(name) : step.createInput(S(name), AttrType::Buffer);
}

// A packed Vec3f buffer of count zero vectors (an empty one for 0), set on the input.
bool setZeroNormals(Input normals, uint64_t count) {
    std::vector<Vec3f> zeros(count, Vec3f{});
    hl::BufRef b;
    b.ptr = count ? zeros.data() : nullptr;
    b.type = hl::DataType::Vec3f;
    b.count = count;
    b.stride = 12;
    return normals.setBuffer(b);
}

}  // namespace

hl::math::VecT<3, float> hl::korvel_nodes::triangleCornerAngles(uint32_t i0, uint32_t i1,
                                                                uint32_t i2,
                                                                const hl::BufRef& points) {
    const Vec3f p[3] = {pointAt(points, i0), pointAt(points, i1), pointAt(points, i2)};
    struct Edge {
        double d[3];
        bool usable;
    };
    auto edge = [](const Vec3f& from, const Vec3f& to) {
        Edge e{{double(to.x) - from.x, double(to.y) - from.y, double(to.z) - from.z}, false};
        const double len = std::sqrt(e.d[0] * e.d[0] + e.d[1] * e.d[1] + e.d[2] * e.d[2]);
        e.usable = len >= kTiny;
        if (e.usable)
            for (double& x : e.d) x /= len;
        return e;
    };
    auto angle = [](const Edge& a, const Edge& b, double sign) {
        if (!a.usable || !b.usable) return 0.0f;
        const double dot = sign * (a.d[0] * b.d[0] + a.d[1] * b.d[1] + a.d[2] * b.d[2]);
        return float(std::acos(std::min(std::max(dot, -1.0), 1.0)));
    };
    const Edge e01 = edge(p[0], p[1]), e12 = edge(p[1], p[2]), e02 = edge(p[0], p[2]);
    return {angle(e01, e02, 1), angle(e12, e01, -1), angle(e12, e02, 1)};
}

bool smoothNormalsModify(interfaces::INode* modifierNode, interfaces::ModifyFlags* flags,
                         interfaces::INode* meshNode) {
    if (!modifierNode || !meshNode) return false;
    const Node modifier(modifierNode);
    Node mesh(meshNode);
    if (!mesh.isTypeOf(S("mesh"))) return false;
    const hl::String modeText =
        modifier.hasInput(S("mode")) ? modifier.input("mode").asString(true, nullptr) : S();
    Input steps = mesh.hasInput(S("steps")) ? mesh.input("steps") : Input();
    const uint64_t stepCount = steps.inputCount();

    if (modeText == "flat") {
        for (uint64_t s = 0; s < stepCount; ++s) {
            Input step = steps.input(s);
            setZeroNormals(stepMember(step, "normals"), 0);
        }
        return true;
    }
    Weighting mode;
    if (!modeOf(modeText, mode)) return false;

    hl::korvel::Vector<Vec3u> tris;
    if (!meshTriangles(mesh, tris) || uint32_t(tris.size) == 0) return false;
    const uint32_t first =
        stepCount ? uint32_t(steps.input(uint64_t(0)).input("points").asBuffer(true, nullptr)
                                 .asVec3f()
                                 .count)
                  : 0;
    const uint32_t buckets = smooth_normals::bucketCountFor(first);
    if (buckets == 0 || tris.size >= kMaxTriangles) return false;

    for (uint64_t s = 0; s < stepCount; ++s) {
        Input step = steps.input(s);
        const hl::BufRef points = stepMember(step, "points").asBuffer(true, nullptr).asVec3f();
        if (points.count != first) continue;
        Input normalsInput = stepMember(step, "normals");
        hl::BufRef normals = normalsInput.asBuffer(true, nullptr).asVec3f();
        if (normals.count != points.count) {
            setZeroNormals(normalsInput, points.count);
            normals = normalsInput.asBuffer(true, nullptr).asVec3f();
            if (normals.count != points.count) continue;
        }
        smoothStep(tris, points, points.count, normals, mode, buckets);
    }
    if (flags) *flags |= kNormalsSmoothed;
    return true;
}
