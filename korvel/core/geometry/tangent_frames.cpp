/*
 * Computes a tangent and a handedness per vertex for each UV channel of a mesh of triangles and
 * quads. computeTangents checks the buffers first, because the later stages index them unchecked,
 * then runs generateTangentSpace on each channel. That derives a frame per triangle corner from
 * the UV gradients, averages corners that agree in position, normal, UV and handedness, and writes
 * the results to the vertices. Channels it refuses go to accumulateTangents, which sums over the
 * faces around each vertex. Channels are interleaved in the buffers, so those running in parallel
 * write separate elements.
 */
#include "korvel/core/geometry/tangent_frames.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "hl/log.h"
#include "korvel/core/geometry/mesh_math.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel/core/runtime/hand_off.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

// Buffers may be strided and unaligned: every element goes through memcpy.
const uint8_t* elementAt(const hl::BufRef& b, uint64_t i) {
    // A stride of 0 means tightly packed: with offset 8 and 12-byte elements, element 2 starts at
    // 8 + 2 * 12 = 32.
    return static_cast<const uint8_t*>(b.ptr) + b.offset + i * (b.stride ? b.stride : b.typeSize());
}

template <int N>
void readFloats(const hl::BufRef& b, uint64_t i, float* out) {
    std::memcpy(out, elementAt(b, i), N * sizeof(float));
}

// Four vertex indices, where a triangle repeats its third: {5, 6, 7, 7} is a triangle, {5, 6, 7,
// 8} a quad.
struct Polygon {
    uint32_t v[4];
};

Polygon readPolygon(const hl::BufRef& b, uint64_t f) {
    Polygon p;
    std::memcpy(p.v, elementAt(b, f), sizeof(p.v));
    return p;
}

// The generator's view of one channel, answering per face corner.
class ChannelMesh {
public:
    explicit ChannelMesh(const TangentSpaceData& d) : m_d(d) {}

    uint64_t faceCount() const { return m_d.polygons.count; }
    Polygon face(uint64_t f) const { return readPolygon(m_d.polygons, f); }
    static int faceVertexCount(const Polygon& p) { return p.v[3] == p.v[2] ? 3 : 4; }

    float3 position(uint32_t vertex) const {
        float3 p;
        readFloats<3>(m_d.points, vertex, &p.x);
        return p;
    }
    float3 normal(const Polygon& p, uint32_t vertex) const {
        // Without a normal buffer the face's first three points give one flat normal, used for
        // both halves of a quad. The normal is part of the sort key, so corners of differently
        // oriented faces then stay in separate groups.
        if (m_d.normals.ptr) {
            float3 n;
            readFloats<3>(m_d.normals, vertex, &n.x);
            return n;
        }
        const float3 p0 = position(p.v[0]);
        const float3 c = cross(position(p.v[1]) - p0, position(p.v[2]) - p0);
        // Summed in doubles because the squares of a tiny face would underflow in float: 1e-23
        // squared is 1e-46. Cross products shorter than 1e-24 count as degenerate and give +z.
        const double len = std::sqrt(double(c.x) * c.x + double(c.y) * c.y + double(c.z) * c.z);
        if (len < 1e-24) return {0, 0, 1};
        return {float(c.x / len), float(c.y / len), float(c.z / len)};
    }
    float2 texCoord(uint32_t vertex) const {
        float2 uv;
        // All channels of a vertex lie side by side: with two channels, vertex 3 of channel 1 is
        // element 3 * 2 + 1 = 7. setTangent uses the same layout.
        readFloats<2>(m_d.uvs, uint64_t(vertex) * m_d.channelCount + m_d.channel, &uv.x);
        return uv;
    }
    void setTangent(uint32_t vertex, const float3& t, float sign) const {
        const float v[4] = {t.x, t.y, t.z, sign};
        const hl::BufRef& b = m_d.tangents;
        std::memcpy(
            const_cast<uint8_t*>(elementAt(b, uint64_t(vertex) * m_d.channelCount + m_d.channel)),
            v, sizeof(v));
    }

private:
    // Borrowed, so the data passed to the constructor must outlive this view.
    const TangentSpaceData& m_d;
};

// One corner of one triangle (a quad gives two triangles split along its 0-2 diagonal).
struct Corner {
    uint32_t face;
    uint8_t k;         // corner of the face, 0..3
    uint8_t hasFrame;  // the triangle had a usable UV mapping at this corner
    float weight;      // corner angle
    float3 t;          // unit tangent in the normal's plane
    float sign;
};

// Sort record: corners with equal keys share one tangent.
struct CornerKey {
    uint32_t bits[9];  // position, normal, uv, handedness
    uint32_t corner;
};

// Compares raw bit patterns, which is not numeric order: negative floats come after positive ones.
// That is enough, since the sort only has to bring equal keys next to each other.
bool keyLess(const CornerKey& a, const CornerKey& b) {
    for (int i = 0; i < 9; ++i)
        if (a.bits[i] != b.bits[i]) return a.bits[i] < b.bits[i];
    return false;
}

bool sameKey(const CornerKey& a, const CornerKey& b) {
    return std::memcmp(a.bits, b.bits, sizeof(a.bits)) == 0;
}

uint32_t keyBits(float f) {
    f += 0.0f;  // -0 and +0 group together
    uint32_t u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

// The angle in radians between edges a and b, 0 when either vanishes in the projection. As a
// weight it makes the average independent of how a face is split: a 90 degree corner cut into two
// of 45 degrees pulls equally hard.
float cornerAngle(const float3& n, const float3& a, const float3& b) {
    // Edges projected into the normal's plane, as the shading frame sees them.
    const float3 pa = a - n * dot(n, a), pb = b - n * dot(n, b);
    const float la = dot(pa, pa), lb = dot(pb, pb);
    if (!(la > FLT_MIN) || !(lb > FLT_MIN)) return 0.0f;
    const float c = dot(pa, pb) / std::sqrt(la * lb);
    // Rounding can push the cosine slightly past 1 or -1, where acos would return NaN.
    return std::acos(c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c));
}

// Any unit vector orthogonal to n, for vertices without a usable UV mapping.
float3 orthogonalTo(const float3& n) {
    // The x axis serves unless n lies close to it, since the projection below would then nearly
    // vanish. For n = (0, 0, 1) the result is (1, 0, 0); for n = (1, 0, 0) it is (0, 1, 0).
    const float3 axis = std::fabs(n.x) < 0.9f ? float3{1, 0, 0} : float3{0, 1, 0};
    return normalizeSafe(axis - n * dot(n, axis));
}

// Fills the triangle's three corners; true when its UV mapping is usable.
bool triangleCorners(const ChannelMesh& mesh, const Polygon& poly, uint32_t face,
                     const uint8_t ks[3], Corner* out) {
    float3 p[3];
    float2 uv[3];
    for (int i = 0; i < 3; ++i) {
        p[i] = mesh.position(poly.v[ks[i]]);
        uv[i] = mesh.texCoord(poly.v[ks[i]]);
    }
    const float3 e1 = p[1] - p[0], e2 = p[2] - p[0];
    const float du1 = uv[1].x - uv[0].x, dv1 = uv[1].y - uv[0].y;
    const float du2 = uv[2].x - uv[0].x, dv2 = uv[2].y - uv[0].y;
    const float det = du1 * dv2 - du2 * dv1;
    // det is twice the signed area in UV space; near 0 the UVs collapse to a line or point and
    // give no direction for u.
    const bool usable = std::fabs(det) > FLT_MIN;
    // dP/du and dP/dv up to the positive factor 1/|det|.
    const float s = det < 0 ? -1.0f : 1.0f;
    // Example: UVs (0,0), (1,0), (0,1) give det 1, tu = e1 and tv = e2. Mirrored to (0,0), (-1,0),
    // (0,1), det is -1 and s turns tu into -e1, the direction in which u grows, while tv stays e2.
    const float3 tu = (e1 * dv2 - e2 * dv1) * s;
    const float3 tv = (e2 * du1 - e1 * du2) * s;
    for (int i = 0; i < 3; ++i) {
        Corner& c = out[i];
        c = Corner{face, ks[i], 0, 0.0f, {1, 0, 0}, 1.0f};
        // A corner skipped here or below keeps sign +1 and no frame. Its key can still equal that
        // of a framed corner with sign +1, whose tangent it then shares.
        if (!usable) continue;
        const float3 n = normalizeSafe(mesh.normal(poly, poly.v[ks[i]]));
        const float3 t = tu - n * dot(n, tu);
        const float len2 = dot(t, t);
        // The u direction runs along the normal, so nothing is left of it in the tangent plane.
        if (!(len2 > FLT_MIN)) continue;
        c.t = t * (1.0f / std::sqrt(len2));
        // The sign is -1 when cross(n, t) points against dP/dv, as it does for the mirrored UVs
        // above with n along cross(e1, e2).
        c.sign = dot(cross(n, c.t), tv) < 0 ? -1.0f : 1.0f;
        c.weight = cornerAngle(n, p[(i + 1) % 3] - p[i], p[(i + 2) % 3] - p[i]);
        if (!(c.weight > 0)) c.weight = 1e-6f;  // a sliver still counts, a little
        c.hasFrame = 1;
    }
    // This speaks of the UVs alone: corners can still lack a frame when tu runs along their
    // normals.
    return usable;
}

constexpr uint8_t kTriangleA[3] = {0, 1, 2};
constexpr uint8_t kTriangleB[3] = {0, 2, 3};

}  // namespace

// Each false return comes before the first write to the tangents, so a refused channel is left as
// it was. Vertex indices must be below points.count, because they index the vertex marks
// unchecked.
bool generateTangentSpace(const TangentSpaceData& data) {
    const ChannelMesh mesh(data);
    const uint64_t faces = mesh.faceCount();
    if (faces == 0) return false;

    // Corner slots per face: three for a triangle, six for a quad.
    Vector<uint64_t> first;
    if (!first.create(faces + 1)) {
        logError("Tangent frames: cannot allocate %llu face offsets.", (unsigned long long)faces);
        return false;
    }
    first[0] = 0;
    // A running sum: a triangle, a quad and a triangle give 0, 3, 9, 12. Face f owns slots
    // first[f] up to first[f + 1], so the parallel loop fills them without locking.
    for (uint64_t f = 0; f < faces; ++f)
        first[f + 1] = first[f] + (ChannelMesh::faceVertexCount(mesh.face(f)) == 3 ? 3 : 6);
    const uint64_t n = first[faces];
    // Corner and face numbers are kept in 32 bits. Each face has at least three corners, so this
    // limit covers the faces too.
    if (n > UINT32_MAX) {
        logError("Tangent frames: %llu corners are too many.", (unsigned long long)n);
        return false;
    }

    Vector<Corner> corners;
    Vector<CornerKey> keys;
    Vector<float4> shared;
    if (!corners.create(n) || !keys.create(n) || !shared.create(n)) {
        logError("Tangent frames: cannot allocate %llu corners.", (unsigned long long)n);
        return false;
    }

    // Per-corner frames from each triangle's UV derivatives.
    std::atomic<bool> anyUsable{false};
    parallelForHandedOff(tbb::blocked_range<uint64_t>(0, faces), [&](const auto& r) {
        bool usable = false;
        for (uint64_t f = r.begin(); f != r.end(); ++f) {
            const Polygon poly = mesh.face(f);
            Corner* c = &corners[first[f]];
            usable |= triangleCorners(mesh, poly, uint32_t(f), kTriangleA, c);
            if (ChannelMesh::faceVertexCount(poly) == 4)
                usable |= triangleCorners(mesh, poly, uint32_t(f), kTriangleB, c + 3);
            // Runs after both triangles are filled, because the key includes the handedness found
            // there. Mirrored and unmirrored corners at one vertex therefore never average
            // together, which could cancel their tangents.
            for (uint64_t i = first[f]; i < first[f + 1]; ++i) {
                const uint32_t v = poly.v[corners[i].k];
                const float3 p = mesh.position(v), nn = mesh.normal(poly, v);
                const float2 uv = mesh.texCoord(v);
                const float key[9] = {p.x, p.y, p.z, nn.x, nn.y, nn.z, uv.x, uv.y, corners[i].sign};
                for (int j = 0; j < 9; ++j) keys[i].bits[j] = keyBits(key[j]);
                // Leads back from the sorted key to its corner, which itself stays in face order
                // for the final write.
                keys[i].corner = uint32_t(i);
            }
        }
        if (usable) anyUsable.store(true, std::memory_order_relaxed);
    });
    if (!anyUsable.load()) return false;

    // Group equal corners and average their tangents by corner angle.
    parallelSort(keys.begin(), keys.end(), keyLess);
    // [b, e) is one run of equal keys; the next run starts at e.
    for (uint64_t b = 0; b < n;) {
        uint64_t e = b + 1;
        while (e < n && sameKey(keys[b], keys[e])) ++e;
        float3 sum{0, 0, 0};
        for (uint64_t i = b; i < e; ++i) {
            const Corner& c = corners[keys[i].corner];
            if (c.hasFrame) sum = sum + c.t * c.weight;
        }
        const float len2 = dot(sum, sum);
        // False when no corner of the run has a frame, or when their tangents cancel out.
        const bool ok = len2 > FLT_MIN;
        const float3 t = ok ? sum * (1.0f / std::sqrt(len2)) : float3{};
        for (uint64_t i = b; i < e; ++i) {
            const uint32_t ci = keys[i].corner;
            // Corners of a run agree on the sign, as it is part of the key. A w of 0 tells the
            // write pass below that the run has no tangent.
            shared[ci] = {t.x, t.y, t.z, ok ? corners[ci].sign : 0.0f};
        }
        b = e;
    }

    // Write in face order so a vertex keeps its last corner with a tangent; a vertex none of
    // whose corners has one gets a tangent orthogonal to its normal.
    Vector<uint8_t> written;
    const uint64_t vertices = data.points.count;
    if (!written.create(vertices)) {
        logError("Tangent frames: cannot allocate %llu vertex marks.",
                 (unsigned long long)vertices);
        return false;
    }
    std::memset(written.data, 0, vertices);
    // Serial, because corners share vertices and the order decides the result. For a vertex whose
    // corners yield none, A, none, B in turn, it gets the orthogonal fallback, then A, keeps A,
    // and ends with B. The fallback does not set the mark, as it is no real tangent.
    for (uint64_t i = 0; i < n; ++i) {
        const Corner& c = corners[i];
        const Polygon poly = mesh.face(c.face);
        const uint32_t v = poly.v[c.k];
        const float4& s = shared[i];
        if (s.w != 0.0f) {
            mesh.setTangent(v, {s.x, s.y, s.z}, s.w);
            written[v] = 1;
        } else if (!written[v]) {
            mesh.setTangent(v, orthogonalTo(normalizeSafe(mesh.normal(poly, v))), 1.0f);
        }
    }
    return true;
}

namespace {

// Returns null when the buffer fits, otherwise the reason for the log. `size` is the byte size of
// a whole element, `floats` selects float or 32-bit integer components, and `needed` is the least
// element count.
const char* checkBuffer(const hl::BufRef& b, uint64_t size, bool floats, uint64_t needed) {
    if (const char* e = hl::bufRefError(b)) return e;
    const hl::DataType elem = hl::typeElemType(b.type);
    const bool elemOk = floats ? elem == hl::DataType::Float
                               : (elem == hl::DataType::UInt32 || elem == hl::DataType::Int32);
    if (b.typeSize() != size || !elemOk) return "wrong element type";
    if (b.count < needed) return "too few elements";
    return nullptr;
}

bool checkBuffers(const char* meshName, const hl::BufRef& polygons, const hl::BufRef& points,
                  const hl::BufRef& normals, const hl::BufRef& uvs, const hl::BufRef& tangents,
                  uint64_t V, uint64_t K) {
    const char* what = nullptr;
    const char* err = nullptr;
    // These two limits come first so that V * K in the later checks stays below 2^36 and cannot
    // wrap. The chain stops at the first failure and leaves err null if all pass.
    if (K > kMaxTangentChannels) {
        what = "uvs", err = "more than 16 channels";
    } else if (V > UINT32_MAX) {
        what = "points", err = "more than 2^32 vertices";
    } else if (polygons.count && (err = checkBuffer(polygons, 16, false, 0))) {
        what = "polygons";
    } else if ((err = checkBuffer(points, 12, true, V))) {
        what = "points";
    } else if (normals.ptr && (err = checkBuffer(normals, 12, true, V))) {
        what = "normals";
    } else if ((err = checkBuffer(uvs, 8, true, V * K))) {
        what = "uvs";
    } else if ((err = checkBuffer(tangents, 16, true, V * K))) {
        what = "tangents";
    } else {
        // Points, marks and face lists are later indexed by these values unchecked. An index of -1
        // in a signed buffer reads as 4294967295 and is rejected too, since V is at most that.
        for (uint64_t f = 0; f < polygons.count; ++f) {
            const Polygon p = readPolygon(polygons, f);
            if (p.v[0] >= V || p.v[1] >= V || p.v[2] >= V || p.v[3] >= V) {
                what = "polygons", err = "vertex index out of range";
                break;
            }
        }
    }
    if (!err) return true;
    logError("Tangents of mesh '%s' not computed: buffer '%s': %s", meshName ? meshName : "", what,
             err);
    return false;
}

// The position-and-u accumulation over each vertex's faces, for channels the generator refused.
bool accumulateTangents(const hl::BufRef& polygons, const hl::BufRef& points, const hl::BufRef& uvs,
                        const hl::BufRef& tangents, uint64_t V, uint64_t K, const uint32_t* failed,
                        uint32_t failedCount) {
    const uint64_t P = polygons.count;
    Vector<uint64_t> start;
    if (!start.create(V + 1)) return false;
    std::memset(start.data, 0, (V + 1) * sizeof(uint64_t));
    // Skips the repeated fourth index of a triangle, which would otherwise list the face twice at
    // its third vertex.
    auto listed = [](const Polygon& p, int k) { return k < 3 || p.v[3] != p.v[2]; };
    for (uint64_t j = 0; j < P; ++j) {
        const Polygon p = readPolygon(polygons, j);
        for (int k = 0; k < 4; ++k)
            if (listed(p, k)) ++start[p.v[k] + 1];
    }
    // Counts were stored one slot up, so this sum turns them into offsets: counts 2, 1, 3 become
    // 0, 2, 3, 6, and vertex 1 owns entry 2 only.
    for (uint64_t v = 0; v < V; ++v) start[v + 1] += start[v];
    Vector<uint32_t> lists;
    // Write cursors, copied from start because start must stay intact to delimit the lists below.
    Vector<uint64_t> fill;
    if (!lists.create(start[V] ? start[V] : 1) || !fill.create(V ? V : 1)) return false;
    if (V) std::memcpy(fill.data, start.data, V * sizeof(uint64_t));
    for (uint64_t j = 0; j < P; ++j) {
        const Polygon p = readPolygon(polygons, j);
        for (int k = 0; k < 4; ++k)
            if (listed(p, k)) lists[fill[p.v[k]]++] = uint32_t(j);
    }

    parallelForHandedOff(tbb::blocked_range<uint64_t>(0, V), [&](const auto& r) {
        for (uint64_t v = r.begin(); v != r.end(); ++v) {
            // Each vertex gathers from its own list and writes its own elements, so the tasks need
            // no locks.
            double3 acc[kMaxTangentChannels] = {};
            for (uint64_t li = start[v]; li < start[v + 1]; ++li) {
                const Polygon p = readPolygon(polygons, lists[li]);
                const bool quad = p.v[3] != p.v[2];
                float3 P4[4];
                for (int k = 0; k < (quad ? 4 : 3); ++k) readFloats<3>(points, p.v[k], &P4[k].x);
                for (uint32_t fc = 0; fc < failedCount; ++fc) {
                    float u[4];
                    for (int k = 0; k < (quad ? 4 : 3); ++k) {
                        float uv[2];
                        readFloats<2>(uvs, uint64_t(p.v[k]) * K + failed[fc], uv);
                        u[k] = uv[0];
                    }
                    float3 s = (P4[1] - P4[0]) * (u[2] - u[0]) + (P4[2] - P4[0]) * (u[1] - u[0]);
                    acc[fc].x += s.x, acc[fc].y += s.y, acc[fc].z += s.z;
                    if (quad) {
                        s = (P4[2] - P4[0]) * (u[3] - u[0]) + (P4[3] - P4[0]) * (u[2] - u[0]);
                        acc[fc].x += s.x, acc[fc].y += s.y, acc[fc].z += s.z;
                    }
                }
            }
            // A sum shorter than 1e-12, as for a vertex without faces, gives the tangent (1, 0,
            // 0). Handedness is written as +1 throughout.
            for (uint32_t fc = 0; fc < failedCount; ++fc) {
                const double3& a = acc[fc];
                const double len = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
                const float t[4] = {len >= 1e-12 ? float(a.x / len) : 1.0f,
                                    len >= 1e-12 ? float(a.y / len) : 0.0f,
                                    len >= 1e-12 ? float(a.z / len) : 0.0f, 1.0f};
                std::memcpy(const_cast<uint8_t*>(elementAt(tangents, v * K + failed[fc])), t,
                            sizeof(t));
            }
        }
    });
    return true;
}

}  // namespace

// A flag is 1 only where generateTangentSpace succeeded; a channel filled by the accumulation
// keeps 0. Rejected buffers, no vertices or no channels return all flags 0 with nothing written.
TangentChannelFlags computeTangents(const char* meshName, const hl::BufRef& polygons,
                                    const hl::BufRef& points, const hl::BufRef& normals,
                                    const hl::BufRef& uvs, const hl::BufRef& tangents,
                                    uint64_t vertexCount, uint64_t channelCount) {
    TangentChannelFlags flags{};
    if (channelCount == 0 || vertexCount == 0) return flags;
    if (!checkBuffers(meshName, polygons, points, normals, uvs, tangents, vertexCount,
                      channelCount))
        return flags;

    // Only the first V points are read through the generator's vertex marks.
    hl::BufRef pointsV = points;
    pointsV.count = vertexCount;
    parallelForHandedOff(tbb::blocked_range<uint64_t>(0, channelCount, 1), [&](const auto& r) {
        for (uint64_t c = r.begin(); c != r.end(); ++c) {
            const TangentSpaceData data{polygons, pointsV, normals, uvs, tangents, channelCount, c};
            flags[c] = generateTangentSpace(data) ? 1 : 0;
            if (!flags[c])
                logWarning("MikkTSpace failed for UV channel %llu on mesh '%s'.",
                           (unsigned long long)c, meshName ? meshName : "");
        }
    });

    uint32_t failed[kMaxTangentChannels];
    uint32_t failedCount = 0;
    for (uint64_t c = 0; c < channelCount; ++c)
        if (!flags[c]) failed[failedCount++] = uint32_t(c);
    if (failedCount == 0) return flags;
    // A mesh without polygons also arrives here with all its channels, and each vertex then gets
    // the default tangent.
    if (!accumulateTangents(polygons, points, uvs, tangents, vertexCount, channelCount, failed,
                            failedCount))
        logError("Tangents of mesh '%s': cannot allocate the vertex face lists.",
                 meshName ? meshName : "");
    return flags;
}

}  // namespace hl::korvel
