/*
 * Runs geometry modifiers over small meshes and checks what the pass changes, recomputes and
 * reports. Each test attaches callbacks to modifier nodes, lists them on a mesh and hands the
 * meshes to executeGeoModifiers. Two traces show what happened: a global call counter, and
 * tangents overwritten with 7, which survive unless the mesh is preprocessed again. The last test
 * uses the built-in smoothing modifier on an optimised mesh instead.
 */
#include "korvel/core/geometry/geo_modifiers.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <atomic>
#include <cmath>

#include "../runtime/log_capture.h"
#include "korvel/core/geometry/mesh_optimize.h"
#include "korvel/core/geometry/mesh_preprocess.h"
#include "korvel_sdk/impl/node.h"
#include "sdk_meshes.h"

namespace {

using namespace korvel_test;
using hl::korvel_sdk::executeGeoModifiers;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::NodeVector;
namespace interfaces = hl::korvel_sdk::interfaces;

// Atomic because meshes may be handled on several TBB threads at once.
std::atomic<int> g_calls{0};

// Moves step 0's points one unit along x.
bool shiftPoints(interfaces::INode*, uint32_t*, interfaces::INode* target) {
    ++g_calls;
    Input points = meshStep(Node(target), 0).input("points");
    // The array is read into a vector of its own, so the shifted points count only once they are
    // written back.
    std::vector<Floats3> p = readArray<Floats3>(points);
    for (Floats3& v : p) v[0] += 1;
    return setArray(points, hl::DataType::Pos3f, p);
}

// Drops step 0's points: the mesh no longer passes its check.
bool dropPoints(interfaces::INode*, uint32_t*, interfaces::INode* target) {
    ++g_calls;
    // The callback itself has to report success: the failure is meant to arise in the
    // preprocessing that follows a change of points.
    return meshStep(Node(target), 0).input("points").setBuffer(hl::BufRef());
}

// Returning false means that nothing was changed; it is not an error, and the pass still succeeds.
bool declines(interfaces::INode*, uint32_t*, interfaces::INode*) { return false; }

class GeoModifiers : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter outlives a test, so calls from an earlier one would otherwise be added in.
        g_calls = 0;
        ASSERT_TRUE(scene.loadDefs(""));
        ASSERT_TRUE(scene.parseDefs(R"({
            "testModifier": {"bases": ["modifier"]}})"));
    }
    // The callback is a field of the implementation node, hence the cast. A null function is
    // allowed and makes a modifier with nothing to run.
    Node modifier(const char* modifies, hl::korvel_sdk::impl::NodeModifyFn fn) {
        Node m = scene.createNode("testModifier", "");
        m.input("modifies").setString(modifies);
        static_cast<hl::korvel_sdk::impl::Node*>(m.impl())->modifyFn = fn;
        return m;
    }
    /// The unit square with one UV channel, preprocessed, its tangents overwritten with 7.
    Node mesh(const char* name, std::initializer_list<Node> modifiers) {
        Node m = newMesh(scene, name);
        setArray(m.input("polygons"), hl::DataType::Vec4u, std::vector<Index4>{{0, 1, 2, 3}});
        Input step = meshStep(m, 0);
        setArray(stepBuffer(step, "points"), hl::DataType::Pos3f,
                 std::vector<Floats3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
        setArray(stepBuffer(step, "uvs"), hl::DataType::Vec2f,
                 std::vector<Floats2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        // Preprocessing has to come before the 7s are written, since it computes the tangents
        // itself and would replace them.
        EXPECT_TRUE(hl::korvel_sdk::preprocessMesh(m, false));
        setArray(step.input("tangents"), hl::DataType::Vec4f,
                 std::vector<Floats4>(4, {7, 7, 7, 7}));
        Input list = m.hasInput("modifiers")
                         ? m.input("modifiers")
                         : m.createArray("modifiers", hl::korvel_sdk::AttrType::Node);
        for (const Node& mod : modifiers) list.appendElement().setNode(mod);
        // Building the mesh set many inputs; clearing the flag lets the modifier pass begin with
        // an unchanged node.
        m.setDirty(false);
        return m;
    }
    static std::vector<Floats3> points(const Node& m) {
        return readArray<Floats3>(meshStep(m, 0).input("points"));
    }
    static float firstTangentX(const Node& m) {
        return readArray<Floats4>(meshStep(m, 0).input("tangents"))[0][0];
    }
    hl::korvel_sdk::Scene scene;
    hl::korvel::UpdateFlags flags;
    NodeVector unused;
};

// Names are matched whole and with their case: "pointsx" and "uv" do not count, while "uvs" is
// found behind a comma.
TEST_F(GeoModifiers, ModifiesListNamesPointsOrUvs) {
    const struct {
        const char* list;
        bool expected;
    } cases[] = {{"points", true}, {"normals,uvs", true}, {"normals", false},
                 {"", false},      {"Points", false},     {"pointsx,uv", false}};
    for (const auto& c : cases)
        EXPECT_EQ(hl::korvel_sdk::modifiesPointsOrUvs(modifier(c.list, nullptr)), c.expected)
            << c.list;
}

TEST_F(GeoModifiers, OnlyPointAndUvChangesPreprocessAgain) {
    // This callback moves the points although its node lists only normals, which shows that the
    // list decides on preprocessing and not the data that changed.
    Node byNormals = mesh("byNormals", {modifier("normals", shiftPoints)});
    Node byPoints = mesh("byPoints", {modifier("points", shiftPoints)});
    Node declined = mesh("declined", {modifier("points", declines), modifier("uvs", nullptr)});
    EXPECT_TRUE(executeGeoModifiers({byNormals, byPoints, declined}, flags, unused));
    EXPECT_TRUE(flags.geometry);
    EXPECT_TRUE(unused.empty());
    // One call each for byNormals and byPoints; the declining callback does not count itself.
    EXPECT_EQ(g_calls.load(), 2);
    EXPECT_EQ(firstTangentX(byNormals), 7);         // kept
    // U grows along x on the square and a shift does not alter that, so the recomputed tangent is
    // +x.
    EXPECT_NEAR(firstTangentX(byPoints), 1, 1e-6);  // recomputed
    EXPECT_EQ(firstTangentX(declined), 7);

    // Fresh flags are needed, as the run above has already set geometry in the shared ones.
    hl::korvel::UpdateFlags none;
    EXPECT_TRUE(executeGeoModifiers({declined}, none, unused));
    EXPECT_FALSE(none.geometry);
    EXPECT_TRUE(executeGeoModifiers({}, none, unused));
}

TEST_F(GeoModifiers, RepeatedRunsStartFromTheOriginalInputs) {
    Node m = mesh("m", {modifier("points", shiftPoints), modifier("points", shiftPoints)});
    ASSERT_TRUE(executeGeoModifiers({m}, flags, unused));
    const std::vector<Floats3> once = points(m);
    // The two modifiers chain within a run, 0 + 1 + 1 = 2. Had the second run started from the
    // first one's output, it would give 4.
    EXPECT_EQ(once[0], (Floats3{2, 0, 0}));
    ASSERT_TRUE(executeGeoModifiers({m}, flags, unused));
    EXPECT_EQ(points(m), once);
}

TEST_F(GeoModifiers, FailedPreprocessingStopsFurtherNodes) {
    // One thread takes the nodes in order, so the second is never started.
    tbb::global_control serial(tbb::global_control::max_allowed_parallelism, 1);
    Node broken = mesh("broken", {modifier("points", dropPoints)});
    Node later = mesh("later", {modifier("points", shiftPoints)});
    LogCapture log;
    EXPECT_FALSE(executeGeoModifiers({broken, later}, flags, unused));
    // The single call is dropPoints; the shift on the second mesh never ran, so its points are
    // still the original ones.
    EXPECT_EQ(g_calls.load(), 1);
    EXPECT_EQ(points(later)[0], (Floats3{0, 0, 0}));
}

// A faceted sphere, four points of its own per quad (as a mesh exported face by face is), is
// optimised to polygons, then smoothed by the built-in modifier on its way through the loop.
TEST_F(GeoModifiers, SmoothNormalsModifierMakesAFacetedSphereRound) {
    // This makes 256 * 128 = 32768 quads with 131072 points before welding.
    const int slices = 256, stacks = 128;
    std::vector<Floats3> pts, normals;
    std::vector<Index4> quads;
    // The seam's points are the first column's and the poles are one point each, so that they
    // weld.
    auto at = [&](double i, double j) {
        // The poles are returned as constants because sin(pi) is not exactly 0 in floating point,
        // and each column would get a slightly different point. The fmod likewise maps column 256
        // onto column 0 to the last bit.
        if (j == 0 || j == stacks) return Floats3{0, j == 0 ? 1.0f : -1.0f, 0};
        const double theta = M_PI * j / stacks, phi = 2 * M_PI * std::fmod(i, slices) / slices;
        return Floats3{float(std::sin(theta) * std::cos(phi)), float(std::cos(theta)),
                       float(std::sin(theta) * std::sin(phi))};
    };
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i) {
            const uint32_t base = uint32_t(pts.size());
            // In the rows at the poles two of the corners coincide, yet the facet is still stored
            // as a quad with four indices.
            const Floats3 c[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
            // The facet's own normal at its four points.
            const Floats3 mid = at(i + 0.5, j + 0.5);
            for (const Floats3& p : c) {
                pts.push_back(p);
                normals.push_back(mid);
            }
            quads.push_back({base, base + 1, base + 2, base + 3});
        }
    Node m = newMesh(scene, "ball");
    ASSERT_TRUE(setArray(m.input("polygons"), hl::DataType::Vec4u, quads));
    Input step = meshStep(m, 0);
    ASSERT_TRUE(setArray(stepBuffer(step, "points"), hl::DataType::Pos3f, pts));
    ASSERT_TRUE(setArray(stepBuffer(step, "normals"), hl::DataType::Vec3f, normals));
    ASSERT_TRUE(hl::korvel_sdk::impl::optimizeMeshes({m}));
    // The mesh must still be made of polygons here, or the modifier would not be tested on them.
    ASSERT_FALSE(m.hasInput("triangles") && m.input("triangles").asBuffer().count > 0);
    Node smooth = scene.createNode("smoothNormals", "");
    ASSERT_FALSE(smooth.isNull());
    m.createArray("modifiers", hl::korvel_sdk::AttrType::Node).appendElement().setNode(smooth);

    ASSERT_TRUE(executeGeoModifiers({m}, flags, unused));
    const std::vector<Floats3> p = readArray<Floats3>(meshStep(m, 0).input("points"));
    const std::vector<Floats3> n = readArray<Floats3>(meshStep(m, 0).input("normals"));
    ASSERT_EQ(n.size(), p.size());
    double worst = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const double lp = std::sqrt(p[i][0] * p[i][0] + p[i][1] * p[i][1] + p[i][2] * p[i][2]);
        const double ln = std::sqrt(n[i][0] * n[i][0] + n[i][1] * n[i][1] + n[i][2] * n[i][2]);
        // On a unit sphere about the origin the exact normal is the direction of the point itself,
        // so the angle between the two is the error.
        const double c = (p[i][0] * n[i][0] + p[i][1] * n[i][1] + p[i][2] * n[i][2]) / (lp * ln);
        // Rounding can push the cosine just above 1, where acos gives NaN; hence the min.
        worst = std::max(worst, std::acos(std::min(1.0, c)) * 180 / M_PI);
    }
    // A ring spans 180 / 128 = 1.4 degrees, so a facet's own normal is at least about 0.7 degrees
    // off at its corners. The limit of 0.1 can therefore be met only by normals that were really
    // smoothed.
    EXPECT_LT(worst, 0.1) << "degrees";
}

}  // namespace
