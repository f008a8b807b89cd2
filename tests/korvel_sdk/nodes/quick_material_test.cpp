// quickMaterial through the SDK: nodes of the built-in definitions, Node::nodePrep, the hidden
// network found by the names the node gives it.
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "node_test_util.h"

namespace korvel_test {
namespace {

// Absolute tolerance for the EXPECT_NEAR checks. It is half of the last digit used by the
// four-decimal gem colours, so 0.7454 and 0.7455 still count as different.
constexpr double kTol = 5e-5;

// Shared steps for the quickMaterial tests: make a node, choose its kind, set further inputs, prep
// it, then inspect the hidden nodes. Those are looked up by name, built from the node's name, its
// kind and a part, as in m0_plastic_sss.
class QuickMaterial : public NodeLibTest {
protected:
    // Leaves the node unprepped so that a test can still set inputs the network depends on. It
    // uses EXPECT because gtest's ASSERT macros cannot stand in a function that returns a value.
    ks::Node quick(const char* name, const char* kind) {
        ks::Node n = make("quickMaterial", name);
        EXPECT_TRUE(n["type"].setString(kind));
        return n;
    }
    // The output holds the name of the top node, not the node itself, so it has to be read after
    // nodePrep and then looked up in the scene.
    ks::Node prep(ks::Node& q) {
        EXPECT_TRUE(q.nodePrep());
        return scene.findNode(q.output("outNode").asString());
    }
    // A name that nothing in the scene bears gives a node whose isNull() is true; the gem test
    // relies on that to show that no node was made.
    ks::Node find(const std::string& name) { return scene.findNode(hl::String(name.c_str())); }
    static double real(const ks::Node& n, const char* input) { return n[input].asReal(false); }
    // Addresses one field of one array element, for example materials[0].opacity of a blend.
    static ks::Input element(const ks::Node& blend, uint64_t i, const char* sub) {
        return blend["materials"].input(i).input(sub);
    }
    static void expectRgba(const ks::Rgba& got, const ks::Rgba& want) {
        EXPECT_NEAR(got.r, want.r, kTol);
        EXPECT_NEAR(got.g, want.g, kTol);
        EXPECT_NEAR(got.b, want.b, kTol);
        EXPECT_NEAR(got.a, want.a, kTol);
    }
    // Compares the impl pointers, so the input must hang on that very output and not on another
    // one with an equal value. The connected() test comes first, so an unconnected input is
    // answered without asking for its output.
    static bool drivenBy(const ks::Input& in, const ks::Output& out) {
        return in.connected() && in.output().impl() == out.impl();
    }
    uint64_t nodeCount() { return scene.nodes(hl::String(), false).size(); }
};

TEST_F(QuickMaterial, DefaultKindPriorityAndUnknownKinds) {
    ks::Node q = make("quickMaterial", "q");
    const uint64_t before = nodeCount();
    ks::Node top = prep(q);
    // The diffuse kind consists of a single hidden node, so one prep raises the count by exactly
    // one.
    EXPECT_EQ(nodeCount(), before + 1);
    EXPECT_STREQ(top.name().buf(), "q_diffuse");
    EXPECT_STREQ(top.type().buf(), "orenNayar");

    struct Row {
        const char* kind;
        int64_t priority;
    };
    // Setting the type also rewrites the priority: 2 for liquid, 1 for the gem and glass kinds, 0
    // for diffuse. "Glass" with a capital gets 0 where "glass" gets 1, so kinds are matched by
    // case.
    for (const Row& row : {Row{"liquid", 2}, Row{"gem", 1}, Row{"archGlass", 1}, Row{"glass", 1},
                           Row{"diffuse", 0}, Row{"Glass", 0}}) {
        // No kind gives 7, so a type edit that left the priority alone would show, even in the
        // rows that expect 0.
        ASSERT_TRUE(q["priority"].setInt(7));
        ASSERT_TRUE(q["type"].setString(row.kind));
        EXPECT_EQ(q["priority"].asInt(false), row.priority) << row.kind;
    }
    // Another input's edit leaves the priority alone.
    ASSERT_TRUE(q["priority"].setInt(7));
    ASSERT_TRUE(q["color"].setRgba({1, 0, 0, 1}));
    EXPECT_EQ(q["priority"].asInt(false), 7);
    // "Glass" is no kind: the diffuse network under its own name.
    top = prep(q);
    EXPECT_STREQ(top.name().buf(), "q_Glass");
    EXPECT_STREQ(top.type().buf(), "orenNayar");
    expectRgba(top["reflectance"].asRgba(false), {1, 0, 0, 1});
}

// Both kinds build a blend of two materials under one shared coat: the subsurface part is element
// 0 and the base is element 1. The rows vary the inputs and check which numbers reach which hidden
// node.
TEST_F(QuickMaterial, PlasticAndCeramicNetworks) {
    struct Row {
        const char* kind;
        double translucence, specularity, roughness;
        double opacity0, coatIor, coatRoughness, scale, anisotropy;
    };
    // Translucence 0.25 becomes opacity 25, while 3 stops at 100. Roughness 40 reaches the coat as
    // 20, and 150 as 50, which is half of the limit 100. The scale is ten times the translucence
    // in the plastic rows (0.25 to 2.5, 3 to 30) and half of it in the ceramic row (0.25 to
    // 0.125).
    const Row rows[] = {
        {"plastic", 0.25, 0.5, 0, 25, 1.325, 0, 2.5, 0.5},
        {"plastic", 3, 0.5, 40, 100, 1.325, 20, 30, -1},
        {"ceramic", 0.25, 1, 150, 25, 1.5, 50, 0.125, -0.5},
    };
    int k = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.kind) + " " + std::to_string(k));
        // A new name per row keeps the rows' hidden networks apart, since prep reuses nodes it
        // finds under the same names. The counter moves here, after the trace line has used it.
        const std::string name = "m" + std::to_string(k++);
        ks::Node q = quick(name.c_str(), row.kind);
        ASSERT_TRUE(q["translucence"].setReal(row.translucence));
        ASSERT_TRUE(q["specularity"].setReal(row.specularity));
        // Above the limit only through a connection (a stored scene's value reads the same).
        const bool over = row.roughness > 100;
        ks::Node source = numberNode((name + "_rough").c_str(), row.roughness);
        if (over)
            ASSERT_TRUE(q["roughness"].connect(source.output("outValue")));
        else
            ASSERT_TRUE(q["roughness"].setReal(row.roughness));
        ks::Node blend = prep(q);
        const std::string base = name + "_" + row.kind;
        // Stops the test on a wrong name, because the three lookups below are built from the same
        // base.
        ASSERT_STREQ(blend.name().buf(), base.c_str());
        EXPECT_STREQ(blend.type().buf(), "blendMaterial");
        EXPECT_STREQ(blend["mixing"].asString(false).buf(), "unordered");
        ks::Node sss = find(base + "_sss"), under = find(base + "_base"),
                 coat = find(base + "_layer");
        ASSERT_FALSE(sss.isNull() || under.isNull() || coat.isNull());
        EXPECT_EQ(element(blend, 0, "material").asNode(false).impl(), sss.impl());
        EXPECT_EQ(element(blend, 1, "material").asNode(false).impl(), under.impl());
        EXPECT_NEAR(element(blend, 0, "opacity").asReal(false), row.opacity0, kTol);
        // The base keeps full opacity in all rows; translucence changes element 0 alone.
        EXPECT_EQ(element(blend, 1, "opacity").asReal(false), 100);
        EXPECT_NEAR(real(coat, "ior"), row.coatIor, kTol);
        EXPECT_NEAR(real(coat, "roughness"), row.coatRoughness, kTol);
        // The coat is connected just when the quick node's own roughness is, so a plain value
        // arrives as a plain value.
        EXPECT_EQ(coat["roughness"].connected(), over);
        EXPECT_NEAR(real(sss, "scale"), row.scale, kTol);
        EXPECT_NEAR(real(sss, "anisotropy"), row.anisotropy, kTol);
        // Both parts point to the same coat node, so one change to it shows on the subsurface part
        // and on the base.
        EXPECT_EQ(sss["layer"].asNode(false).impl(), coat.impl());
        EXPECT_EQ(under["layer"].asNode(false).impl(), coat.impl());
        const bool ceramic = std::string(row.kind) == "ceramic";
        EXPECT_STREQ(under.type().buf(), ceramic ? "conductor" : "orenNayar");
        // The two base types have different inputs, hence the choice of name as well as number:
        // roughness 90 on the ceramic's conductor, gd 50 on the plastic's orenNayar.
        EXPECT_EQ(real(under, ceramic ? "roughness" : "gd"), ceramic ? 90 : 50);
    }
}

// With a connected roughness the coat gets two things: the halved value, 40 to 20, and a direct
// connection to the source output with no node in between.
TEST_F(QuickMaterial, ConnectedRoughnessDrivesTheCoat) {
    ks::Node q = quick("p", "plastic");
    ks::Node texture = numberNode("rough", 40);
    ASSERT_TRUE(q["roughness"].connect(texture.output("outValue")));
    prep(q);
    ks::Node coat = find("p_plastic_layer");
    EXPECT_NEAR(real(coat, "roughness"), 20, kTol);
    EXPECT_TRUE(drivenBy(coat["roughness"], texture.output("outValue")));
}

TEST_F(QuickMaterial, GemPresetsAndCustom) {
    struct Row {
        const char* gemType;
        double ior;
        ks::Rgba transmittance;
        const char* complexType;  // null: no complex node
        bool ignoreK;
    };
    // "Ruby" is written with a capital and still gets the numbers of the table's "ruby" row, so
    // gem names ignore case, unlike the kinds. Ruby has a plain index, while diamond and sapphire
    // add a complexIor node; of those two, sapphire alone ignores k.
    const Row rows[] = {
        {"Ruby", 1.76, {0.7454, 0.0056, 0.1144, 1}, nullptr, false},
        {"diamond", 2.42, {1, 1, 1, 1}, "diamond", false},
        {"sapphire", 1.76, {0.0048, 0.0844, 0.491, 1}, "sapphire", true},
    };
    int k = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.gemType);
        const std::string name = "g" + std::to_string(k++);
        ks::Node q = quick(name.c_str(), "gem");
        ASSERT_TRUE(q["gemType"].setString(row.gemType));
        ks::Node d = prep(q);
        EXPECT_STREQ(d.type().buf(), "dielectric");
        EXPECT_NEAR(real(d, "ior"), row.ior, kTol);
        expectRgba(d["transmittance"].asRgba(false), row.transmittance);
        // The preset colour is written as a value, so nothing may be connected here.
        EXPECT_FALSE(d["transmittance"].connected());
        EXPECT_EQ(real(d, "depth"), 0.2);
        EXPECT_TRUE(d["dispersion"].asBool(false));
        ks::Node complex = find(name + "_gem_ior");
        // Without a complex node the index must stay a plain number, and the checks after this
        // block have nothing to look at.
        if (!row.complexType) {
            EXPECT_TRUE(complex.isNull());
            EXPECT_FALSE(d["ior"].connected());
            continue;
        }
        ASSERT_FALSE(complex.isNull());
        EXPECT_STREQ(complex["type"].asString(false).buf(), row.complexType);
        EXPECT_EQ(complex["ignoreK"].asBool(false), row.ignoreK);
        // The connection comes on top of the plain index checked above: diamond has 2.42 stored
        // and its complex node connected.
        EXPECT_TRUE(drivenBy(d["ior"], complex.findOutput("outAverage")));
    }
    ks::Node q = quick("c", "gem");
    ASSERT_TRUE(q["gemType"].setString("custom"));
    ks::Node ior = make("complexIor", "ior");
    ASSERT_TRUE(q["gemIor"].connect(ior.output("outValue")));
    // The input now has both a connection and a value of its own, and prep must hand both on to
    // the dielectric.
    ASSERT_TRUE(q["gemIor"].setReal(1.9));
    ks::Node d = prep(q);
    EXPECT_TRUE(drivenBy(d["ior"], ior.output("outValue")));
    EXPECT_NEAR(real(d, "ior"), 1.9, kTol);
}

// Four kinds in one test. The archGlass node is prepped several times with changed inputs, to show
// that its top node switches between sheet and blend while the sheet itself is kept.
TEST_F(QuickMaterial, ArchGlassLiquidEmitterLeaf) {
    ks::Node a = quick("a", "archGlass");
    ASSERT_TRUE(a["color"].setRgba({1, 0, 0, 1}));
    ks::Node sheet = prep(a);
    EXPECT_STREQ(sheet.name().buf(), "a_archGlass_sheet");
    // The colour is lifted before it reaches the sheet: the two channels at 0 become 0.7 and the
    // one at 1 stays.
    expectRgba(sheet["transmittance"].asRgba(false), {1, 0.7, 0.7, 1});
    ASSERT_TRUE(a["archGlassFilmWeight"].setReal(0.4));
    ks::Node blend = prep(a);
    EXPECT_STREQ(blend.name().buf(), "a_archGlass_blend");
    // A film weight above 0 puts a blend on top and moves the sheet into element 1. It has to be
    // the node of the first prep, not a new one.
    EXPECT_EQ(element(blend, 1, "material").asNode(false).impl(), sheet.impl());
    EXPECT_NEAR(element(blend, 0, "opacity").asReal(false), 30, kTol);
    expectRgba(sheet["transmittance"].asRgba(false), {1, 0.8, 0.8, 1});
    // A grey stays grey, lifted towards white.
    ASSERT_TRUE(a["color"].setRgba({0.5, 0.5, 0.5, 1}));
    prep(a);
    expectRgba(sheet["transmittance"].asRgba(false), {0.975, 0.975, 0.975, 1});
    ASSERT_TRUE(a["archGlassFilmWeight"].setReal(0));
    // At weight 0 the blend is bypassed and the same sheet is the top node again. Its grey goes
    // from 0.975 back to 0.95, as the film's extra lift is gone.
    EXPECT_EQ(prep(a).impl(), sheet.impl());
    expectRgba(sheet["transmittance"].asRgba(false), {0.95, 0.95, 0.95, 1});

    ks::Node l = quick("l", "liquid");
    EXPECT_EQ(real(prep(l), "depth"), 500);

    ks::Node e = quick("e", "emitter");
    ASSERT_TRUE(e["emitterUnit"].setString("watts"));
    ASSERT_TRUE(e["emitterEnergy"].setReal(60));
    ks::Node light = prep(e);
    EXPECT_STREQ(light.type().buf(), "emitter");
    EXPECT_STREQ(light["unit"].asString(false).buf(), "watts");
    EXPECT_EQ(real(light, "energy"), 60);

    ks::Node f = quick("f", "leaf");
    ks::Node leaf = prep(f);
    EXPECT_STREQ(leaf.type().buf(), "sheet");
    expectRgba(leaf["transmittance"].asRgba(false), {0.8, 0.8, 0.8, 1});
    ks::Node scattering = find("f_leaf_scattering");
    ASSERT_FALSE(scattering.isNull());
    // The leaf's inputs were left untouched, so this and the 0.8 grey above are what the defaults
    // give.
    EXPECT_NEAR(real(scattering, "anisotropy"), -0.075, kTol);
    // The scattering colour comes through a further hidden node, f_leaf_cm, and not as a stored
    // value.
    EXPECT_TRUE(drivenBy(scattering["color"], find("f_leaf_cm").output("outColor")));
}

// Connecting a texture's outColor to the colour is enough for prep to wire a second output of that
// texture too: outAlpha to the opacity of a fileTexture, outNormal to the normal of a bumpMap.
TEST_F(QuickMaterial, ColourTextureDrivesOpacityAndNormal) {
    const std::string dir = testing::TempDir() + "/quick_auto";
    std::filesystem::create_directories(dir);
    // The content is no image. What counts is that the file exists, as the step with the name
    // "missing" shows.
    std::ofstream(dir + "/tex.png") << "not read here";
    struct Row {
        const char* textureType;
        const char* output;
        const char* input;
    };
    int k = 0;
    for (const Row& row :
         {Row{"fileTexture", "outAlpha", "opacity"}, Row{"bumpMap", "outNormal", "normal"}}) {
        // Diffuse gives a single material and plastic a blend, so both places where the connection
        // can land are covered.
        for (const char* kind : {"diffuse", "plastic"}) {
            SCOPED_TRACE(std::string(row.textureType) + " " + kind);
            const std::string name = "t" + std::to_string(k++);
            ks::Node tex = make(row.textureType, (name + "_tex").c_str());
            ASSERT_TRUE(tex.hasOutput(row.output));
            ASSERT_TRUE(tex["dir"].setString(dir.c_str()));
            ASSERT_TRUE(tex["file"].setString("tex"));
            ASSERT_TRUE(tex["ext"].setString(".png"));
            const ks::Output out = tex.output(row.output);
            ks::Node q = quick(name.c_str(), kind);
            ASSERT_TRUE(q["color"].connect(tex.output("outColor")));
            ks::Node top = prep(q);
            std::vector<ks::Node> targets{top};
            // In a blend the two element materials carry the connection and the blend itself stays
            // free of it, so the later checks look at the elements.
            if (top.isTypeOf("blendMaterial")) {
                EXPECT_FALSE(top["normal"].connected());
                EXPECT_FALSE(top["opacity"].connected());
                targets = {element(top, 0, "material").asNode(false),
                           element(top, 1, "material").asNode(false)};
            }
            for (const ks::Node& t : targets) EXPECT_TRUE(drivenBy(t[row.input], out));
            // An opacity other than 100 gives way (the normal has no such value); a missing file
            // stops both.
            if (std::string(row.input) == "opacity") {
                ASSERT_TRUE(q["opacity"].setReal(99.9));
                prep(q);
                for (const ks::Node& t : targets) EXPECT_FALSE(t["opacity"].connected());
                // At 100 the opacity no longer stands in the way, so what keeps the connection off
                // in the next prep is the missing file.
                ASSERT_TRUE(q["opacity"].setReal(100));
            }
            ASSERT_TRUE(tex["file"].setString("missing"));
            prep(q);
            // The handles from the first prep still serve, because later preps reuse the nodes.
            // For the normal this also proves that prep removes a connection it made earlier.
            for (const ks::Node& t : targets) EXPECT_FALSE(t[row.input].connected());
        }
    }
}

TEST_F(QuickMaterial, OutColorFollowsTheConnectionOrTheCache) {
    ks::Node q = make("quickMaterial", "q");
    ASSERT_TRUE(q["color"].setRgba({0.2, 0.4, 0.6, 1}));
    prep(q);
    ks::Rgba got{};
    ASSERT_TRUE(eval(quickMaterialEval, q, "outColor", &got));
    expectRgba(got, {0.2, 0.4, 0.6, 1});
    ks::Node c = make("color", "c");
    ASSERT_TRUE(c["color"].setRgba({0.9, 0.1, 0.3, 1}));
    ASSERT_TRUE(q["color"].connect(c.output("outColor")));
    prep(q);
    ks::EvalCtx ctx;
    ASSERT_TRUE(eval(quickMaterialEval, q, "outColor", &got, &ctx));
    expectRgba(got, {0.9, 0.1, 0.3, 1});
    // A null destination has to be refused with false. The cast gives the null pointer the type of
    // the expected result.
    EXPECT_FALSE(eval(quickMaterialEval, q, "outColor", static_cast<ks::Rgba*>(nullptr)));
}

// Hidden nodes are found again by name, so a second prep adds none. A switch of kind builds the
// other network beside the old one and leaves the old one in the scene.
TEST_F(QuickMaterial, RepeatedPrepsAndKindSwitchesReuseTheNetworks) {
    ks::Node q = quick("s", "plastic");
    prep(q);
    const uint64_t once = nodeCount();
    prep(q);
    EXPECT_EQ(nodeCount(), once);
    ASSERT_TRUE(q["type"].setString("metal"));
    ks::Node conductor = prep(q);
    EXPECT_STREQ(conductor.name().buf(), "s_metal");
    EXPECT_FALSE(find("s_plastic_sss").isNull());
    const uint64_t both = nodeCount();
    ASSERT_TRUE(q["type"].setString("plastic"));
    EXPECT_STREQ(prep(q).name().buf(), "s_plastic");
    // Going back to plastic finds its network still there, so the count stays where the metal prep
    // left it.
    EXPECT_EQ(nodeCount(), both);
}

TEST(QuickMaterialGems, BuiltOnceFromEightThreadsWithEveryRow) {
    std::vector<std::thread> threads;
    std::atomic<const kn::QuickMaterialTable*> seen[8] = {};
    // The index is captured by value; by reference the threads would read a loop variable that is
    // changing. Each thread writes its own slot.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &kn::gemTable(); });
    for (std::thread& t : threads) t.join();
    for (int i = 1; i < 8; ++i) EXPECT_EQ(seen[i].load(), seen[0].load());
    // The counter belongs to the process and not to this test, so it stays at 1 even if an earlier
    // gem test already caused the build.
    EXPECT_EQ(kn::gemTableBuilds(), 1u);
    struct Row {
        const char* name;
        double ior, r, g, b;
    };
    const Row rows[] = {
        {"amber", 1.546, 1, 0.2086, 0},
        {"amethyst", 1.544, 0.305, 0.1878, 0.4678},
        {"aquamarine", 1.577, 0.1329, 0.6105, 0.402},
        {"diamond", 2.42, 1, 1, 1},
        {"emerald", 1.576, 0.0802, 0.5776, 0.1878},
        {"ruby", 1.76, 0.7454, 0.0056, 0.1144},
        {"sapphire", 1.76, 0.0048, 0.0844, 0.491},
    };
    const kn::QuickMaterialTable& table = kn::gemTable();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(table.contains(hl::String(row.name)));
        const kn::QuickMaterialType* t = kn::quickMaterialType(table, row.name);
        // Compared exactly, without kTol: the table has to hold these very numbers.
        EXPECT_EQ(t->ior, row.ior);
        // The outer parentheses are needed, as the macro would otherwise take the commas inside
        // the braces for argument separators.
        EXPECT_EQ(t->transmittance, (ks::Rgba{row.r, row.g, row.b, 1}));
    }
    // "custom" is accepted as a gem type but has no row, since its index comes from the node's own
    // input.
    EXPECT_FALSE(table.contains(hl::String("custom")));
}

}  // namespace
}  // namespace korvel_test
