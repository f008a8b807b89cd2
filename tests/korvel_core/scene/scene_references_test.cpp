/*
 * Checks how a scene loads the files behind reference nodes and keeps them up to date. Each test
 * writes a small scene file, points one reference node at it from three parents, and calls
 * updateReferences. The results are read from maps keyed by the reference node: the loaded scene,
 * all paths to the reference, the visible ones, and the paths that join a visible placement to the
 * geometry inside the file. The later tests change the file, its time, its path or the parents,
 * then update again and compare with the state before.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "../support/value_nodes.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/korvel_sdk.h"

namespace {

using namespace hl::korvel;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::PathVector;
namespace fs = std::filesystem;

// The rendered scene places the test module's reference type ("keReference", whose Prep loads
// its file below it) under two visible xforms and one hidden one; the file holds a sphere and a
// disk under an xform.
class SceneReferences : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the definitions are loaded a single time and every test
    // clones them. The load result is only stored here; SetUp asserts it, which makes each test
    // fail with a clear cause.
    static void SetUpTestSuite() {
        s_defs = new hl::korvel_sdk::Scene();
        s_loaded = korvel_test::loadTestNodes(*s_defs);
        std::string tmpl = testing::TempDir() + "/referencesXXXXXX";
        // mkdtemp fills in the six X characters within the buffer it is given, so it needs the
        // writable string. Its result is copied into s_dir before that buffer goes out of scope.
        s_dir = mkdtemp(tmpl.data());
    }
    static void TearDownTestSuite() { delete s_defs; }

    void SetUp() override {
        ASSERT_TRUE(s_loaded);
        // The test's name is part of the file name, so tests that touch or copy their file don't
        // disturb one another.
        file = s_dir + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
               ".ksa";
        hl::korvel_sdk::Scene content = s_defs->clone();
        Node inner = content.createNode("xform", "inner");
        ASSERT_TRUE(inner.parentTo(content.world(true)));
        ASSERT_TRUE(content.createNode("sphere", "ball").parentTo(inner));
        ASSERT_TRUE(content.createNode("disk", "plate").parentTo(inner));
        ASSERT_TRUE(content.write(hl::String(file.c_str())));

        sdk = s_defs->clone();
        // The scene gets its own clone of the definitions, separate from the rendered scene and
        // from the file's content.
        scene.definitionsScene = s_defs->clone();
        reference = sdk.createNode("keReference", "ref");
        ASSERT_TRUE(reference.setPath(hl::String(file.c_str())));
        for (const char* name : {"left", "right", "hidden"}) {
            Node top = sdk.createNode("xform", name);
            ASSERT_TRUE(top.parentTo(sdk.world(true)));
            // One node with three parents gives three paths to the same reference, so a single
            // loaded file serves all placements.
            ASSERT_TRUE(reference.parentTo(top));
        }
        sdk.findNode("hidden").input("visibility").set("hidden");
        scene.renderScene = sdk;
    }

    // Requests a reference pass and hands back the flags, because updateReferences also sets flags
    // in them to tell which other parts of the scene must be redone.
    UpdateFlags update() {
        UpdateFlags flags;
        flags.references = true;
        scene.updateReferences(flags);
        return flags;
    }
    // Comparing two of these handles tells whether the file was reloaded: the same scene compares
    // equal, a newly read one does not.
    hl::korvel_sdk::Scene loaded() { return scene.referenceScenes[NodeKey(reference)]; }
    // Uses find, so a reference without an entry yields an empty list.
    PathVector combined() {
        const auto* entry = scene.referenceGeometryPaths.find(NodeKey(reference));
        return entry ? entry->value : PathVector();
    }

    static inline hl::korvel_sdk::Scene* s_defs = nullptr;
    static inline bool s_loaded = false;
    static inline std::string s_dir;
    std::string file;
    hl::korvel_sdk::Scene sdk;
    Node reference;
    Scene scene;
};

TEST_F(SceneReferences, FirstUpdateLoadsTheFileAndCombinesEveryVisiblePlacement) {
    UpdateFlags flags;
    scene.updateReferences(flags);
    EXPECT_TRUE(scene.referenceScenes.empty()) << "no reference, visibility or geometry flag";

    flags = update();
    EXPECT_TRUE(flags.geometry);
    EXPECT_TRUE(flags.materials);
    EXPECT_TRUE(flags.materialAssignment);
    // The hidden parent counts among all the paths but not among the visible ones, hence 3 and 2.
    ASSERT_EQ(scene.referencePaths[NodeKey(reference)].size(), 3u);
    ASSERT_EQ(scene.visibleReferencePaths[NodeKey(reference)].size(), 2u);

    // The copy of the reference is the loaded scene's world and answers to the rendered scene.
    Node world = scene.referenceWorld(reference, loaded());
    ASSERT_FALSE(world.isNull());
    // The file's modification time is recorded on the copied reference node; a later update can
    // compare it with the file on disk to decide on a reload.
    EXPECT_EQ(world.input("_mtime").asUInt(false), hl::Path::mtime(hl::String(file.c_str())));
    Node ball = loaded().findNode("ball");
    ASSERT_FALSE(ball.isNull());
    EXPECT_TRUE(ball.scene(false) == sdk);
    EXPECT_TRUE(ball.scene(true) == loaded());

    // Two visible placements by two geometry leaves; the hidden placement gives none.
    const PathVector paths = combined();
    ASSERT_EQ(paths.size(), 4u);
    int balls = 0;
    for (uint64_t i = 0; i < paths.size(); ++i) {
        const std::string text = paths[i].path().buf();
        // rfind with position 0 can match only at the start, so this is a prefix test. Each
        // combined path runs from the rendered scene's world through the placement into the file's
        // content.
        EXPECT_TRUE(text.rfind("world|left|ref|", 0) == 0 || text.rfind("world|right|ref|", 0) == 0)
            << text;
        EXPECT_EQ(text.find("hidden"), std::string::npos) << text;
        // The comparison adds 1 for each path ending in the sphere: one under left and one under
        // right. The other two paths end in the disk.
        balls += paths[i].leaf() == ball;
    }
    EXPECT_EQ(balls, 2);

    PathVector collected;
    scene.appendReferenceGeometryPaths(collected);
    EXPECT_EQ(collected.size(), 4u);
}

TEST_F(SceneReferences, OnlyANewFileTimeOrAnotherFileReloads) {
    update();
    const hl::korvel_sdk::Scene first = loaded();

    // An unchanged file keeps its scene.
    update();
    EXPECT_TRUE(loaded() == first);
    // The recorded path in another form that normalises to the same text: no reload.
    const fs::path p(file);
    // The literal stands for two backslashes in place of the single slash before the file name.
    const std::string other = p.parent_path().string() + "\\\\" + p.filename().string();
    scene.referenceWorld(reference, first).input("_path").set(other.c_str());
    update();
    EXPECT_TRUE(loaded() == first);

    // Another file reloads.
    const std::string copy = file + ".copy.ksa";
    fs::copy_file(p, copy, fs::copy_options::overwrite_existing);
    // The copy gets the original's time, so the differing path is the only thing that can cause
    // this reload.
    fs::last_write_time(copy, fs::last_write_time(p));
    ASSERT_TRUE(reference.setPath(hl::String(copy.c_str())));
    update();
    EXPECT_FALSE(loaded() == first);
    // Going back to the first file gives a new baseline scene for the time check below.
    ASSERT_TRUE(reference.setPath(hl::String(file.c_str())));
    update();
    const hl::korvel_sdk::Scene second = loaded();

    // A new modification time reloads, even with the same content.
    fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(5));
    const UpdateFlags flags = update();
    EXPECT_FALSE(loaded() == second);
    EXPECT_TRUE(flags.geometry);
    EXPECT_EQ(combined().size(), 4u);
}

TEST_F(SceneReferences, InstancesFollowTheirCombinedPathsAcrossAReload) {
    update();
    const hl::korvel_sdk::Path before = combined()[0];
    // The instance is keyed by the hash of its path, which is how the update can match it with a
    // path of the reloaded scene.
    Instance* inst = scene.addInstance(before, before.hash(), nullptr, -1, nullptr, nullptr, true,
                                       true);
    ASSERT_NE(inst, nullptr);
    scene.instancesByKey.set(before.hash(), inst);

    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    update();
    const hl::korvel_sdk::Path after = combined()[0];
    EXPECT_EQ(after.hash(), before.hash());
    // The hash is unchanged across the reload, but the path now runs through nodes of the newly
    // loaded scene. An instance that kept the old path would still point into the replaced one.
    EXPECT_TRUE(inst->path == after);
    EXPECT_FALSE(inst->path == before);
}

TEST_F(SceneReferences, ARemovedReferenceDropsItsSceneAndEntries) {
    update();
    ASSERT_EQ(scene.referenceScenes.size(), 1u);
    // The reference node still exists, but without any parent no path leads to it, and that is
    // enough for all four maps to be cleared.
    for (const char* name : {"left", "right", "hidden"})
        ASSERT_TRUE(reference.unparentFrom(sdk.findNode(name)));
    update();
    EXPECT_TRUE(scene.referenceScenes.empty());
    EXPECT_TRUE(scene.referencePaths.empty());
    EXPECT_TRUE(scene.visibleReferencePaths.empty());
    EXPECT_TRUE(scene.referenceGeometryPaths.empty());
}

TEST_F(SceneReferences, AWorldThatIsNoReferenceIsReported) {
    hl::korvel_sdk::Scene other = s_defs->clone();
    // Gives the clone a plain world node, so the lookup finds a world that is not a copy of the
    // reference.
    other.world(true);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(scene.referenceWorld(reference, other).isNull());
    // Both streams are joined so that the test does not depend on which one the log writes to.
    const std::string log =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Expected reference for ref, found"), std::string::npos) << log;
}

}  // namespace
