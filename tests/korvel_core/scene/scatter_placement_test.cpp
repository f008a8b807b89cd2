#include "korvel/core/scene/scatter_placement.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstring>

#include "../geometry/mesh_fixtures.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/scene/scene.h"
#include "sdk_scene_util.h"

namespace {

using namespace hl::korvel;
using korvel_test::AttrType;
using korvel_test::Node;
using Vec3 = hl::korvel_sdk::Vec3;

float rowLength(const Mat4f& m, int r) {
    return std::sqrt(m(r, 0) * m(r, 0) + m(r, 1) * m(r, 1) + m(r, 2) * m(r, 2));
}

// A scatter node over one mesh reached by two paths: `flat` under an identity transform,
// `turned` under a quarter turn about x and a shift of 10 along x. The mesh is a 10 x 10
// square in the object xz plane (normal +y).
class ScatterPlacement : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs(""));
        scatter = sdk.createNode("scatter", "scatter");
        ASSERT_FALSE(scatter.isNull());
        Node top = sdk.createNode("xform", "top");
        Node flat = sdk.createNode("xform", "flat");
        Node turned = sdk.createNode("xform", "turned");
        meshNode = sdk.createNode("mesh", "ground");
        ASSERT_TRUE(meshNode.parentTo(flat));
        ASSERT_TRUE(meshNode.parentTo(turned));
        ASSERT_TRUE(flat.parentTo(top));
        ASSERT_TRUE(turned.parentTo(top));
        ASSERT_TRUE(
            korvel_test::stepMember(turned, "xform", AttrType::Mat4)
                .setMat4(korvel_test::frameMatrix({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {10, 0, 0})));
        paths = top.pathsTo(meshNode);
        ASSERT_EQ(paths.size(), 2u);
        surfaces.push_back(meshNode);
        pathMap.set(meshNode, paths);
        meshMap.set(meshNode, &mesh);

        korvel_test::fill(mesh.points, {float3{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 0}});
        korvel_test::fill(mesh.polygons, {hl::math::Vec4u{0, 1, 2, 3}});
        uint("density", 10);  // 1000 candidates
        uint("maxInstances", 1000000);
        real("densityMultiplier", 1);
        vec("scaleVariation", {0, 0, 0});
        vec("angleVariation", {0, 0, 0});
        vec("angle", {0.5, 0.5, 0.5});
    }
    void uint(const char* n, int64_t v) { ASSERT_TRUE(scatter.input(n).setInt(v)); }
    void real(const char* n, double v) { ASSERT_TRUE(scatter.input(n).setReal(v)); }
    void vec(const char* n, Vec3 v) { ASSERT_TRUE(scatter.input(n).setVec3(v)); }
    void text(const char* n, const char* v) { ASSERT_TRUE(scatter.input(n).setString(v)); }
    int32_t place(Vector<Mat4f>& out) {
        return scene.scatterNodeInstances(scatter, surfaces, pathMap, meshMap, out);
    }

    hl::korvel_sdk::Scene sdk;
    Node scatter, meshNode;
    hl::korvel_sdk::PathVector paths;
    hl::korvel_sdk::NodeVector surfaces;
    hl::ds::HashMap<NodeKey, hl::korvel_sdk::PathVector> pathMap;
    hl::ds::HashMap<NodeKey, Intersector*> meshMap;
    Mesh mesh;
    Scene scene;
};

TEST_F(ScatterPlacement, SameOrderForAnyThreadCountAndUpdate) {
    real("densityMultiplier", 0.5);
    vec("scaleVariation", {0.5, 0.5, 0.5});
    vec("angleVariation", {0.3, 0.3, 1});
    Vector<Mat4f> one, many, again;
    tbb::task_arena(1).execute([&] { EXPECT_EQ(place(one), 1); });
    tbb::task_arena(16).execute([&] { EXPECT_EQ(place(many), 1); });
    EXPECT_EQ(place(again), 1);
    // About half of the 1000 candidates of each path.
    EXPECT_GT(one.size, 800u);
    EXPECT_LT(one.size, 1200u);
    ASSERT_EQ(many.size, one.size);
    ASSERT_EQ(again.size, one.size);
    EXPECT_EQ(std::memcmp(one.data, many.data, one.size * sizeof(Mat4f)), 0);
    EXPECT_EQ(std::memcmp(one.data, again.data, one.size * sizeof(Mat4f)), 0);
    // The identity path's placements come first, then the turned one's.
    EXPECT_EQ(one[0](3, 1), 0);
    EXPECT_GE(one[one.size - 1](3, 0), 10);

    // A surface missing from the maps is not placed on; what `out` held is kept in front.
    hl::ds::HashMap<NodeKey, Intersector*> noMeshes;
    Vector<Mat4f> kept;
    ASSERT_NE(kept.push_back(Mat4f::identity()), nullptr);
    EXPECT_EQ(scene.scatterNodeInstances(scatter, surfaces, pathMap, noMeshes, kept), 0);
    EXPECT_EQ(kept.size, 1u);
    EXPECT_EQ(place(kept), 1);
    EXPECT_EQ(kept.size, one.size + 1);
    EXPECT_EQ(kept[0], Mat4f::identity());
}

TEST_F(ScatterPlacement, DensityScaleAndAngle) {
    struct Case {
        const char* what;
        double density;
        uint64_t lo, hi;  // placements over both paths
    } densities[] = {
        {"0 keeps about one in ten thousand", 0, 0, 6},
        {"1 keeps all", 1, 2000, 2000},
        {"above 1 acts as 1", 3, 2000, 2000},
    };
    for (const Case& c : densities) {
        SCOPED_TRACE(c.what);
        real("densityMultiplier", c.density);
        Vector<Mat4f> out;
        place(out);
        EXPECT_GE(out.size, c.lo);
        EXPECT_LE(out.size, c.hi);
    }

    // Zero variation is 0.0001 before halving: scales of (s +- 0.00005) x m. With "angle"
    // 0.5 and "verticalLocal", the copies keep the mesh's axes, times the path's transform.
    real("densityMultiplier", 1);
    vec("scale", {2, 3, 4});
    vec("scaleMultiplier", {1, 1, 0.5});
    text("orientation", "VERTICALLOCAL");
    Vector<Mat4f> out;
    place(out);
    ASSERT_EQ(out.size, 2000u);
    bool varies = false;
    for (uint64_t i = 0; i < 1000; ++i) {
        const Mat4f& m = out[i];
        EXPECT_NEAR(m(0, 0), 2, 6e-5f);
        EXPECT_NEAR(m(1, 1), 3, 6e-5f);
        EXPECT_NEAR(m(2, 2), 2, 6e-5f);
        EXPECT_NEAR(m(0, 1), 0, 1e-3f);
        varies = varies || m(0, 0) != out[0](0, 0);
        // Points on the square y = 0.
        EXPECT_EQ(m(3, 1), 0);
        EXPECT_GE(m(3, 0), 0);
        EXPECT_LE(m(3, 2), 10);
    }
    EXPECT_TRUE(varies);
    // The turned path: object z becomes world -y.
    EXPECT_NEAR(out[1500](2, 1), -2, 1e-3f);

    // "angle" 0: about -pi/2 about each axis.
    vec("angle", {0, 0, 0});
    vec("scale", {1, 1, 1});
    vec("scaleMultiplier", {1, 1, 1});
    place(out = Vector<Mat4f>());
    const Mat3f e = rotationFromEuler(-1.5707964f, -1.5707964f, -1.5707964f);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[7](r, c), e(r, c), 1e-3f) << r << c;
    }
}

TEST_F(ScatterPlacement, OrientationModes) {
    vec("scale", {1, 1, 1});
    vec("scaleMultiplier", {1, 1, 1});
    struct Case {
        const char* orientation;
        float3 flatZ, turnedZ;  // the copies' z axis on each path
    } cases[] = {
        // Along the surface normal (+y), carried by each path.
        {"normal", {0, 1, 0}, {0, 0, 1}},
        {"verticalLocal", {0, 0, 1}, {0, -1, 0}},
        // Upright in the world whatever the path's rotation.
        {"verticalWorld", {0, 0, 1}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        text("orientation", c.orientation);
        Vector<Mat4f> out;
        place(out);
        ASSERT_EQ(out.size, 2000u);
        for (uint64_t i : {uint64_t(3), uint64_t(1003)}) {
            const float3 want = i < 1000 ? c.flatZ : c.turnedZ;
            EXPECT_NEAR(out[i](2, 0), want.x, 1e-3f) << i;
            EXPECT_NEAR(out[i](2, 1), want.y, 1e-3f) << i;
            EXPECT_NEAR(out[i](2, 2), want.z, 1e-3f) << i;
            EXPECT_NEAR(rowLength(out[i], 0), 1, 1e-3f);
        }
    }
}

TEST_F(ScatterPlacement, IdentityPlacementsAreDropped) {
    // Every candidate at the origin with the mesh's axes: a copy whose scale and angles land
    // within 1e-5 of the identity is dropped; the others stay.
    ScatterOutput at;
    ASSERT_TRUE(at.resize(4000));
    for (uint64_t i = 0; i < at.positions.size; ++i) {
        at.positions[i] = {0, 0, 0};
        at.frames[i].normal = {0, 0, 1};
        at.frames[i].tangent = {1, 0, 0};
        at.frames[i].bitangent = {0, 1, 0};
        std::memset(&at.uvs[i], 0, sizeof(UvSet));
    }
    vec("scale", {1, 1, 1});
    vec("scaleMultiplier", {1, 1, 1});
    ScatterInputs in;
    in.read(scatter);
    Vector<Mat4f> out;
    placeScatterCandidates(out, in, at, paths[0], pathWorld(paths[0]));
    EXPECT_LT(out.size, 4000u);
    EXPECT_GT(out.size, 3800u);
    for (const Mat4f& m : out) {
        float worst = 0;
        for (int k = 0; k < 16; ++k)
            worst = std::max(worst, std::fabs(m.m[k] - Mat4f::identity().m[k]));
        ASSERT_GT(worst, 1e-5f);
    }
}

TEST(ScatterMath, RotationPartAndEuler) {
    // A quarter turn about z for row vectors: x goes to y.
    const Mat3f z = rotationFromEuler(0, 0, 1.5707964f);
    EXPECT_NEAR(z(0, 1), 1, 1e-6f);
    EXPECT_NEAR(z(1, 0), -1, 1e-6f);
    // x acts first: Rx then Ry.
    const Mat3f xy = rotationFromEuler(1.5707964f, 1.5707964f, 0);
    EXPECT_NEAR(xy(1, 0), 1, 1e-6f);  // y -> z (Rx), then z -> x (Ry)

    Mat4f m = Mat4f::identity();
    m(0, 0) = 2;
    m(1, 1) = -3;
    m(2, 2) = 0.5f;
    m(3, 0) = 7;
    const Mat3f r = rotationPart(m);
    EXPECT_EQ(r(0, 0), 1);
    EXPECT_EQ(r(1, 1), -1);
    EXPECT_EQ(r(2, 2), 1);
    m(2, 2) = 0;
    EXPECT_EQ(rotationPart(m), Mat3f::identity());
}

}  // namespace
