/*
 * Checks the rules by which USD prims, paths, attributes and shader connections are turned into
 * names and nodes of the target scene. The first tests call free helper functions on literal
 * strings or small in-memory stages. The later ones use a fixture with a loaded scene to check
 * when a node is reused and which texture output a channel name selects.
 */
#include <string>

#include "../../os_test_support.h"
#include "korvel_sdk/importers/usd/usd_context.h"
#include "korvel_sdk/importers/usd/usd_helpers.h"
#include "korvel_sdk/importers/usd/usd_readers.h"
#include "korvel_sdk/korvel_sdk.h"
#include "usd_import_test_util.h"

namespace korvel_usd_import_test {
namespace {

using namespace hl::korvel_sdk::importers;

std::string str(const hl::String& s) { return s.buf(); }

TEST(UsdHelpers, NamesOfPrims) {
    // The lengths sit on both sides of the limit: 30 characters stay as they are, 31 are
    // shortened.
    const std::string n30(30, 'a'), n31 = "b" + std::string(29, 'c') + "d";
    auto stage = stageOf("#usda 1.0\n"
                         "def Xform \"" + n30 + "\" {}\n"
                         "def Xform \"" + n31 + "\" {}\n"
                         "def Xform \"Geo\" {}\n");
    ASSERT_TRUE(stage);
    const hl::String d30 = primDisplayName(primAt(*stage, ("/" + n30).c_str()));
    const hl::String d31 = primDisplayName(primAt(*stage, ("/" + n31).c_str()));
    EXPECT_EQ(str(d30), n30);
    // The first 15 and last 15 characters are kept around three dots, 15 + 3 + 15 = 33, so a name
    // of 31 characters comes out longer than it went in.
    EXPECT_EQ(d31.len(), 33u);
    EXPECT_EQ(str(d31), "b" + std::string(14, 'c') + "..." + std::string(14, 'c') + "d");
    EXPECT_EQ(str(primNodeName(primAt(*stage, "/Geo"))), "Geo");
    // An invalid prim gives an empty name from both functions.
    EXPECT_EQ(str(primDisplayName(usd::Prim())), "");
    EXPECT_EQ(str(primNodeName(usd::Prim())), "");
}

TEST(UsdHelpers, NodePathsReplaceComponentsThatAreNotIdentifiers) {
    // A component that starts with a digit is no identifier, so it is replaced by an underscore
    // and the decimal hash of its text. Valid components next to it stay readable.
    const std::string hashed = "_" + std::to_string(hl::String("1ab").hash());
    // The property part of a path is dropped, and a relative path is joined to the prefix with a
    // single slash. An empty path gives an empty result even with a prefix, while the root path
    // keeps its slash after the prefix.
    struct Case {
        const char* prefix;
        const char* path;
        std::string expected;
    } const cases[] = {
        {"", "/World/Geo", "/World/Geo"},
        {"car_usd", "/World/Geo", "car_usd/World/Geo"},
        {"car_usd", "/World/Geo.points", "car_usd/World/Geo"},
        {"car_usd", "/World/1ab", "car_usd/World/" + hashed},
        {"", "/1ab", "/" + hashed},
        {"car_usd", "Geo", "car_usd/Geo"},
        {"car_usd", "", ""},
        {"car_usd", "/", "car_usd/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(usdPathToNodePath(hl::String(c.prefix), usd::SdfPath(c.path))), c.expected)
            << c.prefix << " " << c.path;
}

TEST(UsdHelpers, NodeNameOfANonIdentifierIsAStableHash) {
    // The hash is part of the name of every node made for such a prim, so it must not depend
    // on the run: it is compared with a hash computed from the text alone.
    auto stage = stageOf("#usda 1.0\ndef Xform \"World\" { def Xform \"Geo\" {} }\n");
    ASSERT_TRUE(stage);
    const hl::String name = primNodeName(primAt(*stage, "/World"));
    EXPECT_EQ(str(name), "World");
    const std::string odd = "_" + std::to_string(hl::String::hash("2x")), got = str(
        usdPathToNodePath(hl::String(), usd::SdfPath("/2x")));
    EXPECT_EQ(got, "/" + odd);
    // One underscore plus 1 to 20 digits, as the largest unsigned 64-bit number has 20 decimal
    // digits.
    EXPECT_GE(odd.size(), 2u);
    EXPECT_LE(odd.size(), 21u);
}

// A GL marker in the file name decides for OpenGL even when dx follows, as in
// wood_normalgl_dx.png. A name with no marker counts as DirectX, and case is ignored.
TEST(UsdHelpers, IsDirectXNormalMap) {
    struct Case {
        const char* name;
        bool directX;
    } const cases[] = {
        {"Wood_Normal_GL.png", false}, {"wood_normal_dx.png", true},
        {"wood_normal.png", true},     {"wood_normalgl_dx.png", false},
        {"Wood_DirectX.png", true},    {"wood_opengl.png", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isDirectXNormalMap(hl::String(c.name)), c.directX) << c.name;
}

TEST(UsdHelpers, AttributesByNameAndConnectedSources) {
    // S has one input with a plain value, one connected to T, and one attribute without the
    // inputs: namespace, so each kind of lookup has a target.
    auto stage = stageOf(R"(#usda 1.0
def Material "M" {
    def Shader "S" {
        float inputs:roughness = 0.5
        color3f inputs:diffuseColor.connect = </M/T.outputs:rgb>
        float Sheen = 1
    }
    def Shader "T" {
        color3f outputs:rgb
    }
}
)");
    ASSERT_TRUE(stage);
    const usd::Prim s = primAt(*stage, "/M/S");
    // The last argument allows a match in the inputs: namespace. Without it the bare name finds
    // nothing, because the attribute is authored as inputs:roughness.
    EXPECT_EQ(getPrimAttribute(s, hl::String("roughness"), false).isValid(), false);
    EXPECT_EQ(getPrimAttribute(s, hl::String("roughness"), true).name(), "inputs:roughness");
    EXPECT_EQ(findAttributeByName(s, hl::String("ROUGHNESS")).name(), "inputs:roughness");
    EXPECT_EQ(findAttributeByName(s, hl::String("sheen")).name(), "Sheen");
    // Only whole names match: ness is merely the end of roughness.
    EXPECT_FALSE(findAttributeByName(s, hl::String("ness")).isValid());

    // Only a leading inputs: is skipped. Any other extra text, before or after the name, prevents
    // a match.
    struct Case {
        const char* text;
        const char* name;
        bool matches;
    } const names[] = {{"inputs:Roughness", "roughness", true},
                       {"roughness", "ROUGHNESS", true},
                       {"inputs:myroughness", "roughness", false},
                       {"roughness:x", "roughness", false}};
    for (const Case& c : names)
        EXPECT_EQ(nameMatches(hl::String(c.text), hl::String(c.name)), c.matches) << c.text;

    // Both out parameters start with values that are wrong for an unconnected input, so the checks
    // below prove that the call resets them.
    hl::String sourceName("stale");
    usd::ShadeAttributeKind kind = usd::ShadeAttributeKind::Output;
    const usd::Connectable shader(s);
    // The input exists and has a value but no connection, which has to give an invalid result.
    usd::Connectable none = connectedSource(shader, hl::String("roughness"), sourceName, kind);
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(str(sourceName), "");
    EXPECT_EQ(kind, usd::ShadeAttributeKind::Invalid);
    EXPECT_FALSE(connectedSource(shader, hl::String("missing"), sourceName, kind).isValid());

    usd::Connectable tex = connectedSource(shader, hl::String("diffuseColor"), sourceName, kind);
    ASSERT_TRUE(tex.isValid());
    EXPECT_EQ(tex.prim().path().text(), "/M/T");
    // The connection target outputs:rgb is split into the base name and the kind, so callers do
    // not have to strip the namespace.
    EXPECT_EQ(str(sourceName), "rgb");
    EXPECT_EQ(kind, usd::ShadeAttributeKind::Output);
}

// googletest builds a new fixture for each test, so nodes created in one test do not exist in the
// next. A fatal failure in SetUp skips the test body.
struct UsdContextTest : ::testing::Test {
    Scene scene;
    Node root;
    void SetUp() override { ASSERT_TRUE(scene.loadDefs("")); }
};

TEST_F(UsdContextTest, FindOrCreateNodeMatchesTheTypeExactly) {
    UsdImportContext context(hl::String("/x/car.usda"), scene, &root, nullptr, false);
    // Starts as true so that the false expected after the first call can only have been written by
    // that call.
    bool existed = true;
    Node a = context.findOrCreateNode(hl::String("xform"), hl::String("a_xf"),
                                      hl::String("a_xf"), &existed);
    ASSERT_TRUE(a);
    EXPECT_FALSE(existed);
    // The display name differs from the first call, yet the same node comes back: type and id
    // decide, not the display name.
    Node again = context.findOrCreateNode(hl::String("xform"), hl::String("a_xf"),
                                          hl::String("A"), &existed);
    EXPECT_TRUE(existed);
    EXPECT_EQ(again, a);
    // The id is already taken by an xform, so a lookup by id alone would return a node of the
    // wrong type. A new node is expected instead.
    Node other = context.findOrCreateNode(hl::String("material"), hl::String("a_xf"),
                                          hl::String("A"), &existed);
    ASSERT_TRUE(other);
    EXPECT_FALSE(existed);
    EXPECT_NE(other, a);
    EXPECT_EQ(str(other.type()), "material");
    EXPECT_EQ(str(other.displayName()), "A");
}

TEST_F(UsdContextTest, ChannelOutputsAndFirstValidNode) {
    Node tex = scene.createNode(hl::String("fileTexture"), hl::String("t"));
    ASSERT_TRUE(tex);
    // Single colour channels map to their own output in either case, and invert selects the
    // variant ending in Inv, so G inverted gives outGInv. The sources rgb and a fall back to the
    // output name passed in, here outColor, which becomes outColorInv when inverted.
    struct Case {
        const char* source;
        bool invert;
        const char* output;
    } const cases[] = {{"r", false, "outR"},   {"G", true, "outGInv"},
                       {"b", false, "outB"},   {"rgb", false, "outColor"},
                       {"a", true, "outColorInv"}};
    for (const Case& c : cases) {
        Output out = channelOutput(tex, hl::String(c.source), hl::String("outColor"), c.invert);
        Output expected = tex.output(hl::String(c.output));
        // Makes sure the expected output exists, since otherwise two invalid outputs might compare
        // equal and hide a wrong name.
        ASSERT_TRUE(expected) << c.output;
        EXPECT_EQ(out, expected) << c.source;
    }
    // The valid node has to be found in either position.
    EXPECT_EQ(firstValidNode(Node(), tex), tex);
    EXPECT_EQ(firstValidNode(tex, Node()), tex);
}

}  // namespace
}  // namespace korvel_usd_import_test
