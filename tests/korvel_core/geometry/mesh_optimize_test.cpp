/*
 * Exercises mesh optimisation through calls for one mesh, for lists and through exported plain
 * functions: triangles become polygons, unused data is trimmed, and points merge where position
 * and attributes agree. Tests build a mesh node in a fresh scene, run the optimiser and read the
 * same node back, because results replace its inputs in place. Small hand-written meshes pin down
 * exact rules, while a large pseudo-random one is compared with a simple reference weld. The
 * "optimized" input links calls: once it is set, a later call skips the mesh. Failures show in the
 * return value, in that flag and in the log.
 */
#include "korvel/core/geometry/mesh_optimize.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <set>
#include <string>

#include "../runtime/log_capture.h"
#include "korvel/core/runtime/core_vector.h"
#include "sdk_meshes.h"

namespace {

using namespace korvel_test;
using hl::korvel_sdk::Engine;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::NodeVector;

class MeshOptimize : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scene.loadDefs("")); }

    // Reads the node afresh and returns a copy, so call it again after optimising; an earlier
    // result does not follow the change.
    static std::vector<Floats3> points(const Node& mesh, uint64_t step = 0) {
        return readArray<Floats3>(meshStep(mesh, step).input("points"));
    }
    static std::vector<Index4> polygons(const Node& mesh) {
        return readArray<Index4>(mesh.input("polygons"));
    }
    hl::korvel_sdk::Scene scene;
    CubeMesh cube;
};

// The last index of a triangle is repeated to fill the fourth slot, so {2, 1, 3} becomes {2, 1, 3,
// 3}. Nothing merges here, and the points then keep their order: sorting them by position would
// put point 2 (0, 1, 0) before point 1 (1, 0, 0) and turn the first triangle into {0, 2, 1, 1}.
TEST_F(MeshOptimize, TrianglesBecomePolygons) {
    Node mesh = newMesh(scene, "tris");
    ASSERT_TRUE(mesh.hasInput("triangles"));
    setArray(mesh.input("triangles"), hl::DataType::Vec3u,
             std::vector<Index3>{{0, 1, 2}, {2, 1, 3}});
    setArray(stepBuffer(meshStep(mesh, 0), "points"), hl::DataType::Pos3f,
             std::vector<Floats3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});

    EXPECT_TRUE(Engine::optimizeMesh(mesh));
    EXPECT_EQ(polygons(mesh), (std::vector<Index4>{{0, 1, 2, 2}, {2, 1, 3, 3}}));
    EXPECT_EQ(mesh.input("polygons").asBuffer().type, hl::DataType::Vec4u);
    EXPECT_FALSE(mesh.hasInput("triangles"));
    EXPECT_TRUE(mesh.input("optimized").asBool());
    EXPECT_EQ(points(mesh).size(), 4u);
}

// The cube has 24 points, three at each of its 8 corners. Faceted points at a corner differ in
// their normals, so all 24 stay; smooth ones agree and merge to 8. The mesh with two steps keeps
// 24 points in both, smooth normals or not, and is still marked as optimized.
TEST_F(MeshOptimize, CubeWeldsOnlyWhereAttributesAgree) {
    Node faceted = cube.make(scene, "faceted", false);
    Node smooth = cube.make(scene, "smooth", true);
    Node moving = cube.make(scene, "moving", true, 2);
    // UVs and tangents take part: one point whose UV differs keeps a vertex of its own.
    Node seam = cube.make(scene, "seam", true);
    std::vector<Floats2> uvs;
    // Taking the UV from the point's own x and y makes coincident points agree. Only point 0 is
    // then changed, so its corner yields two vertices and the mesh 7 + 2 = 9; the equal tangents
    // separate nothing.
    for (const Floats3& p : cube.points) uvs.push_back({p[0], p[1]});
    uvs[0] = {0.5f, 0.5f};
    setArray(meshStep(seam, 0).input("uvs"), hl::DataType::Vec2f, uvs);
    setArray(meshStep(seam, 0).input("tangents"), hl::DataType::Vec4f,
             std::vector<Floats4>(24, {1, 0, 0, 1}));
    // A node listed twice is processed once; other types are skipped without failing.
    EXPECT_TRUE(Engine::optimizeMeshes(
        {faceted, smooth, moving, smooth, seam, scene.createNode("xform", "group")}));
    EXPECT_EQ(points(seam).size(), 9u);
    EXPECT_EQ(readArray<Floats2>(meshStep(seam, 0).input("uvs")).size(), 9u);
    EXPECT_EQ(readArray<Floats4>(meshStep(seam, 0).input("tangents")).size(), 9u);

    for (const Node& n : {faceted, smooth, moving}) EXPECT_TRUE(n.input("optimized").asBool());
    EXPECT_EQ(points(faceted).size(), 24u);
    EXPECT_EQ(polygons(faceted), cube.polygons);
    EXPECT_EQ(points(moving, 0).size(), 24u);
    EXPECT_EQ(points(moving, 1).size(), 24u);

    const std::vector<Floats3> welded = points(smooth);
    const std::vector<Floats3> normals = readArray<Floats3>(meshStep(smooth, 0).input("normals"));
    ASSERT_EQ(welded.size(), 8u);
    ASSERT_EQ(normals.size(), 8u);
    // Eight entries with eight distinct positions mean that no corner is left doubled.
    EXPECT_EQ(std::set<Floats3>(welded.begin(), welded.end()).size(), 8u);
    const std::vector<Index4> polys = polygons(smooth);
    ASSERT_EQ(polys.size(), 6u);
    // Welding may renumber vertices, so the indices cannot be compared with the cube's directly.
    // Each face corner is followed through its new index instead and must still reach the position
    // and normal it had before.
    for (size_t f = 0; f < polys.size(); ++f) {
        for (int k = 0; k < 4; ++k) {
            const uint32_t v = polys[f][k];
            ASSERT_LT(v, 8u);
            EXPECT_EQ(welded[v], cube.points[cube.polygons[f][k]]);
            EXPECT_EQ(normals[v], cube.cornerNormals[cube.polygons[f][k]]);
        }
    }

    // Marked meshes are skipped; even unmarked, a welded mesh has nothing left to merge.
    EXPECT_TRUE(Engine::optimizeMesh(smooth));
    ASSERT_TRUE(smooth.input("optimized").setBool(false));
    EXPECT_TRUE(Engine::optimizeMesh(smooth));
    EXPECT_EQ(points(smooth), welded);
    EXPECT_EQ(polygons(smooth), polys);
}

// The welded order: vertices by position (x, then y, then z; -0 is 0), a position's vertices in
// the order their first points come, each keeping its first point's values (the sign of a zero
// included).
TEST_F(MeshOptimize, WeldOrdersVerticesByPositionThenFirstPoint) {
    // Points 1, 3 and 6 lie at the origin: 1 has its own normal and becomes vertex 0, while 3 and
    // 6 agree and become vertex 1. Points 2 and 4 give vertex 2, points 0 and 5 vertex 3, and
    // point 7 vertex 4.
    Node mesh = newMesh(scene, "order");
    setArray(mesh.input("polygons"), hl::DataType::Vec4u,
             std::vector<Index4>{{0, 1, 2, 3}, {4, 5, 6, 7}});
    Input step = meshStep(mesh, 0);
    setArray(stepBuffer(step, "points"), hl::DataType::Pos3f,
             std::vector<Floats3>{{1, 0, 0},
                                  {0, 0, 0},
                                  {0, 1, 0},
                                  {-0.0f, 0, 0},
                                  {0, 1, 0},
                                  {1, 0, 0},
                                  {0, 0, -0.0f},
                                  {2, 2, 2}});
    setArray(stepBuffer(step, "normals"), hl::DataType::Vec3f,
             std::vector<Floats3>{{0, 0, 1},
                                  {0, 0, 1},
                                  {0, 0, 1},
                                  {0, 1, 0},
                                  {0, 0, 1},
                                  {0, 0, 1},
                                  {0, 1, 0},
                                  {1, 0, 0}});
    ASSERT_TRUE(Engine::optimizeMesh(mesh));
    const std::vector<Floats3> welded = points(mesh);
    EXPECT_EQ(welded, (std::vector<Floats3>{{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {2, 2, 2}}));
    ASSERT_EQ(welded.size(), 5u);
    // The comparison above takes -0 and 0 as equal, so only the sign bit tells whose values a
    // vertex kept.
    EXPECT_FALSE(std::signbit(welded[0][0]));
    EXPECT_TRUE(std::signbit(welded[1][0]));  // point 3's own -0
    EXPECT_EQ(readArray<Floats3>(step.input("normals")),
              (std::vector<Floats3>{{0, 0, 1}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}}));
    // The first polygon {0, 1, 2, 3} maps to {3, 0, 2, 1}, and the second, {4, 5, 6, 7}, to {2, 3,
    // 1, 4}.
    EXPECT_EQ(polygons(mesh), (std::vector<Index4>{{3, 0, 2, 1}, {2, 3, 1, 4}}));
}

// A large mesh of repeated corners, against a plain weld of the same rules: positions and
// attributes from small sets (signed zeros, subnormals, infinities among them), so that every
// position has points that join and points that do not.
struct WeldCase {
    const char* what;
    bool normals;
    uint32_t uvSets;
    // Tangents are stored once per UV set, so this has an effect only when uvSets is above 0.
    bool tangents;
};

// GoogleTest finds this overload through the argument's namespace and prints the case by its text
// instead of its raw bytes.
void PrintTo(const WeldCase& c, std::ostream* os) { *os << c.what; }

class MeshOptimizeLarge : public MeshOptimize, public ::testing::WithParamInterface<WeldCase> {};

// Builds the input, welds it with a short and slow reference, then requires the engine's result to
// match in vertex order, indices and attribute bytes.
TEST_P(MeshOptimizeLarge, WeldsAsThePlainRulesDo) {
    const WeldCase c = GetParam();
    // Nine values per axis, with -0 and 0 comparing equal, leave 8 * 8 * 8 = 512 distinct
    // positions for 240000 points, or about 470 points each on average. NaN must stay out of this
    // list, since the sort below needs a strict weak ordering.
    const float coords[] = {-INFINITY, -2.5f, -1e-40f, -0.0f, 0.0f, 1e-40f, 0.5f, 3.0f, INFINITY};
    const float values[] = {-1.0f, -0.0f, 0.0f, 0.25f};
    // The fixed seed makes failures repeatable. Attribute values take no draws of their own, so
    // each parameter case gets the same positions.
    uint32_t state = 2024;
    auto next = [&](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        // The low bits of a generator that wraps at a power of two repeat after short periods, so
        // they are dropped before the remainder is taken.
        return (state >> 8) % n;
    };
    const uint32_t quads = 60000, p = 4 * quads;
    std::vector<Index4> polys(quads);
    // Each quad owns four consecutive points, so point i appears in exactly one corner. The
    // polygons after welding therefore reveal the new index of each point.
    for (uint32_t f = 0; f < quads; ++f) polys[f] = {4 * f, 4 * f + 1, 4 * f + 2, 4 * f + 3};
    std::vector<float> attr[4];  // points, normals, uvs, tangents
    const uint32_t comps[4] = {3, 3, 2, 4};
    // Entries per point for each attribute; 0 leaves it out. With two UV sets and tangents, a
    // point carries 2 * 2 UV floats and 2 * 4 tangent floats.
    const uint32_t per[4] = {1, c.normals ? 1u : 0u, c.uvSets, c.tangents ? c.uvSets : 0u};
    for (uint32_t i = 0; i < p; ++i) {
        // Mostly the first of four variants; two of them differ only in the sign of a zero.
        const uint32_t variant = next(16) < 12 ? 0 : next(4);
        for (int a = 0; a < 4; ++a)
            for (uint32_t k = 0; k < per[a] * comps[a]; ++k)
                attr[a].push_back(a == 0 ? coords[next(9)] : values[(variant + k) % 4]);
    }

    // The plain weld: a stable sort by position, then a scan of each position's points.
    auto at = [&](int a, uint32_t i) { return &attr[a][size_t(i) * per[a] * comps[a]]; };
    // Compares with < alone, so -0 and 0 count as the same position and infinities sort to the
    // ends.
    auto less = [&](uint32_t i, uint32_t j) {
        return std::lexicographical_compare(at(0, i), at(0, i) + 3, at(0, j), at(0, j) + 3);
    };
    // An attribute that is left out has no components: the loop does not run, the points agree,
    // and the empty vector is not indexed.
    auto same = [&](int a, uint32_t i, uint32_t j) {
        for (uint32_t k = 0; k < per[a] * comps[a]; ++k)
            if (at(a, i)[k] < at(a, j)[k] || at(a, i)[k] > at(a, j)[k]) return false;
        return true;
    };
    // remap takes an old point to its welded vertex; source takes a welded vertex back to the
    // first point that made it.
    std::vector<uint32_t> order(p), remap(p), source;
    std::iota(order.begin(), order.end(), 0u);
    // The sort must be stable: points at one position then stay in index order, so the lowest
    // index creates the vertex and gives it its values.
    std::stable_sort(order.begin(), order.end(), less);
    for (uint32_t k = 0, first = 0; k < p; ++k) {
        // first marks where the vertices of the current position begin in source. It moves only
        // when the position changes, which keeps the scan below from joining points of different
        // positions.
        if (k && less(order[k - 1], order[k])) first = uint32_t(source.size());
        uint32_t v = first;
        while (v < source.size() &&
               !(same(1, order[k], source[v]) && same(2, order[k], source[v]) &&
                 same(3, order[k], source[v])))
            ++v;
        // No earlier vertex of this position agrees, so the point becomes a new one. In either
        // case v is now the point's vertex.
        if (v == source.size()) source.push_back(order[k]);
        remap[order[k]] = v;
    }
    // Requires more than 2400 of the 240000 points to merge. Without merging, the comparison below
    // would say nothing about the weld.
    ASSERT_LT(source.size() + p / 100, p) << "the case must weld";

    Node mesh = newMesh(scene, "large");
    setArray(mesh.input("polygons"), hl::DataType::Vec4u, polys);
    Input step = meshStep(mesh, 0);
    const char* names[4] = {"points", "normals", "uvs", "tangents"};
    const hl::DataType types[4] = {hl::DataType::Pos3f, hl::DataType::Vec3f, hl::DataType::Vec2f,
                                   hl::DataType::Vec4f};
    for (int a = 0; a < 4; ++a) {
        hl::BufRef b;
        // An attribute that is left out is passed as a null pointer with count 0.
        b.ptr = attr[a].empty() ? nullptr : attr[a].data();
        b.type = types[a];
        // The count is in elements, not floats or vertices: two UV sets for 240000 points make
        // 480000.
        b.count = attr[a].size() / comps[a];
        ASSERT_TRUE(stepBuffer(step, names[a]).setBuffer(b));
    }
    ASSERT_TRUE(Engine::optimizeMesh(mesh)) << c.what;

    for (int a = 0; a < 4; ++a) {
        std::vector<float> expected;
        for (uint32_t v : source)
            if (per[a]) expected.insert(expected.end(), at(a, v), at(a, v) + per[a] * comps[a]);
        const hl::BufRef got = step.input(names[a]).asBuffer();
        // Equal sizes are asserted first because the byte comparison below reads that many floats
        // from both buffers.
        ASSERT_EQ(got.ptr ? got.count * comps[a] : 0, expected.size()) << c.what << " " << names[a];
        if (expected.empty()) continue;
        // Comparing bytes also catches a changed zero sign or a flushed subnormal, where == would
        // accept the former.
        EXPECT_EQ(std::memcmp(got.ptr, expected.data(), expected.size() * sizeof(float)), 0)
            << c.what << " " << names[a];
    }
    std::vector<Index4> expectedPolys = polys;
    for (Index4& q : expectedPolys)
        for (uint32_t& i : q) i = remap[i];
    EXPECT_EQ(polygons(mesh), expectedPolys) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Attributes, MeshOptimizeLarge,
                         ::testing::Values(WeldCase{"points only", false, 0, false},
                                           WeldCase{"normals", true, 0, false},
                                           WeldCase{"two uv sets and tangents", true, 2, true}),
                         [](const auto& info) {
                             // Test names must be unique and free of spaces, so they are built
                             // from the fields, as in "Normals2UvsTangents", and not from the
                             // descriptive text.
                             return std::string(info.param.normals ? "Normals" : "Points") +
                                    std::to_string(info.param.uvSets) + "Uvs" +
                                    (info.param.tangents ? "Tangents" : "");
                         });

TEST_F(MeshOptimize, TrimsToTheVertexCountAndClampsBadComponents) {
    Node mesh = newMesh(scene, "long");
    // The highest index used is 3, so the mesh has 4 vertices and the fifth point goes. Point 2
    // lies within that range but no polygon uses it.
    setArray(mesh.input("polygons"), hl::DataType::Vec4u, std::vector<Index4>{{0, 1, 3, 3}});
    Input step = meshStep(mesh, 0);
    setArray(stepBuffer(step, "points"), hl::DataType::Pos3f,
             std::vector<Floats3>{{-2e9f, 0, 0}, {1, NAN, 0}, {7, 7, 7}, {0, 1, 3e9f}, {5, 5, 5}});
    // Two UV sets per vertex plus a stray entry.
    std::vector<Floats2> uvs(9);
    // Numbering the entries shows which survive. The sets are counted against the 4 remaining
    // vertices: 9 / 4 = 2, so 8 entries are kept and entry 8 is dropped.
    for (size_t i = 0; i < uvs.size(); ++i) uvs[i] = {float(i), 0.5f};
    setArray(stepBuffer(step, "uvs"), hl::DataType::Vec2f, uvs);

    EXPECT_TRUE(Engine::optimizeMesh(mesh));
    // NaN and components that are too large become +1e9, even for -2e9, and the unused point 2 is
    // zeroed.
    EXPECT_EQ(points(mesh),
              (std::vector<Floats3>{{1e9f, 0, 0}, {1, 1e9f, 0}, {0, 0, 0}, {0, 1, 1e9f}}));
    // Vertex v owns entries 2v and 2v + 1, so the unused vertex 2 has entries 4 and 5 zeroed.
    EXPECT_EQ(readArray<Floats2>(step.input("uvs")),
              (std::vector<Floats2>{
                  {0, .5f}, {1, .5f}, {2, .5f}, {3, .5f}, {0, 0}, {0, 0}, {6, .5f}, {7, .5f}}));
    EXPECT_TRUE(readArray<Floats3>(step.input("normals")).empty());
    EXPECT_TRUE(readArray<Floats4>(step.input("tangents")).empty());
}

TEST_F(MeshOptimize, FailingMeshFailsTheCallButOthersAreProcessed) {
    // The broken mesh comes first in the list, which shows that its failure does not stop the ones
    // after it.
    Node broken = newMesh(scene, "broken");  // no polygons
    meshStep(broken, 0);
    Node smooth = cube.make(scene, "smooth", true);
    EXPECT_FALSE(Engine::optimizeMeshes({broken, smooth}));
    EXPECT_FALSE(broken.input("optimized").asBool());
    EXPECT_EQ(points(smooth).size(), 8u);

    EXPECT_FALSE(Engine::checkMesh(broken).isEmpty());
    EXPECT_TRUE(Engine::checkMesh(smooth).isEmpty());
    // A valid mesh adds no entry to the reports, so they do not line up with the input list by
    // index.
    const hl::StringVector reports = Engine::checkMeshes({smooth, broken});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], Engine::checkMesh(broken));
}

// Many meshes of one scene on every worker: the workers create and replace inputs of nodes that
// share the scene, which must not corrupt it.
TEST_F(MeshOptimize, ManyMeshesOfOneSceneInParallel) {
    NodeVector meshes;
    for (int i = 0; i < 96; ++i) {
        Node mesh = newMesh(scene, ("tris" + std::to_string(i)).c_str());
        setArray(mesh.input("triangles"), hl::DataType::Vec3u,
                 std::vector<Index3>{{0, 1, 2}, {2, 1, 3}});
        // The fifth point repeats the fourth. It has to be trimmed before welding: a merge would
        // sort the vertices and change the indices expected below.
        setArray(stepBuffer(meshStep(mesh, 0), "points"), hl::DataType::Pos3f,
                 std::vector<Floats3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 1, 0}});
        meshes.push_back(mesh);
    }
    EXPECT_TRUE(Engine::optimizeMeshes(meshes));
    for (const Node& mesh : meshes) {
        EXPECT_FALSE(mesh.hasInput("triangles"));
        EXPECT_EQ(polygons(mesh), (std::vector<Index4>{{0, 1, 2, 2}, {2, 1, 3, 3}}));
        EXPECT_EQ(points(mesh).size(), 4u);  // the unused fifth point is trimmed
        EXPECT_TRUE(mesh.input("optimized").asBool());
    }
}

TEST_F(MeshOptimize, OutOfMemoryLeavesTheMeshAndFails) {
    Node smooth = cube.make(scene, "smooth", true);
    LogCapture log;
    // The mesh and the log capture are made before this line, so that the failing allocation
    // belongs to the optimiser.
    hl::korvel::failVectorAllocationsAfter(0);
    const bool ok = hl::korvel_sdk::impl::optimizeMeshes({smooth});
    // Allocation is restored before any check, as the reads below must work normally.
    hl::korvel::failVectorAllocationsAfter(-1);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(smooth.input("optimized").asBool());
    EXPECT_EQ(points(smooth).size(), 24u);
    bool reported = false;
    // Other messages may appear as well; one exact match is enough.
    for (const auto& m : log.messages())
        reported |= m.text == "Mesh 'smooth': out of memory while optimising.";
    EXPECT_TRUE(reported);
}

TEST_F(MeshOptimize, PlainExportsAreFoundByName) {
    using One = bool (*)(hl::korvel_sdk::interfaces::INode*);
    using Many = bool (*)(hl::korvel_sdk::interfaces::INode**, uint32_t);
    // The lookup yields an untyped address, so the signatures above must match the exported
    // functions by hand; the compiler cannot check them.
    auto one = reinterpret_cast<One>(dlsym(RTLD_DEFAULT, "EngineOptimizeMesh"));
    auto many = reinterpret_cast<Many>(dlsym(RTLD_DEFAULT, "EngineOptimizeMeshes"));
    ASSERT_NE(one, nullptr);
    ASSERT_NE(many, nullptr);

    // An empty list counts as success, even with a null pointer.
    EXPECT_TRUE(many(nullptr, 0));
    Node a = cube.make(scene, "a", true);
    Node b = cube.make(scene, "b", true);
    Node c = cube.make(scene, "c", true);
    EXPECT_TRUE(one(a.impl()));
    EXPECT_EQ(points(a).size(), 8u);
    // Two nodes with a count of 1: only b may be welded, while c keeps its 24 points.
    hl::korvel_sdk::interfaces::INode* list[] = {b.impl(), c.impl()};
    EXPECT_TRUE(many(list, 1));
    EXPECT_EQ(points(b).size(), 8u);
    EXPECT_EQ(points(c).size(), 24u);  // beyond the count
}

}  // namespace
