/*
 * Exercises the path that scene text embedded in USD attributes takes: it is read from a prim, has
 * placeholders swapped for node ids, is parsed, and the nodes it declares are sorted into slots or
 * cloned. Most tests build an in-memory stage and a target scene through one helper, then check
 * the resulting nodes, their values and the log. The cases also fix which candidate wins when
 * several match, and what remains after a text fails to parse.
 */
#include "korvel_sdk/importers/usd/usd_fragments.h"

#include <string>
#include <vector>

#include "../../os_test_support.h"
#include "korvel_sdk/importers/usd/usd_context.h"
#include "korvel_sdk/korvel_sdk.h"
#include "usd_import_test_util.h"

namespace korvel_usd_import_test {
namespace {

using namespace hl::korvel_sdk::importers;

std::string str(const hl::String& s) { return s.buf(); }

// Uses EXPECT because googletest's ASSERT macros return without a value and so cannot be used in a
// function that returns a Scene.
Scene sceneWithDefs() {
    Scene scene;
    EXPECT_TRUE(scene.loadDefs(""));
    return scene;
}

// A context around an in-memory stage, the way the driver sets it up before the prims are read.
struct Import {
    // The context is constructed from scene, so scene has to stay declared before it: members are
    // initialised in declaration order, whatever the initialiser list says.
    explicit Import(const std::string& usda, bool merge = false)
        : scene(sceneWithDefs()), context("/mem/test.usda", scene, nullptr, nullptr, merge) {
        context.stage = stageOf(usda);
        context.rootId = "test_usda";
        // Each of these is a separate scene with its own definitions, so nodes parsed into one do
        // not show up in the node count of another.
        context.defsScene = sceneWithDefs();
        context.scratchScene = sceneWithDefs();
    }
    usd::Prim prim(const char* path) const { return primAt(*context.stage, path); }

    Scene scene;
    UsdImportContext context;
};

TEST(UsdFragments, KsaTextOfAPrim) {
    // The four backslashes of the first case are two in the USDA text and one once that string is
    // read, so the attribute holds a backslash and an n, which readKsaText has to turn into a line
    // break. The second case shows that the name is matched anywhere in the attribute name and
    // without regard to case.
    struct Case {
        const char* attributes;
        std::string expected;
    } const cases[] = {
        {"string korvel_ksa = \"a\\\\nb\"", "a\nb"},
        {"string my_Korvel_KSA_text = \"x\"", "x"},
        {"token korvel_ksa = \"x\"", ""},
        {"string korvel_ksa", ""},
        {"string korvel_ksa = \"\"", ""},
        {"string other = \"x\"", ""},
        // The first matching attribute in name order decides, even when it holds no string.
        {"int a_korvel_ksa = 1\n string b_korvel_ksa = \"x\"", ""},
        {"string a_korvel_ksa = \"first\"\n string b_korvel_ksa = \"second\"", "first"},
    };
    for (const Case& c : cases) {
        Import in("#usda 1.0\ndef Xform \"P\" {\n " + std::string(c.attributes) + "\n}\n");
        EXPECT_EQ(str(readKsaText(in.prim("/P"))), c.expected) << c.attributes;
    }
    Import inactive("#usda 1.0\ndef Xform \"P\" (active = false) { string korvel_ksa = \"x\" }\n");
    EXPECT_EQ(str(readKsaText(inactive.prim("/P"))), "");
}

// The text is edited in place and the result tells whether anything was replaced. Matching is case
// sensitive, and an invalid node leaves the text alone.
TEST(UsdFragments, ReplacePlaceholder) {
    Scene scene = sceneWithDefs();
    Node sun = scene.createNode("xform", "mySun");
    // This id equals the placeholder, so a replacement would change nothing, and the call has to
    // report false.
    Node named = scene.createNode("xform", "nnsun");
    struct Case {
        const char* text;
        Node node;
        bool replaced;
        const char* expected;
    } const cases[] = {
        {"nnsun.a = 1; nnsun.b = 2;", sun, true, "mySun.a = 1; mySun.b = 2;"},
        {"NNSUN.a = 1;", sun, false, "NNSUN.a = 1;"},
        {"nnsun.a = 1;", Node(), false, "nnsun.a = 1;"},
        {"nnsun.a = 1;", named, false, "nnsun.a = 1;"},
        {"other.a = 1;", sun, false, "other.a = 1;"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, since the call modifies its argument.
        hl::String text(c.text);
        EXPECT_EQ(replacePlaceholder(text, "nnsun", c.node), c.replaced) << c.text;
        EXPECT_EQ(str(text), c.expected);
    }
}

TEST(UsdFragments, ProcessTextsNameTheStandardNodes) {
    Import in("#usda 1.0\n");
    Scene& scene = in.scene;
    ASSERT_TRUE(
        scene.parse("camera theCam:\n  .resolution = vec2(64 64);\n"
                    "xform rig:\n  .children[*] = theCam;\n"));
    // With rig under the world and theCam set in the settings, the scene has both a current camera
    // and a transform above it for the placeholders to resolve to.
    scene.world(true)["children"].appendElement().setNode(scene.findNode("rig"));
    scene.settings(true)["camera"].setNode(scene.findNode("theCam"));
    ASSERT_EQ(str(scene.camera().id()), "theCam");

    hl::StringVector texts;
    // This placeholder begins with the shorter nncamera, so the longer one has to be replaced
    // first. In the other order the text would become theCamXform.visibility, which names no node
    // here.
    texts.push_back("nncameraXform.visibility = \"hidden\";\n");
    texts.push_back("");
    // Placed before the resolution text on purpose: the 32 by 16 result below is reached only if
    // processing goes on after this failure.
    texts.push_back("this does not parse {{{");
    texts.push_back("nncamera.resolution = vec2(32 16);\n");
    LogCapture log;
    // The flag selects which data name appears in the failure message: true for preprocess, false
    // for postprocess.
    applyProcessData(in.context, scene, true, texts);
    // "nncameraXform" is the camera's transform, not the camera's id followed by "Xform".
    EXPECT_EQ(str(scene.findNode("rig").input("visibility").asString()), "hidden");
    // A text that fails does not stop the next one.
    EXPECT_TRUE(log.contains("USD: Failed to parse korvel_preprocess_data."));
    const Vec2 resolution = scene.findNode("theCam").input("resolution").asVec2();
    EXPECT_EQ(resolution.x, 32.0);
    EXPECT_EQ(resolution.y, 16.0);

    LogCapture post;
    hl::StringVector bad;
    bad.push_back("nope {{{");
    applyProcessData(in.context, scene, false, bad);
    EXPECT_TRUE(post.contains("USD: Failed to parse korvel_postprocess_data."));
}

TEST(UsdFragments, AnalysisCountsPrimsAndCollectsCarriers) {
    // Inst1 is instanceable, so USD composes the contents of /Proto into a shared prototype that a
    // walk from the pseudo root does not enter. The uppercase carrier checks that names match
    // without regard to case, and the Scope named korvel_preprocess_data adds to the prim count
    // but contributes no text.
    Import in(
        "#usda 1.0\n"
        "def Xform \"Proto\" { def Xform \"korvel_preprocess_data\" {"
        "  string korvel_ksa = \"from the prototype\" } }\n"
        "def Xform \"World\" {\n"
        "  def Xform \"korvel_preprocess_data\" { string korvel_ksa = \"from the world\" }\n"
        "  def Xform \"KORVEL_POSTPROCESS_DATA\" { }\n"
        "  def Scope \"korvel_preprocess_data_scope\" { }\n"
        "  def Material \"Mat\" { def Shader \"S\" {} }\n"
        "  def Xform \"Inst1\" (instanceable = true references = </Proto>) {}\n"
        "  def Xform \"Inactive\" (active = false) {}\n"
        "}\n"
        "def Scope \"korvel_preprocess_data\" { string korvel_ksa = \"never\" }\n");
    UsdImportContext& c = in.context;
    // Prototypes are analysed before the pseudo root, and the order of the collected texts below
    // depends on that.
    for (const usd::Prim& prototype : c.stage->prototypes()) c.analyzePrim(prototype);
    c.analyzePrim(c.stage->pseudoRoot());

    // The prototype's copy first, then /Proto's own and /World's.
    ASSERT_EQ(c.preProcessTexts.size(), 3u);
    EXPECT_EQ(str(c.preProcessTexts[0]), "from the prototype");
    EXPECT_EQ(str(c.preProcessTexts[1]), "from the prototype");
    EXPECT_EQ(str(c.preProcessTexts[2]), "from the world");
    // A carrier without the attribute still adds an entry, an empty one.
    ASSERT_EQ(c.postProcessTexts.size(), 1u);
    EXPECT_EQ(str(c.postProcessTexts[0]), "");
    // Prototype and its carrier (2); pseudo root, /Proto, its carrier, /World, its two
    // carriers, the scope and the Scope carrier (8). Not: the material, its shader, the
    // instance, the inactive prim.
    EXPECT_EQ(c.primCount, 10.0);
}

TEST(UsdFragments, AssignSortsNodesIntoTheirSlots) {
    Scene scene = sceneWithDefs();
    Node flagsA = scene.createNode("renderFlags", "flagsA");
    Node flagsB = scene.createNode("renderFlags", "flagsB");
    Node light = scene.createNode("areaLight", "light");
    Node subdivision = scene.createNode("subdivision", "subd");
    Node material = scene.createNode("lambert", "mat");
    Node xform = scene.createNode("xform", "xf");
    ASSERT_TRUE(flagsA && light && subdivision && material && xform);

    PrimKsaNodes nodes;
    nodes.grass = xform;  // stale from an earlier use
    // The second renderFlags node comes after nodes of other types, so the slot check shows that
    // the last node of a type wins, while the full list keeps all six.
    nodes.assign(NodeVector{flagsA, light, subdivision, material, flagsB, xform});
    EXPECT_EQ(nodes.nodes.size(), 6u);
    ASSERT_EQ(nodes.materials.size(), 1u);
    EXPECT_EQ(nodes.materials[0], material);
    EXPECT_EQ(nodes.renderFlags, flagsB);
    EXPECT_EQ(nodes.areaLight, light);
    EXPECT_EQ(nodes.subdivision, subdivision);
    EXPECT_EQ(nodes.xform, xform);
    // assign has to clear the slots it does not fill, or the value set above would survive.
    EXPECT_FALSE(nodes.grass);
    EXPECT_FALSE(nodes.spotLight);
}

// Two renderFlags nodes and a subdivision declared, one existing node only assigned to (that
// assignment is last: the probe parse stops there).
const char* const kTwoFlags =
    "#usda 1.0\n"
    "def Xform \"P\" { string korvel_ksa = \""
    "renderFlags first:\\\\n  .castShadows = false;\\\\n"
    "renderFlags second:\\\\n  .visibleToCamera = false;\\\\n"
    "subdivision subd;\\\\n"
    "existing.captureShadows = true;\\\\n\" }\n";

TEST(UsdFragments, PrimTextNodesAreThoseTheTextDefines) {
    Import in(kTwoFlags);
    // A node the text only assigns to is not one it defines.
    Node existing = in.scene.createNode("renderFlags", "existing");
    hl::StringVector types;
    types.push_back("renderFlags");
    types.push_back("subdivision");
    const PrimKsaNodes nodes = in.context.readKsaNodes(in.prim("/P"), types);
    ASSERT_EQ(nodes.nodes.size(), 3u);
    // Both renderFlags nodes are in the list, but the slot holds the later one. nodeFromKsa,
    // further down, returns the first node of the requested type instead.
    EXPECT_EQ(str(nodes.renderFlags.id()), "second");
    EXPECT_EQ(str(nodes.subdivision.id()), "subd");
    for (const Node& node : nodes.nodes) EXPECT_NE(node, existing);
    // The assignment still reaches the scene, although the node is left out of the result.
    EXPECT_TRUE(existing.input("captureShadows").asBool());

    EXPECT_EQ(str(in.context.nodeFromKsa(in.prim("/P"), "renderFlags").id()), "first");
    EXPECT_FALSE(in.context.nodeFromKsa(in.prim("/P"), "camera"));
}

// No node called existing is created here, so the last statement of the text has no target. The
// declarations ahead of it must still be usable.
TEST(UsdFragments, MergeParsesIntoThrowAwayScenesAndClonesOnlyTakenNodes) {
    Import in(kTwoFlags, true);
    // Counts are compared with a starting value, so the test does not depend on how many nodes a
    // scene holds after its definitions are loaded.
    const uint64_t before = in.scene.nodeCount();
    const uint64_t scratchBefore = in.context.scratchScene.nodeCount();
    Node taken = in.context.nodeFromKsa(in.prim("/P"), "renderFlags");
    ASSERT_TRUE(taken);
    // The clone has to carry the value set in the text, not just the node type.
    EXPECT_FALSE(taken.input("castShadows").asBool());
    EXPECT_EQ(in.scene.findNode(taken.id()), taken);
    // The text declares three nodes, but only the one asked for is added to the target scene.
    EXPECT_EQ(in.scene.nodeCount(), before + 1);
    EXPECT_FALSE(in.scene.findNode("subd"));
    // Whatever was parsed into the scratch scene has to be gone again, so that one prim's nodes
    // cannot leak into the next read.
    EXPECT_EQ(in.context.scratchScene.nodeCount(), scratchBefore);
}

}  // namespace
}  // namespace korvel_usd_import_test
