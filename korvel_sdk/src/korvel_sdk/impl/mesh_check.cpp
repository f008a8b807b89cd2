/*
 * Checks mesh nodes for consistent geometry and samples point clouds from them. The check takes
 * the vertex count that the polygon indices demand, then holds the points, normals, uvs and
 * tangents of every step against it, stopping at the first problem. Both halves read buffers as
 * non-owning views, recounted when the stored element type differs from the wanted one. The point
 * cloud takes the first step of each mesh found, moves its points by the path that leads there,
 * and keeps the result in the node's cache. That cache is read and written under m_pointCloudLock.
 */
#include "mesh_check.h"

#include <algorithm>
#include <cstring>

#include "hl/log.h"
#include "input.h"
#include "node.h"
#include "path.h"
#include "path_iterator.h"

namespace hl::korvel_sdk::impl {

namespace {

using S = hl::String;

// A null input and a failed read both give an empty reference, so callers test the count or the
// pointer and need no separate error path.
hl::BufRef bufferOf(Input* in) {
    hl::BufRef b;
    if (!in || !in->asBuffer(b, true, nullptr)) b = hl::BufRef();
    return b;
}

// Looks before it fetches, so an absent optional attribute becomes null, which bufferOf turns into
// an empty buffer.
Input* member(Input* in, const char* name) {
    return in && in->hasInput(S(name), AttrType::Null) ? static_cast<Input*>(in->input(S(name)))
                                                       : nullptr;
}

hl::BufRef viewAs(const hl::BufRef& b, hl::DataType type, uint64_t bytes) {
    hl::BufRef v = b;
    // The view borrows the memory, so the source buffer must outlive it.
    v.takeOwnership = false;
    if (b.type == type) return v;
    v.type = type;
    // An element of the same size made of 4-byte components needs just the new type; count, stride
    // and offset stay as they are.
    if (b.typeSize() == bytes && b.typeElemSize() == 4) return v;
    const double scale = double(b.typeSize()) / double(bytes);
    v.stride = bytes;
    // The same bytes are counted in larger or smaller elements: 24 elements of 4 bytes seen as
    // 16-byte ones have scale 0.25 and give 6. A partial last element is dropped.
    v.count = uint64_t(double(b.count) * scale);
    v.offset = uint64_t(double(b.offset) * scale);
    return v;
}

}  // namespace

// Matches the count that viewAs would give, without making a view: 20 elements of 4 bytes counted
// as 8-byte ones give 10.
uint64_t countIn(const hl::BufRef& b, hl::DataType expected, uint64_t bytes) {
    if (b.type == expected || (b.typeSize() == bytes && b.typeElemSize() == 4)) return b.count;
    return uint64_t(double(b.count) * double(b.typeSize()) * (1.0 / double(bytes)));
}

hl::BufRef asVec4uView(const hl::BufRef& b) { return viewAs(b, hl::DataType::Vec4u, 16); }

hl::BufRef asPos3fView(const hl::BufRef& b) { return viewAs(b, hl::DataType::Pos3f, 12); }

hl::BufRef asVec3fView(const hl::BufRef& b) { return viewAs(b, hl::DataType::Vec3f, 12); }

hl::BufRef asVec2fView(const hl::BufRef& b) { return viewAs(b, hl::DataType::Vec2f, 8); }

hl::BufRef asVec4fView(const hl::BufRef& b) { return viewAs(b, hl::DataType::Vec4f, 16); }

hl::BufRef asVec3uView(const hl::BufRef& b) { return viewAs(b, hl::DataType::Vec3u, 12); }

uint32_t polygonVertexCount(Node* node) {
    if (!node || !node->isTypeOf(S("mesh"))) return 0;
    const hl::BufRef polys = asVec4uView(bufferOf(node->findInputByName(S("polygons"))));
    if (!polys.ptr) return 0;
    const auto* idx =
        reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(polys.ptr) + polys.offset);
    uint32_t largest = 0;
    // All four indices of each polygon take part: (0,1,2,3) and (3,2,4,4) have 4 as the largest,
    // so the mesh needs 5 vertices.
    for (uint64_t k = 0; k < polys.count * 4; ++k) largest = std::max(largest, idx[k]);
    return largest + 1;
}

bool checkMeshInto(Node* node, MeshCheckReport& r) {
    // Starts from a fresh record, so a reused report carries over no text or UV channels from an
    // earlier mesh.
    r = MeshCheckReport();
    auto fail = [&r](hl::String text) {
        r.text = text;
        return false;
    };
    const char* id = node ? node->name().buf() : "";
    if (!node || !node->isTypeOf(S("mesh"))) {
        return fail(
            S::format("Node '%s': Node::checkMesh() reports this is a '%s' node, not a mesh.", id,
                      node ? node->type().buf() : ""));
    }
    // Only meshes rendered as triangles are checked; a mesh without the input renders as one
    // (the built-in definition has none), so its absence is not worth a log line.
    hl::String renderAs = S("mesh");
    if (Input* in = node->findInputByName(S("renderAs"))) in->asString(renderAs, true, nullptr);
    if (renderAs != S("mesh")) return true;
    // Unlike findInputByName, input() logs a missing name and creates a Null input for it, so this
    // call can add an input to the node.
    auto* steps = static_cast<Input*>(node->input(S("steps")));
    if (!steps) return fail(S::format("Mesh '%s' has no steps array.", id));
    if (!steps->isArray(AttrType::Null)) {
        return fail(S::format("Mesh '%s' steps input is not an array.", id));
    }
    if (steps->inputCount() == 0) {
        return fail(S::format("Mesh '%s' steps array has no elements.", id));
    }
    const hl::BufRef polys = asVec4uView(bufferOf(node->findInputByName(S("polygons"))));
    if (polys.count == 0) return fail(S::format("Mesh '%s': polygons buffer is empty.", id));
    const uint32_t l = polygonVertexCount(node);
    r.vertexCount = l;
    // Must come before the loop, which divides by l. A polygons buffer with a count but no pointer
    // ends here.
    if (l == 0) return fail(S::format("Mesh '%s': has zero indices.", id));
    using U = unsigned long long;
    for (uint64_t s = 0; s < steps->inputCount(); ++s) {
        auto* step = static_cast<Input*>(static_cast<const Input*>(steps)->input(s));
        if (!step) return fail(S::format("Mesh '%s': step %llu is null.", id, U(s)));
        if (!step->isObject()) {
            return fail(S::format("Mesh '%s': step %llu is not an object.", id, U(s)));
        }
        const uint64_t p = countIn(bufferOf(member(step, "points")), hl::DataType::Pos3f, 12);
        const uint64_t n = countIn(bufferOf(member(step, "normals")), hl::DataType::Vec3f, 12);
        const uint64_t u = countIn(bufferOf(member(step, "uvs")), hl::DataType::Vec2f, 8);
        const uint64_t t = countIn(bufferOf(member(step, "tangents")), hl::DataType::Vec4f, 16);
        // Whole UV channels, each with one entry per vertex: with l = 100, 250 uvs make k = 2 and
        // m = 200, and the other 50 are ignored. Fewer uvs than vertices make k and m zero.
        const uint32_t k = uint32_t(u) / l;
        // Recorded before the limits are tested, so the report also holds the channel count of the
        // step that fails.
        r.uvChannels.push_back(k);
        const uint32_t m = k * l;
        if (k > 16) {
            return fail(
                S::format("Mesh '%s' has too many (%llu) UV channels on step %llu (only "
                          "%llu allowed).",
                          id, U(k), U(s), U(16)));
        }
        if (p < l) {
            return fail(S::format("Mesh '%s': step %llu has too few points: %llu (need %llu).", id,
                                  U(s), U(p), U(l)));
        }
        // Normals are optional: a count of zero passes, but a partial set does not.
        if (n != 0 && n < l) {
            return fail(S::format("Mesh '%s': step %llu has too few normals: %llu (need %llu).", id,
                                  U(s), U(n), U(l)));
        }
        // Tangents are optional too, but are needed per UV channel, hence m and not l.
        if (t != 0 && t < m) {
            return fail(S::format("Mesh '%s': step %llu has too few tangents: %llu (need: %llu).",
                                  id, U(s), U(t), U(m)));
        }
    }
    return true;
}

hl::String checkMeshReport(Node* node) {
    MeshCheckReport r;
    // The result can be dropped because each failure sets a text; an empty text means that the
    // mesh passed or is not rendered as a mesh.
    checkMeshInto(node, r);
    return r.text;
}

hl::StringVector checkMeshes(const hl::ds::Vector<Node*>& nodes) {
    hl::StringVector out;
    for (Node* n : nodes) {
        // A null entry is reported as not being a mesh rather than skipped.
        const hl::String text = checkMeshReport(n);
        if (!text.isEmpty()) out.push_back(text);
    }
    return out;
}

// ---- Point clouds ----

hl::BufRef Node::pointCloud(double density, int64_t maximum) {
    // Held for the whole build, so a second caller waits and can then use the finished cache. The
    // mutex is not recursive: nothing called from here may ask this node for its cloud or its
    // count.
    std::lock_guard<std::mutex> lock(m_pointCloudLock);
    if (!m_pointCloud) m_pointCloud = std::make_shared<PointCloudCache>();
    PointCloudCache& cache = *m_pointCloud;
    // No names are ignored, so renaming the node also makes the cached cloud out of date.
    const uint64_t h = hash(hl::StringVector());
    if (cache.valid && cache.hash == h && cache.density == density && cache.maximum == maximum) {
        return cache.points;
    }
    // Written as a negation so that NaN is refused as well. The cache is left alone, so
    // pointCloudCount still gives the count of the previous cloud.
    if (!(density > 1e-6)) return hl::BufRef();

    // Gather the first-step points of the meshes, each with the path that places it.
    struct Source {
        // Borrowed from the iterator, which is therefore released after sampling; null leaves the
        // points in the mesh's own space.
        Path* path;
        hl::BufRef points;
    };
    std::vector<Source> sources;
    auto firstStepPoints = [](Node* mesh) {
        Input* steps = mesh->findInputByName(S("steps"));
        Input* first =
            steps && steps->inputCount()
                ? static_cast<Input*>(static_cast<const Input*>(steps)->input(uint64_t(0)))
                : nullptr;
        return asPos3fView(bufferOf(member(first, "points")));
    };
    PathIterator* it = nullptr;
    if (isTypeOf(S("xform"))) {
        it = paths(S("mesh"), true);
        for (auto* p = it->first(); p; p = it->next()) {
            auto* path = static_cast<Path*>(p);
            Node* leaf = static_cast<Node*>(path->leaf());
            if (leaf && leaf->isTypeOf(S("mesh"))) sources.push_back({path, firstStepPoints(leaf)});
        }
    } else if (isTypeOf(S("mesh"))) {
        sources.push_back({nullptr, firstStepPoints(this)});
    }
    uint64_t total = 0;
    for (const Source& s : sources) total += s.points.count;

    const uint64_t limit = maximum < 0 ? total : uint64_t(maximum);
    std::vector<math::Pos3f> out;
    if (total > 0 && maximum != 0) {
        const uint64_t n = uint64_t(double(total) * density + 0.5);
        const uint64_t m = std::min(n, std::min(limit, total));
        // With 1000 points, density 0.25 and maximum 100, n is 250, m is 100 and every 10th point
        // is taken. When m rounds to zero the step stays 0 and sampling is skipped, since a zero
        // step would never advance the loop below.
        const double stepSize = m ? double(total) / double(m) : 0;
        if (stepSize > 0) {
            hl::LogProgress progress(S("Generate point cloud"), sources.size());
            for (const Source& s : sources) {
                const Mat4 xf = s.path ? s.path->transform(0.0, ~0ULL) : Mat4::identity();
                math::Mat4f f;
                for (int i = 0; i < 16; ++i) f[i] = float(xf[i]);
                const auto* base = static_cast<const uint8_t*>(s.points.ptr) + s.points.offset;
                // A stride of zero means tightly packed points of three floats.
                const uint64_t stride = s.points.stride ? s.points.stride : 12;
                // Each mesh starts again at its first point, so small meshes are represented too.
                // Three meshes of 5 points at density 0.1 give m = 2 and a step of 7.5, yet yield
                // 3 points; limit is what bounds the total.
                for (double pos = 0.0; s.points.ptr && pos < double(s.points.count);
                     pos += stepSize) {
                    if (out.size() >= limit) break;
                    const auto* v = reinterpret_cast<const float*>(base + uint64_t(pos) * stride);
                    // The point is a row vector multiplied by the matrix, with the translation in
                    // elements 12 to 14.
                    out.push_back({v[0] * f[0] + v[1] * f[4] + v[2] * f[8] + f[12],
                                   v[0] * f[1] + v[1] * f[5] + v[2] * f[9] + f[13],
                                   v[0] * f[2] + v[1] * f[6] + v[2] * f[10] + f[14]});
                }
                progress.step();
                if (out.size() >= limit) break;
            }
            progress.end();
        }
    }
    if (it) it->decRef();

    // The 32 extra bytes stay zero and are not part of the count. Refilling the block invalidates
    // views returned for an earlier key.
    cache.block.assign(out.size() * 12 + 32, 0);
    if (!out.empty()) std::memcpy(cache.block.data(), out.data(), out.size() * 12);
    cache.points = hl::BufRef();
    cache.points.ptr = out.empty() ? nullptr : cache.block.data();
    cache.points.type = hl::DataType::Pos3f;
    cache.points.count = out.size();
    cache.points.stride = 12;
    cache.hash = h;
    cache.density = density;
    cache.maximum = maximum;
    // An empty cloud is cached as well, with a null pointer and count 0, so the meshes are not
    // walked again for the same key.
    cache.valid = true;
    return cache.points;
}

// Gives the size of the last cached cloud without computing one or checking whether the node has
// changed since.
uint64_t Node::pointCloudCount() const {
    std::lock_guard<std::mutex> lock(m_pointCloudLock);
    return m_pointCloud && m_pointCloud->valid ? m_pointCloud->points.count : 0;
}

}  // namespace hl::korvel_sdk::impl
