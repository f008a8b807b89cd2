// The layer's data model: exact value types, half floats, scene paths, list edits, dictionaries
// and prim lookup in a layer built in memory.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "korvel_sdk/usd/layer.h"

namespace usd = hl::korvel_sdk::usd;

// Builds values, paths, list edits, dictionaries and a small layer directly in memory and reads
// them back, with no file or reader involved. The tests share no state and can run in any order.
// They go from the single value up to the layer, whose prims are found by path and carry the
// values and list edits tested before. Where a lookup can miss, the tests expect a null pointer or
// an empty path, not an error.
TEST(UsdValue, ReadsOnlyTheExactTypeAuthored) {
    const usd::Value d = 1.5;
    EXPECT_NE(d.get<double>(), nullptr);
    EXPECT_EQ(d.get<float>(), nullptr);
    EXPECT_FALSE(d.isArray());

    const usd::Value tok = usd::Token("vertex");
    // Token and string both hold text but are separate types, so asking for the other one gives
    // null instead of a conversion.
    EXPECT_EQ(tok.get<std::string>(), nullptr);
    ASSERT_NE(tok.get<usd::Token>(), nullptr);
    EXPECT_EQ(tok.get<usd::Token>()->text, "vertex");

    const usd::Value arr = usd::Array<int32_t>{};
    EXPECT_TRUE(arr.isArray());
    // The element type is part of the exact match, even for an array with no elements.
    EXPECT_EQ(arr.get<usd::Array<int64_t>>(), nullptr);
    ASSERT_NE(arr.get<usd::Array<int32_t>>(), nullptr);

    EXPECT_TRUE(usd::Value().isEmpty());
    EXPECT_TRUE(usd::Value(usd::ValueBlock{}).isBlock());
}

TEST(UsdValue, HalfRoundsToNearestEven) {
    struct Case {
        float in;
        uint16_t bits;
        float back;
    };
    const Case cases[] = {
        {0.0f, 0x0000, 0.0f},
        {-0.0f, 0x8000, -0.0f},
        {1.0f, 0x3C00, 1.0f},
        {-2.5f, 0xC100, -2.5f},
        {65504.0f, 0x7BFF, 65504.0f},
        {65520.0f, 0x7C00, INFINITY},         // rounds past the largest half
        {1.0f + 1.0f / 2048, 0x3C00, 1.0f},   // halfway, even stays
        {1.0f + 3.0f / 2048, 0x3C02, 1.0f + 2.0f / 1024},  // halfway, odd rounds up
        {5.9604645e-8f, 0x0001, 5.9604645e-8f},  // smallest subnormal
        {6.1035156e-5f, 0x0400, 6.1035156e-5f},  // smallest normal
        {1e-9f, 0x0000, 0.0f},
        {INFINITY, 0x7C00, INFINITY},
        {-INFINITY, 0xFC00, -INFINITY},
    };
    for (const Case& c : cases) {
        const usd::Half h = usd::Half::fromFloat(c.in);
        // The bits are compared as well because -0.0f == 0.0f holds: the float check alone would
        // miss a lost sign. For the rounding, 65520 lies halfway between 65504 and 65536 and goes
        // up to infinity.
        EXPECT_EQ(h.bits, c.bits) << c.in;
        EXPECT_EQ(h.toFloat(), c.back) << c.in;
    }
    // Kept out of the table, since NaN never equals itself and EXPECT_EQ would fail.
    EXPECT_TRUE(std::isnan(usd::Half::fromFloat(std::nanf("")).toFloat()));
}

TEST(UsdSdfPath, SplitsAndAnchorsPaths) {
    const usd::SdfPath prop("/World/Geo.points");
    EXPECT_TRUE(prop.isPropertyPath());
    EXPECT_EQ(prop.name(), "points");
    EXPECT_EQ(prop.primPath().text(), "/World/Geo");
    EXPECT_EQ(prop.parent().text(), "/World/Geo");
    EXPECT_EQ(usd::SdfPath("/World").parent().text(), "/");
    EXPECT_TRUE(usd::SdfPath("/").parent().isEmpty());
    EXPECT_EQ(usd::SdfPath("/").appendChild("A").text(), "/A");
    EXPECT_TRUE(usd::SdfPath("/A/B.x").hasPrefix(usd::SdfPath("/A")));
    // A prefix must end at an element boundary; comparing characters alone would wrongly accept
    // "/A" for "/AB".
    EXPECT_FALSE(usd::SdfPath("/AB").hasPrefix(usd::SdfPath("/A")));

    const usd::SdfPath anchor("/World/Geo");
    // From /World/Geo, "../../.." steps to /World, then to /, then above the root, which leaves an
    // empty path. An absolute path ignores the anchor.
    const std::pair<const char*, const char*> cases[] = {
        {"../Mat", "/World/Mat"}, {"./Sub", "/World/Geo/Sub"}, {"Sub", "/World/Geo/Sub"},
        {".points", "/World/Geo.points"}, {"../../..", ""}, {"/Abs", "/Abs"},
        {"../Mat.outputs:surface", "/World/Mat.outputs:surface"},
    };
    for (const auto& [rel, abs] : cases)
        EXPECT_EQ(usd::SdfPath(rel).makeAbsolute(anchor).text(), abs) << rel;
}

TEST(UsdListOp, AppliesEditsToWeakerList) {
    using Op = usd::ListOp<std::string>;
    using List = std::vector<std::string>;
    struct Case {
        const char* what;
        Op op;
        List expected;
    };
    auto op = [](auto fill) {
        Op o;
        fill(o);
        return o;
    };
    const List weaker = {"a", "b", "c"};
    // Items already in the weaker list are not duplicated: prepend and append move them, so
    // prepending c, x to a, b, c gives c, x, a, b, while add leaves b where it is and puts only z
    // at the end. Deleting the unknown q does nothing, and an explicit list without items clears
    // the result.
    const Case cases[] = {
        {"explicit", op([](Op& o) { o.isExplicit = true, o.explicitItems = {"x"}; }), {"x"}},
        {"none", op([](Op& o) { o.isExplicit = true; }), {}},
        {"prepend", op([](Op& o) { o.prependedItems = {"c", "x"}; }), {"c", "x", "a", "b"}},
        {"append", op([](Op& o) { o.appendedItems = {"a", "y"}; }), {"b", "c", "a", "y"}},
        {"add", op([](Op& o) { o.addedItems = {"b", "z"}; }), {"a", "b", "c", "z"}},
        {"delete", op([](Op& o) { o.deletedItems = {"b", "q"}; }), {"a", "c"}},
        {"reorder", op([](Op& o) { o.orderedItems = {"c", "a"}; }), {"c", "a", "b"}},
        {"empty", Op{}, weaker},
    };
    for (const Case& c : cases) {
        // applyTo edits the list in place, so each case starts from its own copy.
        List items = weaker;
        c.op.applyTo(items);
        EXPECT_EQ(items, c.expected) << c.what;
    }
    EXPECT_TRUE(Op{}.empty());
}

TEST(UsdDictionary, FindsNestedKeysInSortedOrder) {
    usd::Dictionary blender;
    blender.set("generated", true);
    usd::Dictionary data;
    data.set("zeta", int32_t(2));
    data.set("Blender", blender);
    data.set("zeta", int32_t(3));  // replaces
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data.keyAt(0), "Blender");
    EXPECT_EQ(*data.find("zeta")->get<int32_t>(), 3);
    const usd::Value* g = data.findPath("Blender:generated");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(*g->get<bool>(), true);
    EXPECT_EQ(data.findPath("Blender:missing"), nullptr);
    // zeta holds an integer, so the path cannot go deeper and the lookup gives null.
    EXPECT_EQ(data.findPath("zeta:deeper"), nullptr);
}

TEST(UsdLayer, BuildsAndFindsPrimsInMemory) {
    usd::Layer layer;
    usd::PrimSpec& world = layer.pseudoRoot.addChild(usd::Specifier::Def, "Xform", "World");
    usd::PrimSpec& mesh = world.addChild(usd::Specifier::Def, "Mesh", "Body");
    mesh.addAttribute("points", "point3f[]", usd::Array<usd::Vec3f>{{{1, 2, 3}}});
    mesh.addRelationship("material:binding", {usd::SdfPath("/World/Mat")});

    const usd::PrimSpec* found = layer.primAt(usd::SdfPath("/World/Body"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->path.text(), "/World/Body");
    EXPECT_TRUE(found->attribute("points")->isArrayType());
    EXPECT_EQ(found->relationship("material:binding")->targets.explicitItems.size(), 1u);
    // Comparing addresses shows that primAt hands out the layer's own spec, not a copy.
    EXPECT_EQ(layer.primAt(usd::SdfPath("/")), &layer.pseudoRoot);
    EXPECT_EQ(layer.primAt(usd::SdfPath("/World/Missing")), nullptr);
    // A property path names no prim, so it gives null even though /World exists.
    EXPECT_EQ(layer.primAt(usd::SdfPath("/World.attr")), nullptr);
}
