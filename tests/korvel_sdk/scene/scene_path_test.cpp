/*
 * Tests paths through the scene graph, each a list of nodes from a root down to a leaf. Helpers
 * build small graphs and matrices; the tests then ask a path for its text, transform, instances,
 * visibility and material, and ask iterators for the paths below a node. Transforms multiply the
 * local matrix first and the parent's after it, with translations in the last row. Paths and
 * iterators are reference counted, and several tests compare the instance counters before and
 * after to show that each one was released.
 */
#include <cmath>
#include <string>

#include "graph_defs.h"
#include "tests/support/slowdown.h"

namespace korvel_test {
namespace {

using gimpl::Path;
using hl::math::Mat4f;

Mat4 translate(double x, double y, double z) { return hl::math::translationMatrix(x, y, z); }

// A rotation about Z by the angle (radians), rows as axes.
Mat4 rotateZ(double a) {
    // With rows as axes, an angle of pi/2 gives a first row of (0, 1, 0), so the x axis turns into
    // the y axis.
    Mat4 m = Mat4::identity();
    m(0, 0) = std::cos(a), m(0, 1) = std::sin(a);
    m(1, 0) = -std::sin(a), m(1, 1) = std::cos(a);
    return m;
}

bool near(const Mat4& a, const Mat4& b) {
    // Compares the elements one by one with an absolute tolerance, which suits the small numbers
    // used in these tests.
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a[i] - b[i]) > 1e-9) return false;
    return true;
}

// ASSERT_TRUE needs a function returning void, and a failure leaves just this helper, not the test
// that called it.
void setInstances(gimpl::Input* step, const std::vector<Mat4f>& mats) {
    hl::BufRef b;
    b.ptr = const_cast<Mat4f*>(mats.data());
    b.type = hl::DataType::Mat4f;
    // The count is in units of the type, so it is the number of matrices and not of floats.
    b.count = mats.size();
    ASSERT_TRUE(GraphScene::member(step, "instances")->setBuffer(b));
}

Mat4f toF(const Mat4& m) {
    Mat4f f;
    // Narrowing to float costs precision that near would notice: 0.1 comes back about 1.5e-9 off,
    // beyond its 1e-9. The instance matrices in these tests therefore use whole numbers, which a
    // float holds exactly.
    for (int i = 0; i < 16; ++i) f[i] = float(m[i]);
    return f;
}

// Nodes are given from the root to the leaf. The caller owns the returned path and must release it
// with decRef.
Path* pathOf(std::initializer_list<gimpl::Node*> nodes) {
    Path* p = new Path();
    for (gimpl::Node* n : nodes) p->append(n);
    return p;
}

TEST_F(GraphScene, PathTextParentsAndCounts) {
    ASSERT_TRUE(defined);
    const int64_t live = impl_pathInstanceCount();
    gimpl::Node* w = make("xform", "world");
    gimpl::Node* x = make("xform", "xform");
    gimpl::Node* m = make("mesh", "mesh");
    Path* p = pathOf({w, x, m});
    EXPECT_STREQ(p->path().buf(), "world|xform|mesh");
    EXPECT_EQ(p->hash(), hl::String("world|xform|mesh").hash());
    // Parents are numbered upwards from the leaf: for world|xform|mesh, 0 is xform, 1 is world,
    // and 2 lies above the root and gives null.
    EXPECT_EQ(p->parent(0), x);
    EXPECT_EQ(p->parent(1), w);
    EXPECT_EQ(p->parent(2), nullptr);
    EXPECT_EQ(p->root(), w);
    EXPECT_EQ(p->leaf(), m);
    EXPECT_TRUE(p->contains(x));
    EXPECT_FALSE(p->contains(nullptr));
    Path* one = pathOf({w});
    EXPECT_EQ(one->parent(0), nullptr);
    Path* copy = p->clone();
    EXPECT_STREQ(copy->path().buf(), "world|xform|mesh");
    // Three paths live at this point: p, one and copy. The empty path is created after this check.
    EXPECT_EQ(impl_pathInstanceCount(), live + 3);
    Path* empty = new Path();
    // A path without nodes still answers with neutral values: the identity, visible, no material.
    // The instance argument ~0ULL asks for the transform without any instance.
    EXPECT_EQ(empty->transform(0, ~0ULL), Mat4::identity());
    EXPECT_TRUE(empty->visible());
    EXPECT_EQ(empty->material(), nullptr);
    for (Path* q : {p, one, copy, empty}) q->decRef();
    EXPECT_EQ(impl_pathInstanceCount(), live);
}

TEST_F(GraphScene, MotionStepsInterpolateAndClamp) {
    ASSERT_TRUE(defined);
    gimpl::Node* w = make("xform", "world");
    gimpl::Node* x = make("xform", "x");
    gimpl::Node* m = make("mesh", "m");
    // A single step makes the world's part the same at each time, so whatever changes below comes
    // from x.
    addStep(w, 0, translate(0, 0, 5));
    const Mat4 a = translate(0, 0, 0);
    const Mat4 b = rotateZ(M_PI / 2) * translate(2, 4, 0);
    addStep(x, 0, a);
    addStep(x, 1, b);
    Path* p = pathOf({w, x, m});
    const Mat4 root = translate(0, 0, 5);
    EXPECT_TRUE(near(p->transform(0, ~0ULL), a * root));
    EXPECT_TRUE(near(p->transform(1, ~0ULL), b * root));
    // Rotation and translation are blended separately: half of 90 degrees and half of (2, 4, 0).
    // Averaging the matrix elements instead would give 0.5 where the rotation by 45 degrees has
    // about 0.707.
    const Mat4 half = rotateZ(M_PI / 4) * translate(1, 2, 0);
    EXPECT_TRUE(near(p->transform(0.5, ~0ULL), half * root));
    // Outside the steps the nearest end holds.
    EXPECT_TRUE(near(p->transform(2, ~0ULL), b * root));
    EXPECT_TRUE(near(p->transform(-1, ~0ULL), a * root));
    // A changed step reaches the path: the node is dirty, the step lists are rebuilt.
    member(element(in(x, "steps"), 1), "xform")->setMat4(translate(8, 0, 0));
    EXPECT_TRUE(p->dirty());
    // The new step replaces the old rotation as well, leaving (8, 0, 0) from x and (0, 0, 5) from
    // the world.
    EXPECT_TRUE(near(p->transform(1, ~0ULL), translate(8, 0, 5)));
    p->decRef();
}

TEST(PathInterpolation, TakesTheShorterArc) {
    // The same rotation with the quaternion's sign flipped must blend along the short way.
    const Mat4 a = rotateZ(0);
    const Mat4 b = rotateZ(M_PI / 3);
    // A quarter of the way from 0 to pi/3 is pi/12.
    EXPECT_TRUE(near(Path::interpolate(a, b, 0.25), rotateZ(M_PI / 12)));
    const Mat4 c = rotateZ(-M_PI + 0.2);
    const Mat4 d = rotateZ(M_PI - 0.2);  // 0.4 apart through +-pi
    // A quarter of the short arc of 0.4 is 0.1, taken from c towards -pi, so the angle goes from
    // -pi + 0.2 to -pi + 0.1. The long way round would pass through zero instead.
    EXPECT_TRUE(near(Path::interpolate(c, d, 0.25), rotateZ(-M_PI + 0.1)));
}

TEST_F(GraphScene, InstancersPlaceTheirInstances) {
    ASSERT_TRUE(defined);
    gimpl::Node* w = make("xform", "world");
    gimpl::Node* upper = make("instancer", "upper");
    gimpl::Node* lower = make("instancer", "lower");
    gimpl::Node* m = make("mesh", "m");
    setInstances(addStep(upper, 0, Mat4::identity()),
                 {toF(translate(1, 0, 0)), toF(translate(2, 0, 0))});
    // The step's own transform adds z = 7 to each instance, separately from the instance matrices.
    setInstances(addStep(lower, 0, translate(0, 0, 7)),
                 {toF(translate(0, 10, 0)), toF(translate(0, 20, 0)), toF(translate(0, 30, 0))});
    Path* p = pathOf({w, upper, lower, m});
    const std::vector<Mat4> all = p->instanceTransforms();
    // Two upper instances times three lower ones.
    ASSERT_EQ(all.size(), 6u);
    // For each instance of the lower instancer in turn, one per instance of the upper one.
    int k = 0;
    for (double y : {10, 20, 30}) {
        for (double x : {1, 2}) {
            // The upper instancer varies fastest: the list starts with (1, 10, 7), (2, 10, 7), (1,
            // 20, 7).
            EXPECT_TRUE(near(all[k++], translate(x, y, 7))) << k;
        }
    }
    // transform: an index beyond a buffer uses the identity; all bits set: no instances.
    EXPECT_TRUE(near(p->transform(0, 1), translate(2, 20, 7)));
    EXPECT_TRUE(near(p->transform(0, 2), translate(0, 30, 7)));
    EXPECT_TRUE(near(p->transform(0, ~0ULL), translate(0, 0, 7)));
    Path* plain = pathOf({w, m});
    EXPECT_TRUE(plain->instanceTransforms().empty());
    for (Path* q : {p, plain}) q->decRef();
}

TEST(PathInstances, BuffersOfOtherTypesConvertByType) {
    // The last four values are the bottom row, which holds the translation (3, 4, 5).
    const double d[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
    hl::BufRef b;
    b.ptr = const_cast<double*>(d);
    b.type = hl::DataType::Double;
    // Counted in doubles, 16 of them make one matrix. Below, the same memory described as Mat4d
    // has a count of 1 and must give the same result.
    b.count = 16;
    std::vector<Mat4> m = gimpl::instanceMatrices(b);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], translate(3, 4, 5));
    b.type = hl::DataType::Mat4d;
    b.count = 1;
    m = gimpl::instanceMatrices(b);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], translate(3, 4, 5));
    EXPECT_TRUE(gimpl::instanceMatrices(hl::BufRef()).empty());
}

TEST_F(GraphScene, VisibilityAndMaterialPrecedence) {
    ASSERT_TRUE(defined);
    gimpl::Node* w = make("xform", "world");
    gimpl::Node* a = make("xform", "a");
    gimpl::Node* b = make("xform", "b");
    gimpl::Node* m = make("mesh", "m");
    Path* p = pathOf({w, a, b, m});
    EXPECT_TRUE(p->visible());
    in(a, "visibility")->setString(str("hidden"));
    EXPECT_FALSE(p->visible());
    // An unknown word is no decision, so the search goes on upwards and finds "hidden" on a.
    in(b, "visibility")->setString(str("odd"));  // defers to the ancestors
    EXPECT_FALSE(p->visible());
    in(b, "visibility")->setString(str("Visible"));
    // The decision nearest the leaf wins, so b shows the mesh although a above it is hidden. Case
    // does not matter here.
    EXPECT_TRUE(p->visible());

    gimpl::Node* red = make("material", "red");
    gimpl::Node* blue = make("material", "blue");
    gimpl::Node* tex = make("texture", "tex");
    in(w, "material")->setNode(red);
    EXPECT_EQ(p->material(), red);
    in(a, "material")->setNode(blue);
    EXPECT_EQ(p->material(), blue);  // the lower assignment wins
    // A node of the wrong type does not end the search: it is reported and passed over, and the
    // blue material of a still applies.
    in(b, "material")->setNode(tex);
    {
        LogCapture log;
        EXPECT_EQ(p->material(), blue);
        EXPECT_NE(log.text().find("Ignoring 'texture' node 'tex' assigned to 'material' input "
                                  "on 'xform' node 'b'."),
                  std::string::npos);
    }
    gimpl::Node* sub = make("subdivision", "sub");
    in(a, "subdivision")->setNode(sub);
    EXPECT_EQ(p->subdivision(), sub);
    w->removeInput(str("subdivision"));
    {
        LogCapture log;
        // The answer comes from a, yet the missing input on world is reported, so the search looks
        // at the root as well.
        EXPECT_EQ(p->subdivision(), sub);
        EXPECT_NE(log.text().find("Missing 'subdivision' input on 'xform' node 'world'."),
                  std::string::npos);
    }
    p->decRef();
}

std::string pathTexts(gimpl::PathIterator* it) {
    std::string s;
    // Each text is followed by a space, so a list ends with one and an iterator without paths
    // gives an empty string.
    for (auto* p = it->first(); p; p = it->next()) s += std::string(p->path().buf()) + " ";
    return s;
}

TEST_F(GraphScene, PathIteratorModes) {
    ASSERT_TRUE(defined);
    const int64_t live = impl_pathiteratorInstanceCount();
    gimpl::Node* w = make("xform", "world");
    gimpl::Node* a = make("xform", "a");
    gimpl::Node* m = make("mesh", "m");
    gimpl::Node* n = make("mesh", "n");
    hang(a, w);
    hang(m, a);
    hang(m, w);  // placed twice
    hang(n, w);

    gimpl::PathIterator* all = w->paths(str(""), false);
    // Depth first, children in the order they were added. Each xform below the start is a path of
    // its own as well as part of longer ones, while the start alone is not listed.
    EXPECT_EQ(pathTexts(all), "world|a world|a|m world|m world|n ");
    EXPECT_EQ(impl_pathiteratorInstanceCount(), live + 1);
    gimpl::PathIterator* meshes = w->paths(str("mesh"), false);
    EXPECT_EQ(pathTexts(meshes), "world|a|m world|m world|n ");
    gimpl::PathIterator* toM = w->pathsTo(m, false);
    EXPECT_EQ(toM->count(), 2u);
    // An iterator contains a node when the node lies on one of its paths, not just at the end of
    // one.
    EXPECT_TRUE(toM->contains(a));
    EXPECT_TRUE(toM->contains(w));
    EXPECT_FALSE(toM->contains(n));
    // next past the end returns null once, then starts over.
    EXPECT_NE(toM->first(), nullptr);
    EXPECT_NE(toM->next(), nullptr);
    EXPECT_EQ(toM->next(), nullptr);
    auto* again = toM->next();
    EXPECT_EQ(again, toM->first());

    // First-only and visible-only: the first path is hidden, so nothing is found.
    in(a, "visibility")->setString(str("hidden"));
    EXPECT_EQ(w->firstPathTo(m, true), nullptr);
    // The caller owns this path and releases it, unlike the paths an iterator hands out, which are
    // not released here.
    Path* first = w->firstPathTo(m, false);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->path().buf(), "world|a|m");
    first->decRef();
    // Unlike firstPathTo, this passes over the hidden path and goes on to world|m, which does not
    // run through a.
    gimpl::PathIterator* visible = w->pathsTo(str("m"), true);
    EXPECT_EQ(pathTexts(visible), "world|m ");
    gimpl::PathIterator* none = m->paths(str(""), false);  // not an xform
    EXPECT_EQ(none->count(), 0u);
    EXPECT_EQ(none->first(), nullptr);
    for (auto* it : {all, meshes, toM, visible, none}) it->decRef();
    EXPECT_EQ(impl_pathiteratorInstanceCount(), live);
}

// A mesh below a chain of xforms, the last of which also holds the first again (a cycle): one
// path through every level, at a small depth and at one where text rebuilt at every level would
// take hours (less deep in the sanitizer builds, which run several times slower).
// (Not deeper: its nodes would raise the process's peak memory, which other tests measure.)
constexpr int kDeepChain = korvel_test::kSanitized ? 10000 : 20000;

TEST_F(GraphScene, DeepChainsGiveOnePathThroughEveryLevel) {
    ASSERT_TRUE(defined);
    for (int depth : {3, kDeepChain}) {
        // The depth is part of each name, so the nodes of the two rounds stay apart in the one
        // scene.
        const std::string top = "top" + std::to_string(depth);
        gimpl::Node* w = make("xform", top.c_str());
        std::string expected = top;
        gimpl::Node* parent = w;
        gimpl::Node* first = nullptr;
        for (int k = 0; k < depth; ++k) {
            const std::string name = "d" + std::to_string(depth) + "x" + std::to_string(k);
            gimpl::Node* x = make("xform", name.c_str());
            hang(x, parent);
            if (!first) first = x;
            expected += "|" + name;
            parent = x;
        }
        const std::string leaf = "m" + std::to_string(depth);
        gimpl::Node* m = make("mesh", leaf.c_str());
        hang(m, parent);
        // Closes the cycle by making the first xform a child of the last one as well.
        hangRaw(first, parent);
        expected += "|" + leaf;
        gimpl::PathIterator* meshes = w->paths(str("mesh"), false);
        ASSERT_EQ(meshes->count(), 1u) << depth;
        auto* path = static_cast<Path*>(meshes->first());
        // The xforms plus the top and the mesh: a depth of 3 gives 5 nodes, and parent(3) is the
        // top.
        EXPECT_EQ(path->count(), uint64_t(depth) + 2) << depth;
        EXPECT_EQ(path->leaf(), m) << depth;
        EXPECT_EQ(path->parent(uint64_t(depth)), w) << depth;
        // Compared inside EXPECT_TRUE, so a failure does not print two texts of more than 100,000
        // characters.
        EXPECT_TRUE(path->path() == hl::String(expected.c_str())) << depth;
        meshes->decRef();
        // The cycle's own path ends at the xform met again.
        gimpl::PathIterator* toFirst = w->pathsTo(first, false);
        // One path reaches the xform directly below the top, the other goes once round the chain
        // and stops on meeting it again.
        EXPECT_EQ(toFirst->count(), 2u) << depth;
        toFirst->decRef();
    }
}

}  // namespace
}  // namespace korvel_test
