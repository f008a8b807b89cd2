/*
 * Checks the small helpers through which importer code reads USD attributes, colours, prim trees
 * and node inputs. The attribute tests open the same short stage, take its light prim and ask for
 * values by name, including names that do not exist. The common rule is that a value which is
 * missing or of the wrong type gives the caller's fallback instead of a conversion. The rest
 * covers the exact limits of the comparison helpers and the order in which prims are visited.
 */
#include <string>
#include <vector>

#include "korvel_sdk/importers/usd/usd_readers.h"
#include "korvel_sdk/korvel_sdk.h"
#include "usd_import_test_util.h"

namespace korvel_usd_import_test {
namespace {

using namespace hl::korvel_sdk::importers;
using Rgba = hl::math::RgbaT<double>;

// The prim is a SphereLight so that inputs:intensity exists through the schema without being
// written here. The time samples are listed with 20 before 10, so the order in the text differs
// from the order in time.
const char* kValues = R"(#usda 1.0
def SphereLight "Light" {
    color4f c4 = (1, 0.5, 0.25, 0.5)
    color3f c3 = (1, 0.5, 0.25)
    float sampled.timeSamples = { 20: 2, 10: 1 }
    int[] empty = []
    int[] ints = [1, 2]
    double d = 2.5
    token t = "preview"
    string s = "text"
}
)";

TEST(UsdReaders, TypedReadsFallBackOnMissingUnsetOrOtherTypes) {
    auto stage = stageOf(kValues);
    ASSERT_TRUE(stage);
    const usd::Prim light = primAt(*stage, "/Light");
    auto at = [&](const char* name) { return light.attribute(name); };

    EXPECT_EQ(attrOr(at("sampled"), -1.0f), 1.0f);  // the earliest sample, not the later one
    EXPECT_EQ(attrOr(at("d"), 0.0), 2.5);
    EXPECT_EQ(attrOr(at("d"), 7.0f), 7.0f);  // a double is not read as a float
    EXPECT_EQ(attrOr(at("t"), usd::Token("x")).text, "preview");
    EXPECT_EQ(attrOr(at("s"), usd::Token("x")).text, "x");  // a string is not a token
    // The schema's fallback of a built-in attribute wins over the reader's; a missing one does not.
    EXPECT_EQ(attrOr(at("inputs:intensity"), 5.0f), 1.0f);
    EXPECT_EQ(attrOr(at("inputs:nothing"), 5.0f), 5.0f);

    // The fallback is not empty, so an authored empty array can be told from a missing one: the
    // first must come back empty, the second as 9.
    const usd::Array<int32_t> fallback{9};
    EXPECT_TRUE(attrOr(at("empty"), fallback).empty());
    EXPECT_EQ(attrOr(at("ints"), fallback), (usd::Array<int32_t>{1, 2}));
    EXPECT_EQ(attrOr(at("missing"), fallback), fallback);
    EXPECT_EQ(attrOr(at("c3"), fallback), fallback);
    EXPECT_EQ(attrOr(usd::Attribute(), fallback), fallback);

    usd::Array<usd::Vec3f> points{usd::Vec3f{{7, 7, 7}}};
    // Unlike attrOr, tryGetAttr reports failure in its return value, so a caller can tell a
    // missing attribute from one that happens to equal its default.
    EXPECT_FALSE(tryGetAttr(at("ints"), points));
    EXPECT_FALSE(tryGetAttr(usd::Attribute(), points));
    usd::Vec3f c3;
    EXPECT_TRUE(tryGetAttr(at("c3"), c3));
    EXPECT_EQ(c3[1], 0.5f);
    usd::Token token;
    EXPECT_TRUE(tryGetAttr(at("t"), token));
    EXPECT_EQ(token.text, "preview");
}

// A three-channel colour gets alpha 1, not the 0.4 of the fallback: the fallback is used whole or
// not at all. Its four channels differ, so a swapped channel would show.
TEST(UsdReaders, Colors) {
    auto stage = stageOf(kValues);
    ASSERT_TRUE(stage);
    const usd::Prim light = primAt(*stage, "/Light");
    const Rgba fallback{0.1, 0.2, 0.3, 0.4};
    struct Case {
        const char* name;
        Rgba expected;
    } const cases[] = {
        {"c4", {1, 0.5, 0.25, 0.5}},
        {"c3", {1, 0.5, 0.25, 1}},
        {"missing", fallback},
        {"d", fallback},
    };
    for (const Case& c : cases) {
        const Rgba got = colorAttrOr(light.attribute(c.name), fallback);
        // Exact comparison works because 1, 0.5 and 0.25 are the same number in float and double.
        EXPECT_EQ(got.r, c.expected.r) << c.name;
        EXPECT_EQ(got.g, c.expected.g) << c.name;
        EXPECT_EQ(got.b, c.expected.b) << c.name;
        EXPECT_EQ(got.a, c.expected.a) << c.name;
    }
}

// Both limits are exclusive: a value exactly at the tolerance no longer counts as near.
TEST(UsdReaders, TolerancesAtTheirBounds) {
    EXPECT_FALSE(isNearlyZero(0.00001f));
    EXPECT_TRUE(isNearlyZero(0.000009f));
    EXPECT_TRUE(isNearlyZero(-0.000009f));
    EXPECT_FALSE(isNearlyZero(-0.00001f));
    using V2 = hl::math::VecT<2, double>;
    EXPECT_TRUE(isNearlyEqual(V2{1, 1}, V2{1, 1}));
    EXPECT_FALSE(isNearlyEqual(V2{1, 1}, V2{1, 1.1}));
    EXPECT_FALSE(isNearlyEqual(V2{0, 0}, V2{1e-12, 0}));
    // The difference is judged per component, not by its length: each part is 0.9e-12 and passes,
    // while the length of about 1.27e-12 would exceed the limit of 1e-12.
    EXPECT_TRUE(isNearlyEqual(V2{0, 0}, V2{0.9e-12, -0.9e-12}));
}

// The starting prim is visited too, and a parent comes before its children. When G is inactive,
// the walk leaves out G itself as well as A and B.
TEST(UsdReaders, ForEachPrimIsDepthFirstAndSkipsInactiveSubtrees) {
    const char* text = R"(#usda 1.0
def Material "M" {
    def Shader "S" {}
    def NodeGraph "G" (%s) {
        def Shader "A" {}
        def Shader "B" {}
    }
}
)";
    struct Case {
        const char* metadata;
        std::vector<std::string> visits;
    } const cases[] = {
        {"", {"/M", "/M/S", "/M/G", "/M/G/A", "/M/G/B"}},
        {"active = false", {"/M", "/M/S"}},
    };
    for (const Case& c : cases) {
        char buf[512];
        // The text serves as a format string, so its %s takes the metadata of the case and a
        // literal percent sign would have to be doubled. With empty metadata the parentheses stay
        // empty.
        std::snprintf(buf, sizeof buf, text, c.metadata);
        auto stage = stageOf(buf);
        ASSERT_TRUE(stage);
        std::vector<std::string> visits;
        forEachPrim(primAt(*stage, "/M"),
                    [&visits](const usd::Prim& p) { visits.push_back(p.path().text()); });
        EXPECT_EQ(visits, c.visits) << c.metadata;
    }
}

// A default-constructed Input belongs to no node, and reading it must give the fallback, so
// callers need no check of their own.
TEST(UsdReaders, StringOrReadsAnInputOrFallsBack) {
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(""));
    Node tex = scene.createNode(hl::String("fileTexture"), hl::String("t"));
    ASSERT_TRUE(tex);
    ASSERT_TRUE(tex["dir"].setString(hl::String("a.png")));
    EXPECT_STREQ(stringOr(tex["dir"], hl::String("fb")).buf(), "a.png");
    EXPECT_STREQ(stringOr(Input(), hl::String("fb")).buf(), "fb");
}

}  // namespace
}  // namespace korvel_usd_import_test
