/*
 * Checks the validation of mesh nodes and the point clouds sampled from them. The validation
 * compares buffer lengths with what the polygons need, step by step, and gives one message per
 * failing node, or empty text if the mesh passes. The cloud test gives every point its own index
 * as x, so the sampled values show directly which points were taken.
 */
#include "korvel_sdk/impl/mesh_check.h"

#include "graph_defs.h"

namespace korvel_test {
namespace {

using hl::math::Pos3f;
using hl::math::Vec2f;
using hl::math::Vec3f;
using hl::math::Vec4f;
using hl::math::Vec4u;

template <class T>
bool setBuffer(gimpl::Input* in, hl::DataType type, const std::vector<T>& data) {
    // The type is not derived from T, so the caller must pass a matching pair. Many callers hand
    // over a temporary vector, so the memory behind the pointer may be gone once the statement
    // ends.
    hl::BufRef b;
    b.ptr = const_cast<T*>(data.data());
    b.type = type;
    b.count = data.size();
    return in->setBuffer(b);
}

class MeshCheck : public GraphScene {
public:
    /// A mesh of one quad over vertices 0..3 and the given steps of points.
    gimpl::Node* quad(const char* name, std::initializer_list<size_t> pointCounts) {
        // Each count adds one step: {4, 3} gives a first step with 4 points and a second with 3,
        // and an empty list leaves the steps array empty. The points are all zero because the
        // validation test needs only their number.
        gimpl::Node* m = make("mesh", name);
        setBuffer(in(m, "polygons"), hl::DataType::Vec4u, std::vector<Vec4u>{{0, 1, 2, 3}});
        for (size_t count : pointCounts) {
            auto* step = static_cast<gimpl::Input*>(in(m, "steps")->appendElement());
            setBuffer(member(step, "points"), hl::DataType::Pos3f, std::vector<Pos3f>(count));
        }
        return m;
    }
    static gimpl::Input* step(gimpl::Node* m, uint64_t k) { return element(in(m, "steps"), k); }
};

TEST_F(MeshCheck, Messages) {
    ASSERT_TRUE(defined);
    gimpl::Node* good = quad("good", {4, 4});
    gimpl::MeshCheckReport r;
    EXPECT_TRUE(gimpl::checkMeshInto(good, r));
    EXPECT_TRUE(r.text.isEmpty());
    EXPECT_EQ(r.vertexCount, 4u);
    EXPECT_EQ(gimpl::polygonVertexCount(good), 4u);

    struct Case {
        gimpl::Node* node;
        const char* text;
    };
    gimpl::Node* few = quad("few", {4, 3});
    gimpl::Node* uv17 = quad("uv17", {4});
    // 68 UVs over 4 vertices make 17 channels, one more than allowed.
    setBuffer(member(step(uv17, 0), "uvs"), hl::DataType::Vec2f, std::vector<Vec2f>(17 * 4));
    gimpl::Node* tangents = quad("tangents", {4});
    // 8 UVs over 4 vertices make 2 channels, so 8 tangents are needed and the 6 set below are too
    // few.
    setBuffer(member(step(tangents, 0), "uvs"), hl::DataType::Vec2f, std::vector<Vec2f>(8));
    setBuffer(member(step(tangents, 0), "tangents"), hl::DataType::Vec4f, std::vector<Vec4f>(6));
    gimpl::Node* normals = quad("normals", {4});
    setBuffer(member(step(normals, 0), "normals"), hl::DataType::Vec3f, std::vector<Vec3f>(2));
    gimpl::Node* noSteps = quad("noSteps", {});
    gimpl::Node* noPolys = make("mesh", "noPolys");
    // Gives this mesh a step, so that the missing polygons are the fault reported and not the
    // empty steps array.
    static_cast<gimpl::Input*>(in(noPolys, "steps")->appendElement());
    gimpl::Node* tex = make("texture", "tex");
    const Case cases[] = {
        {few, "Mesh 'few': step 1 has too few points: 3 (need 4)."},
        {uv17, "Mesh 'uv17' has too many (17) UV channels on step 0 (only 16 allowed)."},
        {tangents, "Mesh 'tangents': step 0 has too few tangents: 6 (need: 8)."},
        {normals, "Mesh 'normals': step 0 has too few normals: 2 (need 4)."},
        {noSteps, "Mesh 'noSteps' steps array has no elements."},
        {noPolys, "Mesh 'noPolys': polygons buffer is empty."},
        {tex, "Node 'tex': Node::checkMesh() reports this is a 'texture' node, not a mesh."},
    };
    hl::ds::Vector<gimpl::Node*> list;
    for (const Case& c : cases) {
        // Keeps what the check may log out of the test output.
        LogCapture quiet;
        EXPECT_STREQ(gimpl::checkMeshReport(c.node).buf(), c.text);
        list.push_back(c.node);
    }
    // Two UV channels need two tangents per vertex.
    gimpl::checkMeshInto(tangents, r);
    // The report was filled by the good mesh before. Now it must describe this mesh alone, with
    // one entry for its single step.
    ASSERT_EQ(r.uvChannels.size(), 1u);
    EXPECT_EQ(r.uvChannels[0], 2u);

    // It has no polygons and no steps, so it passes only because of renderAs.
    gimpl::Node* other = make("mesh", "other");  // rendered as something else: passes
    in(other, "renderAs")->setString(str("points"));
    EXPECT_TRUE(gimpl::checkMeshReport(other).isEmpty());

    hl::ds::Vector<gimpl::Node*> goods;
    goods.push_back(good);
    goods.push_back(quad("good2", {4}));
    goods.push_back(other);
    EXPECT_TRUE(gimpl::checkMeshes(goods).empty());
    LogCapture quiet;
    list.push_back(good);
    // The list holds the seven failing nodes and a good one, and the good one adds no message.
    EXPECT_EQ(gimpl::checkMeshes(list).size(), 7u);
}

TEST_F(MeshCheck, PointCloudsSampleAndCache) {
    ASSERT_TRUE(defined);
    gimpl::Node* m = make("mesh", "cloud");
    std::vector<Pos3f> pts(1000);
    for (size_t k = 0; k < pts.size(); ++k) pts[k] = {float(k), 0, 0};
    auto* s = static_cast<gimpl::Input*>(in(m, "steps")->appendElement());
    ASSERT_TRUE(setBuffer(member(s, "points"), hl::DataType::Pos3f, pts));

    // A density of 0 returns before the cache is filled, so the count below stays 0.
    EXPECT_EQ(m->pointCloud(0, -1).count, 0u);
    EXPECT_EQ(m->pointCloudCount(), 0u);  // density 0 leaves the cache alone

    // Half of 1000 points is 500, taken evenly: sample k is point 2k, so the last one is point
    // 998. The -1 sets no upper limit.
    hl::BufRef half = m->pointCloud(0.5, -1);
    ASSERT_EQ(half.count, 500u);
    const auto* p = static_cast<const Pos3f*>(half.ptr);
    EXPECT_EQ(p[0].x, 0.0f);
    EXPECT_EQ(p[1].x, 2.0f);
    EXPECT_EQ(p[499].x, 998.0f);
    // An equal pointer shows that the same request is answered without sampling again.
    EXPECT_EQ(m->pointCloud(0.5, -1).ptr, half.ptr);  // the cache
    EXPECT_EQ(m->pointCloudCount(), 500u);

    // The density alone would give all 1000 points; the limit of 100 leaves every tenth, the last
    // being point 990.
    hl::BufRef tenth = m->pointCloud(1.0, 100);
    ASSERT_EQ(tenth.count, 100u);
    p = static_cast<const Pos3f*>(tenth.ptr);
    EXPECT_EQ(p[1].x, 10.0f);
    EXPECT_EQ(p[99].x, 990.0f);
    // A request with other arguments replaces the cached cloud, so the count drops from 500 to
    // 100.
    EXPECT_EQ(m->pointCloudCount(), 100u);

    // Through a transform the points are placed by their path.
    gimpl::Node* w = make("xform", "w");
    addStep(w, 0, hl::math::translationMatrix(0.0, 5.0, 0.0));
    hang(m, w);
    // 0.01 of 1000 points is 10, so sample 1 is point 100. Its y of 5 comes from the transform,
    // since the mesh has y = 0 throughout.
    hl::BufRef placed = w->pointCloud(0.01, -1);
    ASSERT_EQ(placed.count, 10u);
    p = static_cast<const Pos3f*>(placed.ptr);
    EXPECT_EQ(p[1].x, 100.0f);
    EXPECT_EQ(p[1].y, 5.0f);
}

}  // namespace
}  // namespace korvel_test
