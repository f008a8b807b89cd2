/*
 * Checks how a scene finds or creates its global, state, settings and world nodes, and what its
 * getters derive from them: camera, passes, thread counts, solar context and file paths. Most
 * tests start from the empty scene of the GraphScene fixture, create the settings node with
 * settings(true), write its inputs through in() and read the outcome back from the scene. The bool
 * given to settings(), world(), global() and state() decides whether a missing node is created, so
 * a test of the fallbacks must not pass true first. The last test loads the built-in definitions
 * into a scene of its own.
 */
#include <filesystem>
#include <fstream>

#include "graph_defs.h"

namespace korvel_test {
namespace {

// Joins the names in list order with a space after each, so one string comparison covers members,
// order and duplicates. Expected strings therefore end in a space, and an empty list gives an
// empty string.
std::string names(const hl::ds::Vector<gimpl::Node*>& nodes) {
    std::string s;
    for (gimpl::Node* n : nodes) s += std::string(n->name().buf()) + " ";
    return s;
}

TEST_F(GraphScene, SettingsCreatesTheWellKnownNodesOnce) {
    ASSERT_TRUE(defined);
    EXPECT_EQ(scene->settings(false), nullptr);
    EXPECT_EQ(scene->nodeCount(), 0u);
    gimpl::Node* settings = scene->settings(true);
    ASSERT_NE(settings, nullptr);
    // Both lookups pass false, so a non-null result proves that settings(true) already made these
    // nodes. The chain runs from the "states" list of global to the state, and from the state's
    // "settings" input to the settings node.
    gimpl::Node* global = scene->global(false);
    gimpl::Node* state = scene->state(false);
    ASSERT_NE(global, nullptr);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(in(global, "states")->inputCount(), 1u);
    {
        hl::korvel_sdk::interfaces::INode* n = nullptr;
        element(in(global, "states"), 0)->asNode(n, false, nullptr);
        EXPECT_EQ(n, state);
        in(state, "settings")->asNode(n, false, nullptr);
        EXPECT_EQ(n, settings);
    }
    // The three are global, state and settings. Asking again with true must return the same node
    // and leave the count at 3.
    EXPECT_EQ(scene->nodeCount(), 3u);
    EXPECT_EQ(scene->settings(true), settings);
    EXPECT_EQ(scene->nodeCount(), 3u);
    gimpl::Node* world = scene->world(true);
    ASSERT_NE(world, nullptr);
    EXPECT_STREQ(world->name().buf(), "world");
    EXPECT_EQ(scene->world(false), world);
}

TEST_F(GraphScene, StateNeverGrowsTheListFromAnIndex) {
    ASSERT_TRUE(defined);
    gimpl::Node* global = scene->global(true);
    // The list is still empty, so index 2 lies outside it. Index 0 is tried further down, where
    // state(true) may append the first element.
    in(global, "currentState")->setUInt(2);
    {
        LogCapture log;
        EXPECT_EQ(scene->state(false), nullptr);
        EXPECT_EQ(scene->state(true), nullptr);  // out of range: rejected, not grown
        EXPECT_NE(log.text().find("Current state 2 is out of range (0 states)."),
                  std::string::npos);
    }
    EXPECT_EQ(in(global, "states")->inputCount(), 0u);
    in(global, "currentState")->setUInt(0);
    // Index 0 on an empty list is no error, but a lookup with false still returns null and must
    // not append anything.
    EXPECT_EQ(scene->state(false), nullptr);
    EXPECT_EQ(in(global, "states")->inputCount(), 0u);
    EXPECT_NE(scene->state(true), nullptr);
    EXPECT_EQ(in(global, "states")->inputCount(), 1u);
}

TEST_F(GraphScene, SelectedNodesByType) {
    ASSERT_TRUE(defined);
    gimpl::Node* s = scene->settings(true);
    gimpl::Node* tex = make("texture", "tex");
    // camera() checks the type of the connected node, so a texture gives null. defaultMaterial()
    // below makes no such check and hands the texture back.
    in(s, "camera")->setNode(tex);
    EXPECT_EQ(scene->camera(), nullptr);  // not a camera
    gimpl::Node* cam = make("camera", "cam");
    in(s, "camera")->setNode(cam);
    EXPECT_EQ(scene->camera(), cam);
    in(s, "defaultMaterial")->setNode(tex);
    EXPECT_EQ(scene->defaultMaterial(), tex);  // any type
    EXPECT_EQ(scene->overrideMaterial(), nullptr);
    EXPECT_STREQ(scene->colorSpace().buf(), "sRGB");
    in(s, "colorSpace")->setString(hl::String("ACEScg"));
    EXPECT_STREQ(scene->colorSpace().buf(), "ACEScg");
}

// No getter here is preceded by a create call, so each answer is a fallback: fixed names, an
// identity matrix, unit scale, null or an empty list. The thread count falls back to the second
// argument, 16.
TEST_F(GraphScene, DefaultsWithoutSettings) {
    ASSERT_TRUE(defined);
    EXPECT_STREQ(scene->colorSpace().buf(), "sRGB");
    EXPECT_STREQ(scene->ocioConfig().buf(), "OCIO");
    EXPECT_EQ(scene->axisSystem(), Mat4::identity());
    EXPECT_EQ(scene->scale(), (hl::korvel_sdk::Vec3{1, 1, 1}));
    EXPECT_EQ(scene->camera(), nullptr);
    EXPECT_TRUE(scene->allPasses().empty());
    EXPECT_EQ(scene->paths(str("mesh"), false), nullptr);
    EXPECT_EQ(scene->firstPathTo(str("m"), false), nullptr);
    EXPECT_EQ(scene->numThreads(false, 16), 16u);
}

TEST_F(GraphScene, AxisSystemComesFromTheWorld) {
    ASSERT_TRUE(defined);
    gimpl::Node* w = scene->world(true);
    // Empties the list so that the step added at index 0 is the whole transform of the world.
    in(w, "steps")->clearContents();
    // The negative z factor tells the two getters apart: axisSystem() keeps the -4, while scale()
    // reports a length, so the sign drops out and 4 comes back.
    Mat4 m = hl::math::scaleMatrix(2, 3, -4);
    addStep(w, 0, m);
    EXPECT_EQ(scene->axisSystem(), m);
    EXPECT_EQ(scene->scale(), (hl::korvel_sdk::Vec3{2, 3, 4}));  // row products stay positive
}

TEST_F(GraphScene, SolarContext) {
    ASSERT_TRUE(defined);
    gimpl::Node* s = scene->settings(true);
    EXPECT_EQ(scene->solarContext(), nullptr);
    gimpl::Node* sky = make("skyDome", "sky");
    in(s, "environment")->setNode(sky);
    EXPECT_EQ(scene->solarContext(), sky);
    gimpl::Node* dome = make("imageDome", "dome");
    in(s, "environment")->setNode(dome);
    EXPECT_EQ(scene->solarContext(), nullptr);
    // An imageDome is no solar context itself. The walk goes on through the "illumination" member
    // of its "overrides", so the sky is found one node further on.
    gimpl::Input* illum = member(in(dome, "overrides"), "illumination");
    illum->setNode(sky);
    EXPECT_EQ(scene->solarContext(), sky);
    // Domes that hand the illumination around in a circle end the walk.
    gimpl::Node* other = make("imageDome", "other");
    illum->setNode(other);
    // Closes the circle from dome to other and back with a value filled by hand. Writing the
    // address as an integer takes no reference, hence the incRef() first. The cast to INode
    // matters because a base class address can differ from that of the Node.
    Value v(AttrType::Node);
    dome->incRef();
    v.w[0] = reinterpret_cast<uint64_t>(static_cast<hl::korvel_sdk::interfaces::INode*>(dome));
    member(in(other, "overrides"), "illumination")->assign(v);
    EXPECT_EQ(scene->solarContext(), nullptr);
    gimpl::Node* sun = make("sun", "sun");
    // The environment still leads round the circle and yields nothing, so this answer must come
    // from the "sun" input. The test does not settle which would win if both gave a node.
    in(s, "sun")->setNode(sun);
    EXPECT_EQ(scene->solarContext(), sun);
}

TEST_F(GraphScene, PassOrdering) {
    ASSERT_TRUE(defined);
    gimpl::Node* s = scene->settings(true);
    gimpl::Node* b = make("beautyPass", "B");
    gimpl::Node* r1 = make("renderPass", "R1");
    gimpl::Node* b2 = make("beautyPass", "B2");
    in(s, "beautyPass")->setNode(b);
    auto* extras = in(s, "extraPasses");
    static_cast<gimpl::Input*>(extras->appendElement())->setNode(r1);
    // A beauty pass that is not among the extras is put in front of them.
    EXPECT_EQ(names(scene->allPasses()), "B R1 ");
    // B is now both the main beauty pass and an extra. allPasses() must list it once, at its place
    // among the extras, so the result is "R1 B " and not "B R1 B ".
    static_cast<gimpl::Input*>(extras->appendElement())->setNode(b);
    extras->appendElement();  // empty: skipped
    EXPECT_EQ(names(scene->extraPasses()), "R1 B ");
    EXPECT_EQ(names(scene->allPasses()), "R1 B ");
    // The extras now hold R1, B, an empty element and B2. beautyPasses() drops R1 by its type and
    // lists B once.
    static_cast<gimpl::Input*>(extras->appendElement())->setNode(b2);
    EXPECT_EQ(names(scene->beautyPasses()), "B B2 ");
    // Making B2 the main pass does not move it to the front, because it is already among the
    // extras, after B.
    in(s, "beautyPass")->setNode(b2);
    EXPECT_EQ(names(scene->beautyPasses()), "B B2 ");
}

TEST_F(GraphScene, ThreadCounts) {
    ASSERT_TRUE(defined);
    gimpl::Node* s = scene->settings(true);
    EXPECT_EQ(scene->numThreads(false, 16), 16u);
    // A negative count is taken off the number given by the caller: 16 - 2 = 14. A positive one is
    // used as it is, and passing true selects "iprThreads".
    in(s, "threads")->setInt(-2);
    in(s, "iprThreads")->setInt(3);
    EXPECT_EQ(scene->numThreads(false, 16), 14u);
    EXPECT_EQ(scene->numThreads(true, 16), 3u);
    // 16 - 40 would be -24, so the result is raised to the minimum of one thread.
    in(s, "threads")->setInt(-40);
    EXPECT_EQ(scene->numThreads(false, 16), 1u);
}

// A scene folder with a "res" subfolder, removed afterwards.
struct SceneFolder {
    std::filesystem::path root;
    SceneFolder() {
        // The object's address keeps the names of two folders that live at the same time in one
        // process apart.
        root =
            std::filesystem::temp_directory_path() /
            ("korvel_paths_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(root / "res");
    }
    ~SceneFolder() { std::filesystem::remove_all(root); }
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // when this returns.
    void touch(const std::filesystem::path& p) { std::ofstream(p) << "x"; }
};

TEST_F(GraphScene, InputFilesResolveFromTheResFolder) {
    ASSERT_TRUE(defined);
    SceneFolder folder;
    folder.touch(folder.root / "res" / "wood.png");
    // The scene file itself is never written; its path only tells the scene which folder holds
    // "res".
    scene->setLocation(hl::String((folder.root / "scene.ksa").c_str()));
    gimpl::Node* img = make("inputImagePath", "img");
    ASSERT_TRUE(img->setPath(str("/nowhere/at/all"), str("wood"), str(".png")));
    // The temporary directory may be reached through a symbolic link. The resolved path is
    // compared in its canonical form, while the path stored on the node is compared with the
    // folder as given.
    const std::string expected = std::filesystem::canonical(folder.root / "res" / "wood.png");

    EXPECT_STREQ(scene->resolveInputPath(img, false).buf(), expected.c_str());
    EXPECT_STREQ(img->asPath().buf(), "/nowhere/at/all/wood.png");  // unchanged
    // A path written on Windows still finds the file by its name.
    ASSERT_TRUE(img->setPath(str("C:\\textures"), str("wood"), str(".png")));
    // Passing true also writes the path that was found back to the node, which the next check
    // reads.
    EXPECT_STREQ(scene->resolveInputPath(img, true).buf(), expected.c_str());
    EXPECT_EQ(std::filesystem::path(img->asPath().buf()), folder.root / "res" / "wood.png");
    // Found where it points: the node is left alone.
    EXPECT_STREQ(scene->resolveInputPath(img, true).buf(), expected.c_str());
    gimpl::Node* tex = make("texture", "tex");
    EXPECT_TRUE(scene->resolveInputPath(tex, true).isEmpty());
    EXPECT_TRUE(scene->resolveInputPath(nullptr, true).isEmpty());
}

TEST_F(GraphScene, ResolveInputPathsChecksWhatTheStateUses) {
    ASSERT_TRUE(defined);
    SceneFolder folder;
    scene->setLocation(hl::String((folder.root / "scene.ksa").c_str()));
    gimpl::Node* global = scene->global(true);
    scene->settings(true);
    gimpl::Node* lost = make("inputImagePath", "lost");
    // The percent sign must reach the log unchanged, which would fail if the path were used as a
    // format string.
    ASSERT_TRUE(lost->setPath(str("/nowhere/100%/gone.png")));
    make("inputImagePath", "unnamed");             // no file: not checked
    EXPECT_TRUE(scene->resolveInputPaths(false));  // minimal: the state does not use "lost"
    // With minimal writing off, nodes that the state does not use are checked too, so "lost" now
    // makes the call fail.
    in(global, "writeMinimalKsz")->setBool(false);
    LogCapture log;
    EXPECT_FALSE(scene->resolveInputPaths(false));
    const std::string text = log.text();
    EXPECT_EQ(countOf(text, "Path not found for "), 1);
    EXPECT_NE(text.find("Path not found for lost: '/nowhere/100%/gone.png'"), std::string::npos);
}

// The built-in definitions carry every input the well-known nodes are read through.
TEST(SceneSettings, BuiltInDefinitionsHoldTheWellKnownInputs) {
    auto* scene = new gimpl::Scene();
    scene->incRef();
    {
        LogCapture log;
        ASSERT_TRUE(scene->loadDefs(hl::String()));
        gimpl::Node* settings = scene->settings(true);
        gimpl::Node* world = scene->world(true);
        gimpl::Node* state = scene->state(false);
        gimpl::Node* global = scene->global(false);
        // text() ends the capture, so it has to come after the getter calls whose messages are
        // searched.
        const std::string text = log.text();
        EXPECT_EQ(text.find("Invalid core node defs"), std::string::npos) << text;
        ASSERT_NE(settings, nullptr);
        ASSERT_NE(world, nullptr);
        ASSERT_NE(state, nullptr);
        ASSERT_NE(global, nullptr);
        EXPECT_TRUE(world->isTypeOf(hl::String("xform")));
        gimpl::Input* states = GraphScene::in(global, "states");
        ASSERT_NE(states, nullptr);
        ASSERT_EQ(states->inputCount(), 1u);
        hl::korvel_sdk::interfaces::INode* n = nullptr;
        GraphScene::element(states, 0)->asNode(n, false, nullptr);
        EXPECT_EQ(n, state);
        EXPECT_EQ(scene->settings(false), settings);
        EXPECT_EQ(scene->world(false), world);
        EXPECT_STREQ(scene->ocioConfig().buf(), "OCIO");
        EXPECT_STREQ(scene->colorSpace().buf(), "sRGB");
        // Both start as the opposite of what is expected, so a read that left them untouched would
        // fail the checks below.
        bool minimal = false, defaults = true;
        EXPECT_TRUE(GraphScene::in(global, "writeMinimalKsz")->asBool(minimal, false, nullptr));
        EXPECT_TRUE(GraphScene::in(global, "writeDefaults")->asBool(defaults, false, nullptr));
        EXPECT_TRUE(minimal);
        EXPECT_FALSE(defaults);
        hl::String tempDir;
        EXPECT_TRUE(GraphScene::in(global, "usdzTempDir")->asString(tempDir, false, nullptr));
        EXPECT_STREQ(tempDir.buf(), "TEMP");
        EXPECT_NE(GraphScene::in(global, "nodeLibs"), nullptr);
    }
    scene->decRef();
}

}  // namespace
}  // namespace korvel_test
