/*
 * Checks which reader a path reaches when it is imported, and how the import key and the developer
 * switch follow the environment. The ImportTest cases write small files into a fresh folder,
 * import them through the dispatcher or Scene::read, and judge the outcome by return code, root
 * handle and log text. The remaining tests change environment variables, the last one in child
 * processes because the switch keeps its first value.
 */
#include <cstdlib>

#include "import_test_util.h"
#include "korvel_sdk/impl/dev_mode.h"

namespace korvel_import_test {
namespace {

// Three vertices and one face; OBJ indices count from 1, so "f 1 2 3" uses exactly the three v
// lines.
const char* kTriangleObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

TEST_F(ImportTest, ExtensionChoosesTheImporterIgnoringCase) {
    const std::string dir = tempFolder("dispatch_ext");
    for (const char* name : {"upper.OBJ", "lower.obj"}) writeText(dir + "/" + name, kTriangleObj);
    writeText(dir + "/scene.USDZ", "not really usd");

    for (const char* name : {"upper.OBJ", "lower.obj"}) {
        Node root;
        EXPECT_EQ(import(dir + "/" + name, root, true), 0) << name;
        ASSERT_TRUE(root) << name;
        EXPECT_EQ(str(root.displayName()), name);
        EXPECT_EQ(root.children(0).size(), 2u) << name;  // the cameras and model containers
    }

    LogCapture log;
    Node root;
    EXPECT_EQ(import(dir + "/scene.USDZ", root, true), 1);
    EXPECT_FALSE(root);
    // The USD importer takes it, and finds nothing to extract.
    EXPECT_TRUE(log.contains("USD: Zero files were found in the USDZ."));
}

// With no extension to choose by, the path ends up at Assimp, which refuses the plain text; the
// result is then 1 and the log quotes the full path.
TEST_F(ImportTest, PathWithoutExtensionGoesToAssimp) {
    const std::string dir = tempFolder("dispatch_noext");
    writeText(dir + "/noext", "neither a model nor a scene");
    LogCapture log;
    Node root;
    EXPECT_EQ(import(dir + "/noext", root), 1);
    EXPECT_TRUE(log.contains("Assimp failed to read '" + dir + "/noext'")) << log.lines.size();
}

TEST_F(ImportTest, NativeFilesTakeTheSceneReader) {
    const std::string dir = tempFolder("dispatch_native");
    {
        // This scene is gone before the import starts, so "fromFile" can reach the fixture's scene
        // only through the saved file.
        Scene other;
        ASSERT_TRUE(other.loadDefs(""));
        other.world(true);
        other.createNode("xform", "fromFile");
        ASSERT_TRUE(other.write(hl::String((dir + "/saved.KSX").c_str())));
    }
    Node root;
    EXPECT_EQ(import(dir + "/saved.KSX", root), 0);
    ASSERT_TRUE(root);
    EXPECT_EQ(str(root.displayName()), "saved.KSX");
    EXPECT_TRUE(scene.findNode("fromFile"));

    // A read that fails is still 0; the empty handle tells.
    writeText(dir + "/broken.ksa", "xform a:\n  .steps = ;\n");
    LogCapture quiet;
    Node none;
    EXPECT_EQ(import(dir + "/broken.ksa", none), 0);
    EXPECT_FALSE(none);
}

TEST_F(ImportTest, SceneReadHandsForeignFilesToTheImporters) {
    const std::string dir = tempFolder("dispatch_read");
    writeText(dir + "/model.obj", kTriangleObj);
    // The global value and the node are both set before the read to separate what it keeps from
    // what it clears: usdzTempDir must survive, leftOver must not.
    scene.global(true)["usdzTempDir"].set("/tmp/usdz_here");
    scene.createNode("xform", "leftOver");

    Node root = scene.read(hl::String((dir + "/model.obj").c_str()), false, nullptr);
    ASSERT_TRUE(root);
    EXPECT_EQ(str(root.displayName()), "model.obj");
    EXPECT_FALSE(scene.findNode("leftOver"));
    EXPECT_EQ(str(scene.global(true)["usdzTempDir"].asString(false, nullptr)), "/tmp/usdz_here");
    EXPECT_TRUE(scene.eventsEnabled());

    writeText(dir + "/broken.fbx", "this is no model");
    LogCapture quiet;
    EXPECT_FALSE(scene.read(hl::String((dir + "/broken.fbx").c_str()), false, nullptr));
}

// The key is the first 8 characters of a hash, taken of the stem when the variable is exactly "1"
// and of the whole path otherwise. With "1" both paths hash "model" and share a key; with " 1"
// they hash "/one/model.obj" and "/two/model.obj" and differ.
TEST(ImportKey, FollowsPathOrStem) {
    const hl::String a("/one/model.obj"), b("/two/model.obj"), stem("model");
    struct Case {
        const char* value;  // null: unset
        bool sameKeys;
    } const cases[] = {{nullptr, false}, {"1", true}, {"yes", false}, {" 1", false}};
    for (const Case& c : cases) {
        if (c.value)
            setenv("KORVEL_IMPORT_RELATIVE", c.value, 1);
        else
            unsetenv("KORVEL_IMPORT_RELATIVE");
        const hl::String ka = importers::importKeyOf(a, stem);
        const hl::String kb = importers::importKeyOf(b, stem);
        EXPECT_EQ(ka.len(), 8u);
        EXPECT_EQ(ka == kb, c.sameKeys) << (c.value ? c.value : "unset");
        const hl::String expected = c.sameKeys ? stem : a;
        EXPECT_EQ(str(ka), str(hl::String::format(expected.hash()).substring(0, 8)));
    }
    // The last case leaves " 1" set, which later tests in this process would otherwise inherit.
    unsetenv("KORVEL_IMPORT_RELATIVE");
}

}  // namespace
}  // namespace korvel_import_test

namespace korvel_import_test {
namespace {

// A fresh process, so that the switch is read for the first time inside the test.
TEST(DevModeDeathTest, ReadOnceForTheWholeRun) {
    // The threadsafe style runs the test binary again for each child, so no value read earlier in
    // this process carries over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 3 means both calls returned true although the variable became "0" between them; 4
    // means either returned false.
    EXPECT_EXIT(
        {
            setenv("KORVEL_DEV", "1", 1);
            const bool first = hl::korvel_sdk::impl::devMode();
            setenv("KORVEL_DEV", "0", 1);
            std::exit(first && hl::korvel_sdk::impl::devMode() ? 3 : 4);
        },
        testing::ExitedWithCode(3), "");
    // The reverse case: " 1" with its leading space counts as off, and a later "1" does not turn
    // the switch on.
    EXPECT_EXIT(
        {
            setenv("KORVEL_DEV", " 1", 1);
            const bool first = hl::korvel_sdk::impl::devMode();
            setenv("KORVEL_DEV", "1", 1);
            std::exit(!first && !hl::korvel_sdk::impl::devMode() ? 3 : 4);
        },
        testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace korvel_import_test
