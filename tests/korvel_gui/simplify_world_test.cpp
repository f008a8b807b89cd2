// Flattening of transform chains and the deep comparisons behind it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "korvel_gui/windows/simplify_world.h"
#include "korvel_sdk/attr_type.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/matrix.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/path.h"
#include "korvel_sdk/scene.h"

namespace {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Mat4;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;

// The offset sits in elements 12 to 14, the last row, as fits points multiplied from the left as
// row vectors.
Mat4 translation(double x, double y, double z) {
    Mat4 m = Mat4::identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// 90 degrees about z, scaled by s.
Mat4 turnAndScale(double s) {
    // With s = 2 the point (1, 0, 0) goes to (0, 2, 0) and (0, 1, 0) to (-2, 0, 0).
    Mat4 m = Mat4::identity();
    m(0, 0) = 0;
    m(0, 1) = s;
    m(1, 0) = -s;
    m(1, 1) = 0;
    m(2, 2) = s;
    return m;
}

// Each test gets its own engine with undo enabled, builds a small scene from text and reads the
// hierarchy back by node name.
struct SimplifyWorld : ::testing::Test {
    hl::korvel_sdk::Engine engine;
    Scene scene;

    void SetUp() override {
        scene = engine.scene();
        ASSERT_TRUE(scene.loadDefs(hl::String()));
        scene.enableUndo();
    }

    // The render state leads to the world: simplify walks what the state depends on.
    void parse(const char* text) {
        ASSERT_TRUE(scene.parse(hl::String(text)));
        // Texts without a node called world, as in the comparison tests, skip this link.
        if (Node world = node("world")) scene.state(true).input("world").set(world);
    }
    Node node(const char* name) { return scene.findNode(hl::String(name)); }

    // Appends a first step if the node has none, so even a call meant for reading can change the
    // node. Tests therefore call it before they take an undo baseline or run simplify.
    Input matrixOf(const char* name) {
        Input steps = node(name).input("steps");
        if (steps.inputCount() == 0) steps.appendElement();
        return steps.input(uint64_t(0)).input("xform");
    }

    // Names of the connected children in list order; slots without a node are skipped, so only the
    // order of the remaining ones matters.
    std::vector<std::string> children(const char* name) {
        std::vector<std::string> names;
        const Input list = node(name).input("children");
        // Unhooked entries are emptied, as the SDK's unparenting leaves them.
        for (uint64_t i = 0; i < list.inputCount(); ++i)
            if (Node child = list.input(i).asNode()) names.push_back(child.name().buf());
        return names;
    }
};

using Names = std::vector<std::string>;

TEST_F(SimplifyWorld, FoldsTheMiddleTransformAndUnhooksEmptyOnesAsOneUndoStep) {
    // Two things to simplify at once: the chain world, Q, B, which can lose Q, and E, which has no
    // children.
    parse("xform world:\n  .children[*] = Q;\n  .children[*] = E;\n"
          "xform Q:\n  .children[*] = B;\n"
          "xform B:\n  .children[*] = leaf;\n"
          "xform E:\n"
          "sphere leaf:\n");
    const Mat4 mq = translation(1, 2, 3);
    const Mat4 mb = turnAndScale(2);
    matrixOf("Q").set(mq);
    matrixOf("B").set(mb);
    // Metadata placed on the matrix input so that the test can see it removed by the fold.
    matrixOf("B").meta(hl::String(), AttrType::Null).createInput("pos", AttrType::Pos3);
    const size_t undoBefore = scene.undoList().size();

    hl::gui::simplifyWorld(scene);

    EXPECT_EQ(children("world"), Names({"B"}));
    // The leaf point (1, 0, 0) is taken by B to (0, 2, 0) and then by Q to (1, 4, 3). The other
    // order would give (-4, 4, 6), so the two products can't be confused.
    EXPECT_EQ(matrixOf("B").asMat4(), mb * mq);
    EXPECT_FALSE(matrixOf("B").asMat4() == mq * mb) << "row vectors: B first, then Q";
    EXPECT_FALSE(matrixOf("B").meta(hl::String(), AttrType::Null).hasInput("pos"));
    EXPECT_FALSE(node("Q").isNull()) << "bypassed nodes stay in the scene";
    // The fold and the unhooking of E share one entry.
    ASSERT_EQ(scene.undoList().size(), undoBefore + 1);
    EXPECT_EQ(std::string(scene.undoList().front().buf()), "Undo simplify nodes");

    ASSERT_TRUE(scene.undo(1));
    // A single undo must bring back both hooks and, below, B's own matrix.
    EXPECT_EQ(children("world"), Names({"Q", "E"}));
    EXPECT_EQ(matrixOf("B").asMat4(), mb);
}

TEST_F(SimplifyWorld, LeavesChainsWhoseLookOrSharingWouldChange) {
    struct Case {
        const char* what;
        const char* text;
    };
    // Every chain would be foldable but for one trait. Dropping Q would lose its material or its
    // hidden state, for example, and moving Q's offset into a shared B would shift B under R as
    // well. R has a second child, so it is no chain itself.
    const Case cases[] = {
        {"middle material over a bare bottom",
         "xform world:\n  .children[*] = Q;\nxform Q:\n  .material = m;\n  .children[*] = B;\n"
         "xform B:\n  .children[*] = leaf;\nsphere leaf:\nsubstrate m:\n"},
        {"different visibility",
         "xform world:\n  .children[*] = Q;\nxform Q:\n  .visibility = \"hidden\";\n"
         "  .children[*] = B;\nxform B:\n  .children[*] = leaf;\nsphere leaf:\n"},
        {"an instancer in the middle",
         "xform world:\n  .children[*] = Q;\ninstancer Q:\n  .children[*] = B;\n"
         "xform B:\n  .children[*] = leaf;\nsphere leaf:\n"},
        {"a reference at the bottom",
         "xform world:\n  .children[*] = Q;\nxform Q:\n  .children[*] = B;\nreference B:\n"},
        {"a bottom shared by two transforms",
         "xform world:\n  .children[*] = Q;\n  .children[*] = R;\nxform Q:\n  .children[*] = B;\n"
         "xform R:\n  .children[*] = B;\n  .children[*] = other;\n"
         "xform B:\n  .children[*] = leaf;\nsphere leaf:\nsphere other:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the scene of the previous case. The handle must then be fetched again and the
        // definitions reloaded before the next text is parsed.
        engine.loadScene(Scene());
        scene = engine.scene();
        ASSERT_TRUE(scene.loadDefs(hl::String()));
        parse(c.text);
        const Names before = children("world");
        // A matrix other than identity, so a wrong fold would show in B's matrix and not only in
        // the hierarchy.
        matrixOf("Q").set(translation(0, 0, 5));
        const Mat4 bottom = matrixOf("B").asMat4();
        hl::gui::simplifyWorld(scene);
        EXPECT_EQ(children("world"), before);
        EXPECT_EQ(children("Q"), Names({"B"}));
        EXPECT_EQ(matrixOf("B").asMat4(), bottom);
    }
}

// E hangs under a plain transform and goes. F is just as empty but belongs to an instancer, and R
// is a reference, so both stay. The node keep has two children and is neither empty nor a link in
// a chain.
TEST_F(SimplifyWorld, UnhooksChildlessTransformsOnlyUnderPlainOnes) {
    parse("xform world:\n  .children[*] = E;\n  .children[*] = I;\n  .children[*] = R;\n"
          "  .children[*] = keep;\n"
          "xform E:\ninstancer I:\n  .children[*] = F;\nxform F:\nreference R:\n"
          "xform keep:\n  .children[*] = leaf;\n  .children[*] = leaf2;\nsphere leaf:\nsphere leaf2:\n");
    hl::gui::simplifyWorld(scene);
    EXPECT_EQ(children("world"), Names({"I", "R", "keep"}));
    EXPECT_EQ(children("I"), Names({"F"}));
}

TEST_F(SimplifyWorld, InputsCompareWithinTheTolerance) {
    parse("xform a:\nxform b:\n");
    Input va = node("a").createInput("v", AttrType::Vec3);
    Input vb = node("b").createInput("v", AttrType::Vec3);
    struct Case {
        double delta;
        bool equal;
    };
    // The deltas enclose the tolerance: 2 + 1e-13 still equals 2, while 2 + 1e-11 does not.
    for (const Case& c : {Case{0, true}, Case{1e-13, true}, Case{1e-11, false}}) {
        va.set(hl::korvel_sdk::Vec3{1, 2, 3});
        vb.set(hl::korvel_sdk::Vec3{1, 2 + c.delta, 3});
        EXPECT_EQ(hl::gui::inputsEqual(va, vb), c.equal) << c.delta;
    }
    Input ma = node("a").createInput("m", AttrType::Mat4);
    Input mb = node("b").createInput("m", AttrType::Mat4);
    ma.set(translation(1, 1, 1));
    // Only one of the sixteen elements differs, so the comparison has to reach it.
    mb.set(translation(1, 1, 1 + 1e-11));
    EXPECT_FALSE(hl::gui::inputsEqual(ma, mb));
    EXPECT_FALSE(hl::gui::inputsEqual(va, ma)) << "types differ";
}

// All entries point to the same node, so length is the only difference. A comparison that walked
// just the first array would call one and three equal in one order, hence both calls.
TEST_F(SimplifyWorld, ArraysOfDifferentLengthDifferInEitherOrder) {
    parse("xform a:\nxform b:\nsubstrate m:\n");
    Input one = node("a").createArray("materials", AttrType::Node);
    Input three = node("b").createArray("materials", AttrType::Node);
    one.appendElement().set(node("m"));
    for (int i = 0; i < 3; ++i) three.appendElement().set(node("m"));
    EXPECT_FALSE(hl::gui::inputsEqual(one, three));
    EXPECT_FALSE(hl::gui::inputsEqual(three, one));
    EXPECT_FALSE(hl::gui::nodesEqual(node("a"), node("b")));
    // With the lengths made equal, the same arrays must match, which shows that nothing else kept
    // them apart.
    one.appendElement().set(node("m"));
    one.appendElement().set(node("m"));
    EXPECT_TRUE(hl::gui::inputsEqual(one, three));
}

// The world matrices of every leaf, in path order.
std::vector<Mat4> leafTransforms(Node world) {
    // One matrix per path, so a leaf reached in two ways appears twice. Results from before and
    // after are compared by index, which needs simplify to keep the order of the leaves.
    std::vector<Mat4> result;
    for (const hl::korvel_sdk::Path& path : world.paths(hl::String("geometry")))
        result.push_back(path.transform());
    return result;
}

// Counts the distinct transforms under world with an explicit stack. A shared node counts once,
// because its impl pointer enters the set only once, and that also ends the walk on repeated
// nodes. Nodes that are not transforms are neither counted nor descended into.
size_t reachableTransforms(Node world) {
    std::set<const void*> seen;
    std::vector<Node> open{world};
    while (!open.empty()) {
        Node node = open.back();
        open.pop_back();
        if (!node.isTypeOf(hl::String("xform")) || !seen.insert(node.impl()).second) continue;
        const Input children = node.input("children");
        for (uint64_t i = 0; i < children.inputCount(); ++i)
            if (Node child = children.input(i).asNode()) open.push_back(child);
    }
    return seen.size();
}

// The tolerance is relative to `a` above 1 and absolute below: 2000 may differ by 2e-6, 0.5 by
// 1e-9.
bool near(const Mat4& a, const Mat4& b) {
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a[i] - b[i]) > 1e-9 * std::max(1.0, std::fabs(a[i]))) return false;
    return true;
}

// Collada and FBX models of assimp-testmodels up to 512 KB (the larger ones add import time and
// no new kind of hierarchy).
TEST(SimplifyWorldModels, LeavesKeepTheirPlaceAndTransformsDoNotGrow) {
    namespace fs = std::filesystem;
    const fs::path root("/usr/share/assimp/models");
    if (!fs::exists(root)) GTEST_SKIP() << "assimp-testmodels is not installed";
    std::vector<fs::path> files;
    for (const char* folder : {"Collada", "FBX"}) {
        for (const fs::directory_entry& e : fs::directory_iterator(root / folder)) {
            std::string ext = e.path().extension().string();
            // Lower case, so that names ending in .DAE or .FBX are taken too.
            for (char& c : ext) c = static_cast<char>(std::tolower(c));
            if (e.is_regular_file() && (ext == ".dae" || ext == ".fbx") &&
                e.file_size() <= 512 * 1024)
                files.push_back(e.path());
        }
    }
    // Directory iteration has no defined order; sorting makes the runs repeatable.
    std::sort(files.begin(), files.end());
    int imported = 0;
    size_t folded = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        hl::korvel_sdk::Engine engine;
        Scene scene = engine.scene();
        ASSERT_TRUE(scene.loadDefs(hl::String()));
        Node world = scene.world(true);
        Node model = scene.import(hl::String(file.string().c_str()), nullptr, true);
        // A file the importer can't read is passed over; the count at the end keeps the test from
        // passing with hardly any models.
        if (!model) continue;
        ++imported;
        // Both measurements start at world, so the model has to hang there first.
        model.parentTo(world);
        const std::vector<Mat4> before = leafTransforms(world);
        const size_t transforms = reachableTransforms(world);
        hl::gui::simplifyWorld(scene);
        const std::vector<Mat4> after = leafTransforms(world);
        // Must stop the test on a mismatch, because the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(near(after[i], before[i])) << i;
        const size_t left = reachableTransforms(world);
        EXPECT_LE(left, transforms);
        // EXPECT_LE does not stop the test, and an unsigned difference would wrap if the count had
        // grown.
        if (left < transforms) folded += transforms - left;
    }
    EXPECT_GT(imported, 10);
    // Leaving every model untouched would satisfy all the checks in the loop, so at least one
    // transform has to go.
    EXPECT_GT(folded, 0u) << "the models hold chains to fold";
}

}  // namespace
