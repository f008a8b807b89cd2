#include "korvel/core/geometry/mesh_optimize.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "hl/log.h"
#include "korvel/core/geometry/mesh_math.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel/core/runtime/thread_pool.h"
#include "korvel_sdk/impl/mesh_check.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"

namespace hl::korvel_sdk::impl {

namespace {

using hl::korvel::Vector;
using S = hl::String;
// The public handles, not the scene model's classes of the same names.
using Node = hl::korvel_sdk::Node;
using Input = hl::korvel_sdk::Input;

constexpr float kLimit = 1e9f;

// Nodes are optimised on several threads, but creating, replacing or reading their inputs goes
// through the scene they share: those edits take turns, only the arithmetic runs in parallel.
std::recursive_mutex gSceneEdits;

hl::BufRef bufferOf(const Input& in) { return in ? in.asBuffer(true) : hl::BufRef(); }

Input existingInput(const Node& node, const char* name) {
    return node.hasInput(S(name)) ? node.input(name) : Input();
}

Input member(Input& object, const char* name) {
    return object.hasInput(S(name)) ? object.input(name)
                                    : object.createInput(S(name), AttrType::Buffer);
}

uint8_t* elementAt(const hl::BufRef& b, uint64_t i) {
    const uint64_t stride = b.stride ? b.stride : b.typeSize();
    return static_cast<uint8_t*>(b.ptr) + b.offset + i * stride;
}

float sanitized(float x) { return x <= kLimit && x >= -kLimit ? x : kLimit; }

/// One per-vertex attribute of step 0: `perVertex` entries of `comps` floats per vertex.
struct Attribute {
    const char* name;
    hl::DataType type;
    uint32_t comps;
    uint64_t perVertex;
    hl::BufRef view;

    bool present() const { return view.ptr && view.count > 0; }
    void read(uint64_t i, float* out) const {
        std::memcpy(out, elementAt(view, i), comps * sizeof(float));
    }
    // Entries i and j both exist and no component of one is less or greater than the other's.
    bool same(uint64_t i, uint64_t j) const {
        if (i >= view.count || j >= view.count) return false;
        float a[4], b[4];
        read(i, a);
        read(j, b);
        for (uint32_t k = 0; k < comps; ++k)
            if (a[k] < b[k] || a[k] > b[k]) return false;
        return true;
    }
};

enum { kPoints, kNormals, kUvs, kTangents, kAttributeCount };

struct StepData {
    Input step;
    hl::BufRef polygons;
    uint32_t vertexCount = 0;  // V
    uint64_t uvSets = 0;       // S
    Attribute attrs[kAttributeCount] = {
        {"points", hl::DataType::Pos3f, 3, 1, {}},
        {"normals", hl::DataType::Vec3f, 3, 1, {}},
        {"uvs", hl::DataType::Vec2f, 2, 1, {}},
        {"tangents", hl::DataType::Vec4f, 4, 1, {}},
    };

    void read(const Node& node) {
        polygons = asVec4uView(bufferOf(existingInput(node, "polygons")));
        attrs[kPoints].view = asPos3fView(bufferOf(member(step, "points")));
        attrs[kNormals].view = asVec3fView(bufferOf(member(step, "normals")));
        attrs[kUvs].view = asVec2fView(bufferOf(member(step, "uvs")));
        attrs[kTangents].view = asVec4fView(bufferOf(member(step, "tangents")));
        uvSets = vertexCount ? uint32_t(attrs[kUvs].view.count) / vertexCount : 0;
        attrs[kUvs].perVertex = attrs[kTangents].perVertex = uvSets;
    }
    uint32_t polygonIndex(uint64_t f, int k) const {
        uint32_t v;
        std::memcpy(&v, elementAt(polygons, f) + 4 * k, 4);
        return v;
    }
};

/// New contents of one attribute: packed floats, whose block the input adopts (core blocks come
/// from the inputs' own allocator and carry their spare bytes); `values` is empty then.
bool assign(Input& step, const Attribute& a, Vector<float>& values) {
    std::lock_guard<std::recursive_mutex> lock(gSceneEdits);
    hl::BufRef b;
    b.ptr = values.size ? values.data : nullptr;
    b.type = a.type;
    b.count = values.size / a.comps;
    b.stride = a.comps * sizeof(float);
    b.takeOwnership = b.ptr && b.count;
    if (!member(step, a.name).setBuffer(b)) return false;
    if (b.takeOwnership) values.data = nullptr, values.size = values.capacity = 0;
    return true;
}

bool outOfMemory(const Node& node) {
    std::lock_guard<std::recursive_mutex> lock(gSceneEdits);
    hl::logError("Mesh '%s': out of memory while optimising.", node.name().buf());
    return false;
}

// (a, b, c) -> (a, b, c, c); the old list goes, the node is welded again. False only when the
// new list cannot be allocated (nothing changed then).
bool convertTriangles(Node& node) {
    const hl::BufRef tris = asVec3uView(bufferOf(existingInput(node, "triangles")));
    if (!tris.ptr || tris.count == 0) return true;
    if (asVec4uView(bufferOf(existingInput(node, "polygons"))).count > 0) return true;
    Vector<uint32_t> polys;
    if (!polys.create(tris.count * 4)) return outOfMemory(node);
    for (uint64_t t = 0; t < tris.count; ++t) {
        std::memcpy(&polys[t * 4], elementAt(tris, t), 12);
        polys[t * 4 + 3] = polys[t * 4 + 2];
    }
    node.removeInput(S("triangles"));
    hl::BufRef b;
    b.ptr = polys.data;
    b.type = hl::DataType::Vec4u;
    b.count = tris.count;
    b.stride = 16;
    node.createInput(S("polygons"), AttrType::Buffer).setBuffer(b);
    node.createInput(S("optimized"), AttrType::Bool).setBool(false);
    return true;
}

/// An array of n zero floats.
bool zeroed(Vector<float>& values, uint64_t n) {
    if (!values.create(n)) return false;
    if (n) std::memset(values.data, 0, n * sizeof(float));
    return true;
}

/// Cuts the attributes down to what the polygons use, writing out-of-range components as 1e9.
/// False only when an array cannot be allocated (nothing changed then).
bool trim(const Node& node, StepData& d) {
    const uint64_t v = d.vertexCount;
    bool needed = false;
    for (const Attribute& a : d.attrs) needed |= a.view.count > v * a.perVertex;
    if (!needed) return true;

    Vector<uint8_t> used;
    if (!used.create(v)) return outOfMemory(node);
    std::memset(used.data, 0, v);
    for (uint64_t f = 0; f < d.polygons.count; ++f)
        for (int k = 0; k < 4; ++k) used[d.polygonIndex(f, k)] = 1;

    Vector<float> fresh[kAttributeCount];
    for (int i = 0; i < kAttributeCount; ++i) {
        const Attribute& a = d.attrs[i];
        const uint64_t count = i == kPoints || a.present() ? v * a.perVertex : 0;
        if (!zeroed(fresh[i], count * a.comps)) return outOfMemory(node);
        for (uint64_t r = 0; r < v && count; ++r) {
            if (!used[r]) continue;
            for (uint64_t e = r * a.perVertex; e < (r + 1) * a.perVertex && e < a.view.count; ++e) {
                float* out = fresh[i].data + e * a.comps;
                a.read(e, out);
                for (uint32_t c = 0; c < a.comps; ++c) out[c] = sanitized(out[c]);
            }
        }
    }
    for (int i = 0; i < kAttributeCount; ++i) assign(d.step, d.attrs[i], fresh[i]);
    d.read(node);
    return true;
}

constexpr uint32_t kNone = UINT32_MAX;

/// Joins each point to a vertex: the first vertex of its position whose first point has the
/// same attributes, else a new one. Vertices are numbered position by position (in the order of
/// the position numbers `numbers` holds), a position's in the order they started. `numbers`
/// then holds each point's vertex, `source` each vertex's first point and `w` their count.
/// False only when an array cannot be allocated.
bool joinVertices(const StepData& d, Vector<uint32_t>& numbers, uint64_t u,
                  Vector<uint32_t>& source, uint32_t& w) {
    const uint64_t p = numbers.size;
    bool pointsOnly = true;
    for (int i = kNormals; i < kAttributeCount; ++i) pointsOnly &= !d.attrs[i].present();
    if (pointsOnly) {
        // One vertex a position, started by its first point: the numbers stay.
        if (!source.create(u)) return false;
        std::memset(source.data, 0xFF, u * sizeof(uint32_t));
        for (uint64_t i = 0; i < p; ++i)
            if (source[numbers[i]] == kNone) source[numbers[i]] = uint32_t(i);
        w = uint32_t(u);
        return true;
    }
    auto sameAttributes = [&](uint64_t a, uint64_t b) {
        for (int i = kNormals; i < kAttributeCount; ++i) {
            const Attribute& attr = d.attrs[i];
            if (!attr.present()) continue;
            for (uint64_t e = 0; e < attr.perVertex; ++e)
                if (!attr.same(a * attr.perVertex + e, b * attr.perVertex + e)) return false;
        }
        return true;
    };
    // The points in index order, which is each position's order too; a position's vertices so
    // far form a list in the order they started. Vertices get numbers in the order they start
    // first; their position and their place among its vertices give their final number.
    Vector<uint32_t> head, count, first, next, place, position;
    if (!source.create(p) || !head.create(u) || !count.create(u) || !first.create(p) ||
        !next.create(p) || !place.create(p) || !position.create(p))
        return false;
    std::memset(head.data, 0xFF, u * sizeof(uint32_t));
    std::memset(count.data, 0, u * sizeof(uint32_t));
    uint32_t made = 0;
    for (uint64_t i = 0; i < p; ++i) {
        const uint32_t g = numbers[i];
        uint32_t v = head[g], last = kNone;
        while (v != kNone && !sameAttributes(i, first[v])) last = std::exchange(v, next[v]);
        if (v == kNone) {
            v = made++;
            first[v] = uint32_t(i);
            next[v] = kNone;
            place[v] = count[g]++;
            position[v] = g;
            (last == kNone ? head[g] : next[last]) = v;
        }
        numbers[i] = v;
    }
    // A position's vertices follow those of the positions numbered before it.
    uint32_t sum = 0;
    for (uint64_t g = 0; g < u; ++g) sum += std::exchange(count[g], sum);
    for (uint32_t v = 0; v < made; ++v) {
        place[v] += count[position[v]];
        source[place[v]] = first[v];
    }
    for (uint64_t i = 0; i < p; ++i) numbers[i] = place[numbers[i]];
    w = made;
    return true;
}

/// Merges points equal in position and every attribute when that removes at least one percent
/// of them. False only when an array cannot be allocated (nothing changed then).
bool weld(const Node& node, StepData& d) {
    const Attribute& points = d.attrs[kPoints];
    const uint64_t p = points.view.count;
    const uint64_t slack = p / 100;

    // Distinct positions, read where they lie when the buffer holds them packed.
    Vector<hl::korvel::float3> positions;
    const uint64_t stride = points.view.stride ? points.view.stride : points.view.typeSize();
    uint8_t* first = p ? elementAt(points.view, 0) : nullptr;
    if (stride == sizeof(hl::korvel::float3) &&
        reinterpret_cast<uintptr_t>(first) % alignof(hl::korvel::float3) == 0) {
        positions.attach(reinterpret_cast<hl::korvel::float3*>(first), p);
    } else {
        if (!positions.create(p)) return outOfMemory(node);
        for (uint64_t i = 0; i < p; ++i) points.read(i, &positions[i].x);
    }
    Vector<uint32_t> distinct;
    uint64_t u = 0;
    if (!hl::korvel::Geometry::numberRepeatedPoints(distinct, u, positions))
        return outOfMemory(node);
    if (u + slack >= p) return true;

    Vector<uint32_t> source;
    uint32_t w = 0;
    if (!joinVertices(d, distinct, u, source, w)) return outOfMemory(node);
    const Vector<uint32_t>& remap = distinct;
    if (w + slack >= p) return true;

    Vector<float> fresh[kAttributeCount];
    for (int i = 0; i < kAttributeCount; ++i) {
        const Attribute& a = d.attrs[i];
        const uint64_t per = a.perVertex;
        const uint64_t count = i == kPoints || a.present() ? uint64_t(w) * per : 0;
        if (!zeroed(fresh[i], count * a.comps)) return outOfMemory(node);
        for (uint64_t vtx = 0; vtx < w && count; ++vtx) {
            for (uint64_t e = 0; e < per; ++e) {
                const uint64_t from = uint64_t(source[vtx]) * per + e;
                if (from < a.view.count) a.read(from, fresh[i].data + (vtx * per + e) * a.comps);
            }
        }
    }
    for (int i = 0; i < kAttributeCount; ++i) assign(d.step, d.attrs[i], fresh[i]);

    // The polygon list is rewritten where it lies.
    for (uint64_t f = 0; f < d.polygons.count; ++f) {
        uint32_t idx[4];
        std::memcpy(idx, elementAt(d.polygons, f), 16);
        for (uint32_t& i : idx) i = i < p ? remap[i] : i;
        std::memcpy(elementAt(d.polygons, f), idx, 16);
    }
    return true;
}

/// False when the mesh fails its check or runs out of memory.
bool optimizeNode(Node node) {
    StepData d;
    Input optimized;
    {
        std::lock_guard<std::recursive_mutex> lock(gSceneEdits);
        if (!node.isTypeOf(S("mesh"))) return true;
        if (!convertTriangles(node) || !node.checkMesh().isEmpty()) return false;

        optimized = existingInput(node, "optimized");
        if (optimized && optimized.asBool()) return true;
        if (!optimized) optimized = node.createInput(S("optimized"), AttrType::Bool);
        optimized.setBool(true);

        Input steps = existingInput(node, "steps");
        if (!steps || steps.inputCount() != 1) return true;

        d.step = steps.input(uint64_t(0));
        d.vertexCount = polygonVertexCount(static_cast<impl::Node*>(node.impl()));
        d.read(node);
    }
    if (trim(node, d) && weld(node, d)) return true;
    std::lock_guard<std::recursive_mutex> lock(gSceneEdits);
    optimized.setBool(false);  // left for a later call
    return false;
}

}  // namespace

bool optimizeMeshes(const NodeVector& nodes) {
    // A node listed twice would be edited by two workers at once.
    std::vector<korvel_sdk::Node> work;
    std::unordered_set<const void*> seen;
    for (const korvel_sdk::Node& n : nodes)
        if (n && seen.insert(n.impl()).second) work.push_back(n);
    if (work.empty()) return true;

    // One node needs one worker: the calling thread (no thread start per mesh).
    if (work.size() == 1) return optimizeNode(work[0]);

    std::atomic<bool> result{true};
    std::atomic<uint32_t> next{0};
    hl::korvel::ThreadPool pool;
    if (!pool.start(0, true)) return false;
    const bool ran = pool.run(
        [&](hl::korvel::Thread&) {
            for (uint32_t i = next.fetch_add(1); i < work.size(); i = next.fetch_add(1))
                if (!optimizeNode(work[i])) result.store(false);
        },
        true);
    return ran && result.load();
}

}  // namespace hl::korvel_sdk::impl
