// The material nodes' helpers: copying inputs, their hidden helper nodes, quick-material
// presets, the pbr record's texture set and removing a uniform scale.
#include <cmath>

#include "node_test_util.h"

namespace korvel_test {
namespace {

using MaterialHelpers = NodeLibTest;

TEST_F(MaterialHelpers, CopyInputValueCarriesTheValueAndTheConnectionState) {
    ks::Node source = make("dielectric", "src");
    ks::Node target = make("dielectric", "dst");
    ks::Node feed = make("number", "feed");

    // Constant onto unconnected: the value, no connection.
    ks::Input from = source.input("abbe");
    ks::Input to = target.input("abbe");
    ASSERT_TRUE(from.setReal(30.5));
    kn::copyInputValue(to, from);
    EXPECT_EQ(to.asReal(false), 30.5);
    EXPECT_FALSE(to.connected());

    // Connected source: the target follows the same output.
    ASSERT_TRUE(from.connect(feed.output("outValue")));
    kn::copyInputValue(to, from);
    ASSERT_TRUE(to.connected());
    EXPECT_EQ(to.output().impl(), feed.output("outValue").impl());

    // Unconnected source onto a connected target: disconnected, with the source's value.
    from.disconnect();
    ASSERT_TRUE(from.setReal(44));
    kn::copyInputValue(to, from);
    EXPECT_FALSE(to.connected());
    EXPECT_EQ(to.asReal(false), 44);

    // The types the table lists, one of each kind of setter.
    struct Case {
        const char* name;
        void (*set)(ks::Input);
        bool (*same)(const ks::Input&, const ks::Input&);
    };
    const Case cases[] = {
        {"autoBoolean", [](ks::Input i) { i.setBool(true); },
         [](const ks::Input& a, const ks::Input& b) { return a.asBool() == b.asBool(); }},
        {"priority", [](ks::Input i) { i.setInt(-7); },
         [](const ks::Input& a, const ks::Input& b) { return a.asInt() == b.asInt(); }},
        {"transmittance", [](ks::Input i) { i.setRgba({0.1, 0.2, 0.3, 0.4}); },
         [](const ks::Input& a, const ks::Input& b) { return a.asRgba() == b.asRgba(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(source.input(c.name));
        EXPECT_FALSE(c.same(source.input(c.name), target.input(c.name)));
        kn::copyInputValue(target.input(c.name), source.input(c.name));
        EXPECT_TRUE(c.same(source.input(c.name), target.input(c.name)));
    }

    // One input onto itself: nothing happens, its connection stays.
    ASSERT_TRUE(from.connect(feed.output("outValue")));
    kn::copyInputValue(from, from);
    EXPECT_TRUE(from.connected());
}

TEST_F(MaterialHelpers, CopyMatchingInputsCopiesOnlyTheSameNameAndType) {
    ks::Node glass = make("dielectric", "glass");
    ks::Node metal = make("conductor", "metal");
    ks::Node feed = make("number", "feed");
    ASSERT_TRUE(glass.input("opacity").setReal(55));
    ASSERT_TRUE(glass.input("roughness").connect(feed.output("outValue")));
    ASSERT_TRUE(glass.input("ior").setReal(1.9));
    // The same name with another type on the target is left alone.
    ASSERT_FALSE(metal.createInput("ior", ks::AttrType::String).isNull());
    ASSERT_TRUE(metal.input("ior").setString("mine"));
    ASSERT_TRUE(metal.input("reflectance").setRgba({0.9, 0.8, 0.7, 1}));

    kn::copyMatchingInputs(glass, metal);
    EXPECT_EQ(metal.input("opacity").asReal(false), 55);
    EXPECT_TRUE(metal.input("roughness").connected());
    EXPECT_EQ(metal.input("ior").asString(), hl::String("mine"));
    EXPECT_EQ(metal.input("reflectance").asRgba(), (ks::Rgba{0.9, 0.8, 0.7, 1}));
    // The glass's own inputs are unchanged.
    EXPECT_EQ(glass.input("ior").asReal(), 1.9);

    // One node onto itself: nothing happens.
    kn::copyMatchingInputs(glass, glass);
    EXPECT_TRUE(glass.input("roughness").connected());
}

TEST_F(MaterialHelpers, FindOrCreateNodeKeepsAnotherTypesNodeAndTakesTheTypedName) {
    ks::Node made = kn::findOrCreateNode(scene, "metal1_base", "conductor");
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(made.name(), hl::String("metal1_base"));
    EXPECT_EQ(made.type(), hl::String("conductor"));
    EXPECT_EQ(kn::findOrCreateNode(scene, "metal1_base", "conductor").impl(), made.impl());

    // A user's lambert under the name stays as it is; the helper gets the typed name.
    ks::Node user = make("lambert", "glass1_base");
    ASSERT_TRUE(user.input("reflectance").setRgba({0.2, 0.3, 0.4, 1}));
    const uint64_t before = scene.nodeCount();
    ks::Node helper = kn::findOrCreateNode(scene, "glass1_base", "conductor");
    ASSERT_FALSE(helper.isNull());
    EXPECT_EQ(helper.name(), hl::String("glass1_base_conductor"));
    EXPECT_EQ(helper.type(), hl::String("conductor"));
    EXPECT_EQ(scene.nodeCount(), before + 1);
    EXPECT_EQ(scene.findNode("glass1_base").type(), hl::String("lambert"));
    EXPECT_EQ(user.input("reflectance").asRgba(), (ks::Rgba{0.2, 0.3, 0.4, 1}));
    // A second call finds the same helper.
    EXPECT_EQ(kn::findOrCreateNode(scene, "glass1_base", "conductor").impl(), helper.impl());
    EXPECT_EQ(scene.nodeCount(), before + 1);

    // Both names held by other types: no node, one error.
    make("lambert", "x");
    make("number", "x_conductor");
    LogCapture log;
    EXPECT_TRUE(kn::findOrCreateNode(scene, "x", "conductor").isNull());
    EXPECT_EQ(countOf(log.text(), "Cannot create helper node 'x_conductor': the name is used by a "
                                  "'number' node."),
              1);
    EXPECT_EQ(scene.findNode("x").type(), hl::String("lambert"));
}

TEST_F(MaterialHelpers, QuickMaterialTypeFallsBackToTheDefault) {
    kn::QuickMaterialTable table;
    table.set(hl::String("ruby"), kn::QuickMaterialType{1.76, {0.9, 0.1, 0.1, 1}});
    EXPECT_EQ(kn::quickMaterialType(table, "ruby")->ior, 1.76);
    const kn::QuickMaterialType* fallback = kn::quickMaterialType(table, "unobtainium");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->ior, 2.42);
    EXPECT_EQ(fallback->transmittance, (ks::Rgba{1, 1, 1, 1}));
    EXPECT_EQ(kn::quickMaterialType(kn::QuickMaterialTable(), "ruby"), fallback);
}

TEST_F(MaterialHelpers, ResetTextureSetEmptiesThePathsAndMakesOrDropsTheSet) {
    kn::PbrNodeInfo info;
    EXPECT_TRUE(info.textureSet.isNull());
    info.outNodeName = "made";
    info.folder = hl::Path(hl::String("/tmp/set"), true);
    info.texturePaths[13] = "/tmp/set/ao.png";
    info.resetTextureSet(true);
    EXPECT_TRUE(info.outNodeName.isEmpty());
    EXPECT_TRUE(info.texturePaths[13].isEmpty());
    EXPECT_TRUE(info.folder.isEmpty());
    ASSERT_FALSE(info.textureSet.isNull());
    EXPECT_EQ(info.textureSet.numResolvedPaths(), 0u);
    info.resetTextureSet(false);
    EXPECT_TRUE(info.textureSet.isNull());
}

TEST(RemoveUniformScale, TheLongestAxisBecomesUnitLength) {
    ks::Mat4 m = ks::Mat4::identity();
    // Axes of lengths 2, 2 and 4, rotated about z, with a translation.
    const double c = std::cos(0.5), s = std::sin(0.5);
    const double axes[3][3] = {{2 * c, 2 * s, 0}, {-2 * s, 2 * c, 0}, {0, 0, 4}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m(i, j) = axes[i][j];
    m(0, 3) = 0.25;
    m(3, 0) = 5, m(3, 1) = -6, m(3, 2) = 7;
    const ks::Mat4 r = kn::removeUniformScale(m);
    const double want[3] = {0.5, 0.5, 1};
    for (int i = 0; i < 3; ++i) {
        const double len = std::sqrt(r(i, 0) * r(i, 0) + r(i, 1) * r(i, 1) + r(i, 2) * r(i, 2));
        EXPECT_NEAR(len, want[i], 1e-15) << i;
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(r(i, j), m(i, j) / 4, 1e-15);
    }
    EXPECT_EQ(r(0, 3), 0.25);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(r(3, j), m(3, j));

    ks::Mat4 zero{};
    zero(3, 0) = 1, zero(3, 3) = 1;
    EXPECT_EQ(kn::removeUniformScale(zero), zero);
}

}  // namespace
}  // namespace korvel_test
