/*
 * Turns random surface points into placement matrices for a scatter node's copies. The node's
 * inputs are read and the candidate points generated once per surface mesh; then one parallel task
 * per path thins the points and builds a matrix for those it keeps. Tasks share the surface data
 * read-only and write to separate lists, which are joined in path order behind whatever the output
 * already held. Matrices act on row vectors throughout, so the leftmost factor applies first and
 * the translation sits in row 3.
 */
#include "korvel/core/scene/scatter_placement.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "hl/log.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/runtime/hand_off.h"
#include "korvel/core/scene/eval_record.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/util/numeric.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

using korvel_sdk::Input;
using korvel_sdk::Node;

constexpr float kPiF = 3.1415927f;

// A component too close to 0 is replaced, so that no scale or threshold vanishes.
float nonZero(float x) { return std::fabs(x) >= 0.00001f ? x : 0.0001f; }
// Works per component: (2, 0, -3) becomes (2, 0.0001, -3).
float3 nonZero(const float3& v) { return {nonZero(v.x), nonZero(v.y), nonZero(v.z)}; }

// An input the node lacks comes back as an empty handle, which callers test before reading it.
Input inputOf(const Node& node, const char* name) {
    return node.hasInput(hl::String(name)) ? node.input(name) : Input();
}

// The inverse through cofactors; a determinant below 1e-5 in magnitude counts as 1e-5.
Mat3f inverse3(const Mat3f& m) {
    // The cofactors are written already transposed, so scaling them by the inverse determinant is
    // all that remains.
    Mat3f c;
    c(0, 0) = m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1);
    c(0, 1) = m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2);
    c(0, 2) = m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1);
    c(1, 0) = m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2);
    c(1, 1) = m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0);
    c(1, 2) = m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2);
    c(2, 0) = m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0);
    c(2, 1) = m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1);
    c(2, 2) = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
    float det = m(0, 0) * c(0, 0) + m(0, 1) * c(1, 0) + m(0, 2) * c(2, 0);
    if (std::fabs(det) < 0.00001f) det = 0.00001f;
    const float inv = 1.0f / det;
    for (float& x : c.m) x *= inv;
    return c;
}

bool nearIdentity(const Mat4f& m) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (std::fabs(m(r, c) - (r == c ? 1.0f : 0.0f)) > 1e-5f) return false;
        }
    }
    return true;
}

}  // namespace

Mat4f pathWorld(const korvel_sdk::Path& path) {
    const math::MatT<4, double> m = path.transform(0.0, ~0ULL);
    Mat4f r;
    for (int i = 0; i < 16; ++i) r.m[i] = float(m.m[i]);
    return r;
}

void ScatterInputs::read(const Node& scatter) {
    // The names must stay in the order of the enum, since one index serves the names, the inputs,
    // the connected flags and the values.
    static const char* const kNames[Count] = {"densityMultiplier", "angle", "angleMultiplier",
                                              "angleVariation",    "scale", "scaleMultiplier",
                                              "scaleVariation"};
    for (int i = 0; i < Count; ++i) {
        inputs[i] = inputOf(scatter, kNames[i]);
        connected[i] = inputs[i] && inputs[i].connected();
        // The density multiplier is a scalar and is read separately below. A vector input the node
        // lacks leaves its value untouched, zero on a fresh object, and the placement later raises
        // that to 0.0001.
        if (i == DensityMultiplier || !inputs[i]) continue;
        const korvel_sdk::Vec3 v = inputs[i].asVec3();
        values[i] = {float(v.x), float(v.y), float(v.z)};
    }
    const float d = inputs[DensityMultiplier] ? float(inputs[DensityMultiplier].asReal()) : 0.0f;
    // Clamps to [0, 1]: 1.7 becomes 1, while -0.2 and NaN become 0.
    densityMultiplier = d > 0 ? (d < 1 ? d : 1) : 0;
    density = inputOf(scatter, "density");
    maxInstances = inputOf(scatter, "maxInstances");
    const Input mode = inputOf(scatter, "orientation");
    const hl::String text = mode ? mode.asString() : hl::String();
    if (text.compareNoCase(hl::String("verticalWorld")) == 0)
        orientation = ScatterOrientation::VerticalWorld;
    else if (text.compareNoCase(hl::String("verticalLocal")) == 0)
        orientation = ScatterOrientation::VerticalLocal;
    else
        orientation = ScatterOrientation::Normal;
}

Mat3f rotationFromEuler(float x, float y, float z) {
    const float cx = std::cos(x), sx = std::sin(x);
    const float cy = std::cos(y), sy = std::sin(y);
    const float cz = std::cos(z), sz = std::sin(z);
    Mat3f rx = Mat3f::identity(), ry = Mat3f::identity(), rz = Mat3f::identity();
    // The sine signs suit row vectors: with z at a quarter turn, (1, 0, 0) times rz is its first
    // row, (0, 1, 0).
    rx(1, 1) = cx, rx(1, 2) = sx, rx(2, 1) = -sx, rx(2, 2) = cx;
    ry(0, 0) = cy, ry(0, 2) = -sy, ry(2, 0) = sy, ry(2, 2) = cy;
    rz(0, 0) = cz, rz(0, 1) = sz, rz(1, 0) = -sz, rz(1, 1) = cz;
    return rx * ry * rz;
}

Mat3f rotationPart(const Mat4f& m) {
    Mat3f r;
    for (int i = 0; i < 3; ++i) {
        const float x = m(i, 0), y = m(i, 1), z = m(i, 2), w = m(i, 3);
        float divisor = std::sqrt(x * x + y * y + z * z) * m(3, 3);
        if (x * y * z * w < 0) divisor = -divisor;
        // One degenerate row discards the whole result, including the rows already written.
        if (std::fabs(divisor) < 0.00001f) return Mat3f::identity();
        r(i, 0) = x / divisor;
        r(i, 1) = y / divisor;
        r(i, 2) = z / divisor;
    }
    return r;
}

void placeScatterCandidates(Vector<Mat4f>& out, const ScatterInputs& in,
                            const ScatterOutput& candidates, const korvel_sdk::Path& path,
                            const Mat4f& world) {
    // Released first, so that the early returns below leave an empty list and not old placements.
    out.release();
    const uint64_t q = candidates.positions.size;
    // Positions, frames and uvs are parallel arrays read with one index; a length mismatch places
    // nothing.
    if (q < 1 || candidates.frames.size != q || candidates.uvs.size != q) return;
    // Room for every candidate; the kept ones are counted in.
    if (!out.create(q)) {
        hl::logError("Scatter: no memory for %llu placements.", (unsigned long long)q);
        return;
    }
    uint64_t kept = 0;

    // Connected inputs are evaluated at each candidate on a copy of the path's record.
    EvalRecord bound[ScatterInputs::Count];
    // Binding happens once per path. Each point then works on a scratch copy, which leaves the
    // bound records as they were for the next point.
    for (int i = 0; i < ScatterInputs::Count; ++i) {
        if (in.connected[i]) bindEvalInputPath(bound[i], path, in.inputs[i], nullptr, true);
    }
    Mat3f orient = Mat3f::identity();  // verticalLocal
    // The later product with the path's transform cancels this inverse, so under a rotation with
    // uniform scale the copies stay upright in the world. The identity used for verticalLocal lets
    // them turn with the mesh.
    if (in.orientation == ScatterOrientation::VerticalWorld) orient = inverse3(rotationPart(world));

    hl::PcgRng scaleRng = pcgStream(0xa1a78eff64b63899ull, 279296469);
    hl::PcgRng densityRng = pcgStream(0xf9f9832cb14bb7c8ull, 279296471);
    hl::PcgRng angleRng = pcgStream(0x3769e1c24c9fbe5aull, 279296465);
    EvalRecord scratch;
    for (uint64_t i = 0; i < q; ++i) {
        // All three numbers are drawn before any test can skip the point. Each stream thus
        // advances once per candidate, and a changed density does not alter the scale or angle
        // draws of the points that stay.
        const float u0 = scaleRng.uniformFloat();
        const float u1 = densityRng.uniformFloat();
        const float u2 = angleRng.uniformFloat();
        const float3& p = candidates.positions[i];
        const UvSet& uv = candidates.uvs[i];
        auto vec = [&](int k) {
            if (!in.connected[k]) return in.values[k];
            copyEvalRecord(bound[k], scratch, &uv, p);
            return evalVec3(scratch);
        };
        float density = in.densityMultiplier;
        if (in.connected[ScatterInputs::DensityMultiplier]) {
            copyEvalRecord(bound[ScatterInputs::DensityMultiplier], scratch, &uv, p);
            density = evalFactor(scratch);
        }

        const float3 s = nonZero(vec(ScatterInputs::Scale));
        const float3 sm = nonZero(vec(ScatterInputs::ScaleMultiplier));
        const float3 sv = nonZero(vec(ScatterInputs::ScaleVariation)) * 0.5f;
        // Blends from scale minus half the variation to scale plus half of it, then multiplies.
        // With scale 2, variation 1, multiplier 3 and u0 = 0.25: 1.5 * 0.75 + 2.5 * 0.25 = 1.75,
        // times 3 is 5.25. The axes share u0, so they vary together.
        const float scale[3] = {((s.x - sv.x) * (1 - u0) + (s.x + sv.x) * u0) * sm.x,
                                ((s.y - sv.y) * (1 - u0) + (s.y + sv.y) * u0) * sm.y,
                                ((s.z - sv.z) * (1 - u0) + (s.z + sv.z) * u0) * sm.z};
        // A point stays when its draw lies below the density, so 0.3 keeps about three in ten. A
        // density of 0 counts as 0.0001 here.
        if (!(u1 < nonZero(density)) || (scale[0] == 0 && scale[1] == 0 && scale[2] == 0)) continue;

        const float3 a = nonZero(vec(ScatterInputs::Angle));
        const float3 am = nonZero(vec(ScatterInputs::AngleMultiplier));
        const float3 av = nonZero(vec(ScatterInputs::AngleVariation)) * 0.5f;
        auto angle = [&](float ak, float vk, float mk) {
            // Angles are in units of pi and centred on 0.5, which means no turn. With angle 1,
            // variation 0.2, multiplier 1 and u2 = 0.75: 0.4 * 0.25 + 0.6 * 0.75 = 0.55, or 99
            // degrees.
            return ((ak - vk - 0.5f) * (1 - u2) + (ak + vk - 0.5f) * u2) * mk * kPiF;
        };
        const Mat3f e = rotationFromEuler(angle(a.x, av.x, am.x), angle(a.y, av.y, am.y),
                                          angle(a.z, av.z, am.z));
        Mat3f frame = orient;
        if (in.orientation == ScatterOrientation::Normal) {
            // The copy's z axis follows the surface normal.
            const Frame& f = candidates.frames[i];
            const float3 rows[3] = {f.tangent, f.bitangent, f.normal};
            for (int r = 0; r < 3; ++r) {
                frame(r, 0) = rows[r].x;
                frame(r, 1) = rows[r].y;
                frame(r, 2) = rows[r].z;
            }
        }
        // The random turn comes first, about the copy's own axes; the frame then aligns the result
        // with the surface or the vertical.
        const Mat3f rotation = e * frame;
        Mat4f m;
        for (int r = 0; r < 3; ++r) {
            // Scaling whole rows stretches the copy along its own axes before it is rotated.
            for (int c = 0; c < 3; ++c) m(r, c) = scale[r] * rotation(r, c);
        }
        m(3, 0) = p.x;
        m(3, 1) = p.y;
        m(3, 2) = p.z;
        m(3, 3) = 1;
        // The test looks at the local matrix, translation included, before the path's transform is
        // applied. A match adds no placement.
        if (nearIdentity(m)) continue;
        out[kept++] = m * world;
    }
    // The list was sized for every candidate; this cuts off the unused tail.
    out.size = kept;
}

int32_t Scene::scatterNodeInstances(const Node& scatter, const korvel_sdk::NodeVector& surfaces,
                                    const hl::ds::HashMap<NodeKey, korvel_sdk::PathVector>& paths,
                                    const hl::ds::HashMap<NodeKey, Intersector*>& meshes,
                                    Vector<Mat4f>& out) {
    // The surfaces that can be placed on, each with its candidate points.
    struct Surface {
        ScatterInputs inputs;
        ScatterOutput candidates;
    };
    std::vector<Surface> placed;
    placed.reserve(surfaces.size());
    struct Task {
        const Surface* surface;
        korvel_sdk::Path path;
        Mat4f world;
    };
    std::vector<Task> tasks;
    for (const Node& mesh : surfaces) {
        const auto* pathEntry = paths.find(mesh);
        const auto* meshEntry = meshes.find(mesh);
        if (!pathEntry || !meshEntry || pathEntry->value.empty()) continue;
        const auto* intersector = dynamic_cast<const Mesh*>(meshEntry->value);
        if (!intersector) continue;
        Surface& s = placed.emplace_back();
        s.inputs.read(scatter);
        // The points belong to the surface, so all its paths start from the same candidates.
        intersector->scatterInstances(s.candidates, s.inputs.density, s.inputs.maxInstances);
    }
    // Tasks are made after `placed` stops growing: they point into it.
    uint64_t surfaceIndex = 0;
    // The skip conditions must match those of the first loop, because surfaceIndex counts only
    // accepted surfaces. If the second of three is skipped, the third has to find its data in
    // placed[1].
    for (const Node& mesh : surfaces) {
        const auto* pathEntry = paths.find(mesh);
        const auto* meshEntry = meshes.find(mesh);
        if (!pathEntry || !meshEntry || pathEntry->value.empty() ||
            !dynamic_cast<const Mesh*>(meshEntry->value))
            continue;
        const Surface* s = &placed[surfaceIndex++];
        // The transforms are read here, on the caller's thread.
        for (const korvel_sdk::Path& path : pathEntry->value)
            tasks.push_back({s, path, pathWorld(path)});
    }

    // One task per path, each into its own list; the lists are joined in path order, so the
    // placements and their order do not depend on the thread count.
    std::vector<Vector<Mat4f>> lists(tasks.size());
    parallelForHandedOff(tbb::blocked_range<size_t>(0, tasks.size(), 1),
                         [&](const tbb::blocked_range<size_t>& range) {
                             for (size_t t = range.begin(); t != range.end(); ++t) {
                                 placeScatterCandidates(lists[t], tasks[t].surface->inputs,
                                                        tasks[t].surface->candidates, tasks[t].path,
                                                        tasks[t].world);
                             }
                         });
    uint64_t total = out.size;
    for (const Vector<Mat4f>& list : lists) total += list.size;
    Vector<Mat4f> joined;
    // On failure `out` keeps what it held and gains nothing, yet the surface count is still
    // returned.
    if (!joined.create(total)) {
        hl::logError("Scatter: no memory for %llu placements.", (unsigned long long)total);
        return int32_t(placed.size());
    }
    // What `out` held comes first.
    if (out.size) std::memcpy(static_cast<void*>(joined.data), out.data, out.size * sizeof(Mat4f));
    uint64_t at = out.size;
    for (const Vector<Mat4f>& list : lists) {
        if (list.size)
            std::memcpy(static_cast<void*>(joined.data + at), list.data, list.size * sizeof(Mat4f));
        at += list.size;
    }
    out = std::move(joined);
    // Counts surfaces that had a path and a mesh, even when none of their points was kept.
    return int32_t(placed.size());
}

}  // namespace hl::korvel
