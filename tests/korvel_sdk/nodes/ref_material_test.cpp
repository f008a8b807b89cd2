// refMaterial through the SDK: a material of the scene, or the first material of a small ksa
// written here, copied into the node's scene.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "node_test_util.h"

namespace korvel_test {
namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own for small scene files and a scene with a known default
// material, so that falling back to the default can be told from copying a material.
class RefMaterial : public NodeLibTest {
protected:
    RefMaterial() : dir(testing::TempDir() + "/ref_material_" + uniqueName()) {
        // Cleared before it is created, so files left by an earlier run cannot be picked up.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The scene's default material, which a reference without a material gives.
        ks::Node fallback = make("lambert", "fallback");
        EXPECT_TRUE(scene.settings(true)["defaultMaterial"].setNode(fallback));
    }
    static std::string uniqueName() {
        // The name of the running test, which keeps the directories of different tests apart.
        // Being static, it can be called while dir is still being initialised.
        return testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void write(const std::string& file, const std::string& body) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and a prep that follows reads it whole. An existing file is replaced.
        std::ofstream(dir + "/" + file) << "# korvel scene\n# version: 20260424\n\n" << body;
    }
    // The file name goes in without its extension, which is an input of its own.
    ks::Node ref(const char* name, const char* file, const char* ext = ".ksa") {
        ks::Node n = make("refMaterial", name);
        EXPECT_TRUE(n["dir"].setString(dir.c_str()));
        EXPECT_TRUE(n["file"].setString(file));
        EXPECT_TRUE(n["ext"].setString(ext));
        return n;
    }
    hl::String prep(ks::Node& n) {
        EXPECT_TRUE(n.nodePrep());
        return n.output("outNode").asString();
    }
    hl::String defaultName() { return scene.defaultMaterial().name(); }
    uint64_t count(const char* type) { return scene.nodes(hl::String(type), false).size(); }
    std::string dir;
};

// Both dielectrics stand before the blend on purpose: code that took the first material would
// return one of them.
const char* kBlendFile =
    "dielectric first:\n  .ior = 1.4;\n\ndielectric second:\n  .ior = 1.6;\n\n"
    "blendMaterial mix:\n  .materials[0].material = first;\n"
    "  .materials[1].material = second;\n";

TEST_F(RefMaterial, NodeFileOrDefault) {
    // A node given takes precedence over the path.
    write("blend.ksa", kBlendFile);
    ks::Node glass = make("glass", "clear");
    ks::Node byNode = ref("byNode", "blend");
    ASSERT_TRUE(byNode["node"].setNode(glass));
    EXPECT_STREQ(prep(byNode).buf(), "clear");
    EXPECT_FALSE(scene.findNode("clear_base").isNull()) << "the glass was not prepared";
    // The file holds a blend, so a count of 0 shows that it was not copied once a node was given.
    EXPECT_EQ(count("blendMaterial"), 0u);

    // A blend is preferred to the dielectrics before it.
    ks::Node blend = ref("blend", "blend");
    const ks::Node copy = scene.findNode(prep(blend));
    ASSERT_FALSE(copy.isNull());
    EXPECT_STREQ(copy.type().buf(), "blendMaterial");

    // Without a blend, the first material in the file's order.
    write("plain.ksa", "dielectric first:\n  .ior = 1.4;\n\nconductor second;\n");
    ks::Node plain = ref("plain", "plain");
    const ks::Node first = scene.findNode(prep(plain));
    ASSERT_FALSE(first.isNull());
    EXPECT_STREQ(first.type().buf(), "dielectric");
    EXPECT_DOUBLE_EQ(first["ior"].asReal(false), 1.4);

    // Nothing to copy: the scene's default material.
    ASSERT_STREQ(defaultName().buf(), "fallback");
    write("lights.ksa", "sphere ball:\n  .radius = 1f;\n\npointLight lamp;\n");
    // Three ways to end up without a material: no file name, a file with just a shape and a light,
    // and a file that does not exist. Prep still succeeds in all of them.
    ks::Node empty = ref("empty", "");
    ks::Node lights = ref("lights", "lights");
    ks::Node missing = ref("missing", "nowhere");
    for (ks::Node* n : {&empty, &lights, &missing}) EXPECT_EQ(prep(*n), defaultName());
}

TEST_F(RefMaterial, PathOutputs) {
    write("plain.ksa", "dielectric only;\n");
    // The extension is given without its dot. The file is found all the same, while outPath joins
    // the inputs as they were typed and so ends in "plainksa".
    ks::Node n = ref("n", "plain", "ksa");
    const ks::Node copy = scene.findNode(prep(n));
    EXPECT_STREQ(copy.type().buf(), "dielectric") << "the .ksa file was not read";
    hl::String path;
    ASSERT_TRUE(eval(refMaterialEval, n, "outPath", &path));
    EXPECT_EQ(path, hl::Path::join(hl::String(dir.c_str()), "plainksa"));

    ks::Node text = make("string", "where");
    ASSERT_TRUE(text["value"].setString("/elsewhere"));
    // The input keeps the directory stored by ref(), but the connection wins: outDir gives the
    // text node's value.
    ASSERT_TRUE(n["dir"].connect(text.output("outValue")));
    prep(n);
    ks::EvalCtx ctx;
    hl::String got;
    ASSERT_TRUE(eval(refMaterialEval, n, "outDir", &got, &ctx));
    EXPECT_STREQ(got.buf(), "/elsewhere");
    ASSERT_TRUE(eval(refMaterialEval, n, "outFile", &got, &ctx));
    EXPECT_STREQ(got.buf(), "plain");
    ASSERT_TRUE(eval(refMaterialEval, n, "outExt", &got, &ctx));
    EXPECT_STREQ(got.buf(), "ksa");
}

TEST_F(RefMaterial, AnUnchangedFileIsCopiedOnce) {
    write("blend.ksa", kBlendFile);
    ks::Node n = ref("n", "blend");
    const hl::String first = prep(n);
    const uint64_t after = scene.nodeCount();
    EXPECT_EQ(prep(n), first);
    // The second prep adds no node of any type, so the copy made first is used again.
    EXPECT_EQ(scene.nodeCount(), after);
    EXPECT_EQ(count("blendMaterial"), 1u);

    // A newer file is copied again; the earlier copy stays.
    const fs::path file = dir + "/blend.ksa";
    // The content stays the same, so the time stamp alone triggers the new copy. Moving it by five
    // seconds avoids relying on the file system's clock being fine enough to notice a quick
    // rewrite.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    EXPECT_NE(prep(n), first);
    EXPECT_EQ(count("blendMaterial"), 2u);
    EXPECT_FALSE(scene.findNode(first).isNull());
}

TEST_F(RefMaterial, FilesReferencingEachOtherStop) {
    // The two files name each other, so following the references without a check would not end.
    write("a.ksa", "refMaterial toB:\n  .dir = \"" + dir + "\";\n  .file = \"b\";\n");
    write("b.ksa", "refMaterial toA:\n  .dir = \"" + dir + "\";\n  .file = \"a\";\n");
    ks::Node n = ref("n", "a");
    LogCapture log;
    hl::String top = prep(n);
    const std::string text = log.text();
    // The message lists the chain up to the file that closes it, and it must appear once, not once
    // per level.
    EXPECT_EQ(countOf(text, "Found reference cycle: a.ksa -> b.ksa -> a.ksa"), 1) << text;
    // Followed down, the chain ends at the default material.
    for (int depth = 0; depth < 4; ++depth) {
        ks::Node next = scene.findNode(top);
        ASSERT_FALSE(next.isNull());
        if (!next.isTypeOf("refMaterial")) break;
        top = next.output("outNode").asString();
    }
    EXPECT_EQ(top, defaultName());
}

TEST_F(RefMaterial, TemplateLoadsItsDefinitionsOnce) {
    write("plain.ksa", "dielectric only;\n");
    // Each thread preps a node in its own scene, so what the threads share is the template scene
    // behind the copies.
    std::vector<ks::Scene> scenes(8);
    std::vector<ks::Node> nodes;
    for (ks::Scene& s : scenes) {
        ASSERT_TRUE(s.loadDefs(""));
        ks::Node n = s.createNode("refMaterial", "r");
        ASSERT_TRUE(n["dir"].setString(dir.c_str()));
        ASSERT_TRUE(n["file"].setString("plain"));
        nodes.push_back(n);
    }
    std::vector<std::thread> threads;
    // Int and not bool, because std::vector<bool> packs its elements into shared words and threads
    // writing neighbouring ones would race.
    std::vector<int> ok(8, 0);
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { ok[i] = nodes[i].nodePrep(); });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(ok[i]);
        const ks::Node copy = scenes[i].findNode(nodes[i].output("outNode").asString());
        EXPECT_STREQ(copy.type().buf(), "dielectric") << i;
    }
    // Counted over the whole process, so it also covers loads caused by tests that ran earlier.
    EXPECT_EQ(kn::templateSceneLoads(), 1u);
}

// The bundled scene of quick kinds and a reference: preparing it again adds no node.
TEST_F(RefMaterial, TheBundledSceneKeepsItsNodeCountOverPreps) {
    scene.read(KORVEL_TEST_DATA_DIR "/scene/quick_spheres.ksa", false, nullptr);
    const ks::Node reference = scene.findNode("refMat");
    ASSERT_FALSE(reference.isNull());
    auto prepAll = [&] {
        // The range is evaluated once, before the first prep of the loop adds its hidden nodes.
        for (ks::Node n : scene.nodes(hl::StringVector{"quickMaterial", "refMaterial"}, false))
            EXPECT_TRUE(n.nodePrep()) << n.name().buf();
    };
    prepAll();
    const ks::Node copy = scene.findNode(reference.output("outNode").asString());
    ASSERT_FALSE(copy.isNull());
    EXPECT_STREQ(copy.type().buf(), "blendMaterial");
    // Taken after the first round, because that one does add the hidden networks and the copied
    // material; from then on the number must stand still.
    const uint64_t once = scene.nodeCount();
    prepAll();
    EXPECT_EQ(scene.nodeCount(), once);
}

}  // namespace
}  // namespace korvel_test
