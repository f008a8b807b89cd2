// glass, water, ceramic, plastic, urethane and polypropylene through the SDK: nodes of the
// built-in definitions, Node::nodePrep, the hidden network found by the name outNode gives.
#include <cmath>
#include <limits>

#include "korvel_sdk/impl/scene.h"
#include "node_test_util.h"

namespace korvel_test {
namespace {

// Half a unit in the fourth decimal, since the expected medium colours are written to four places:
// 0.3081 accepts results from about 0.30805 to 0.30815.
constexpr double kTol = 5e-5;
const ks::Rgba kWhite{1, 1, 1, 1};

// Shared steps for the tests below. A test makes a smart node, runs prep() to build or update its
// hidden network, then walks from the top node to the layer and medium with held(). The handles
// stay usable over later preps because a repeated prep updates the same nodes, so many tests call
// prep() again and ignore its result.
class MaterialNodes : public NodeLibTest {
protected:
    /// Preps the smart node and gives the node its outNode names.
    ks::Node prep(ks::Node& smart) {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
        // method returns a node. After a failure the test goes on with whatever findNode gave.
        EXPECT_TRUE(smart.nodePrep()) << smart.name().buf();
        // Read after nodePrep, which sets the name. The lookup goes by name and not by a stored
        // handle, so it also proves that outNode names a node present in the scene.
        const hl::String top = smart.output("outNode").asString();
        ks::Node n = scene.findNode(top);
        EXPECT_FALSE(n.isNull()) << "outNode '" << top.buf() << "'";
        return n;
    }
    /// The node held by a node-valued input.
    static ks::Node held(const ks::Node& n, const char* input) { return n[input].asNode(false); }
    // Passing false reads the input's own constant even while it is connected. The tests rely on
    // this to check the constant and the connection separately: a glass ior of 1.6 connected to a
    // complexIor still reads 1.6 here.
    static double real(const ks::Node& n, const char* input) { return n[input].asReal(false); }
    static ks::Rgba rgba(const ks::Node& n, const char* input) { return n[input].asRgba(false); }
    static void expectNear(const ks::Rgba& got, const ks::Rgba& want, double tol = kTol) {
        EXPECT_NEAR(got.r, want.r, tol);
        EXPECT_NEAR(got.g, want.g, tol);
        EXPECT_NEAR(got.b, want.b, tol);
        EXPECT_NEAR(got.a, want.a, tol);
    }
    ks::Node constant(const char* name, double v) { return numberNode(name, v); }
    uint64_t nodeCount() { return scene.nodes(hl::String(), false).size(); }
    // Compares the impl pointers, so two separate Output handles to one output count as the same.
    // The connected() test comes first, so an unconnected input gives false without being asked
    // for its output.
    static bool sameOutput(const ks::Input& in, const ks::Output& out) {
        return in.connected() && in.output().impl() == out.impl();
    }
};

TEST_F(MaterialNodes, DielectricDefaults) {
    struct Row {
        const char* type;
        ks::Rgba transmittance;
        double roughness;  // NaN: not written, the dielectric keeps its own
        double ior, depth;
    };
    // Marks a column that has no expectation. NaN compares unequal even to itself, so the loop has
    // to test for it with std::isnan; an EXPECT_EQ against it would fail whatever the node held.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {"glass", {0.94, 1, 1, 1}, 5, 1.51, 10},
        {"water", {1, 1, 1, 1}, nan, 1.33, 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        const std::string name = std::string("d_") + row.type;
        ks::Node smart = make(row.type, name.c_str());
        ks::Node base = prep(smart);
        EXPECT_STREQ(base.type().buf(), "dielectric");
        EXPECT_EQ(std::string(base.name().buf()), name + "_base");
        expectNear(rgba(base, "transmittance"), row.transmittance);
        if (!std::isnan(row.roughness)) {
            EXPECT_EQ(real(base, "roughness"), row.roughness);
        }
        EXPECT_DOUBLE_EQ(real(base, "ior"), row.ior);
        EXPECT_EQ(real(base, "depth"), row.depth);
    }
}

TEST_F(MaterialNodes, DielectricIndexOutsideTheRenderedRangeIsSaidOnce) {
    // The render takes 0.1 to 8: outside, the dielectric gets the nearest end, and a value that
    // is no number the material's default; each once said, naming the user's input. The values
    // come as a scene file gives them.
    struct Row {
        const char* type;
        const char* ior;
        double used;
        bool warns;
    };
    // The ends belong to the range: 0.1 is used as given and without a warning, while 1.0e-9 is
    // raised to 0.1 and 30 lowered to 8, each with one. Minus infinity goes to the lower end like
    // any number, but a NaN gives the type's default, 1.51 for glass and 1.33 for water.
    const Row rows[] = {
        {"glass", "-nan", 1.51, true}, {"water", "-nan", 1.33, true},  {"glass", "0", 0.1, true},
        {"water", "-1.5", 0.1, true},  {"glass", "1.0e-9", 0.1, true}, {"glass", "-inf", 0.1, true},
        {"water", "30", 8, true},      {"glass", "1.7", 1.7, false},   {"water", "0.1", 0.1, false},
    };
    int k = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.type) + " " + row.ior);
        // The counter keeps names apart where a type repeats, as in i0_glass and i2_glass. The
        // warning is searched for by this name, so one row cannot match another row's message.
        const std::string name = std::string("i") + std::to_string(k++) + "_" + row.type;
        ASSERT_TRUE(scene.parse(
            (std::string(row.type) + " " + name + ":\n  .ior = " + row.ior + ";\n").c_str()));
        ks::Node smart = scene.findNode(name.c_str());
        // Opened after the parse, so the count covers only what the prep logs.
        LogCapture log;
        ks::Node base = prep(smart);
        EXPECT_DOUBLE_EQ(real(base, "ior"), row.used);
        const std::string text = log.text();
        // The pattern holds the smart node's name and not that of the hidden base, so a warning
        // naming i0_glass_base.ior would not be counted.
        EXPECT_EQ(countOf(text, "The index of refraction " + name + ".ior is "), row.warns ? 1 : 0)
            << text;
    }
}

TEST_F(MaterialNodes, CoatedConductorDefaultsAndClamping) {
    struct Row {
        const char* type;
        ks::Rgba reflectance;
        double baseRoughness, coatIor, coatRoughness;
        // Specularity is held to 0 to 1 before it becomes the coat's ior, so 3 gives the value at
        // 1 and -1 the value at 0. The low figure serves again further down, where a NaN counts as
        // 0.
        double iorAtHigh, iorAtLow;  // specularity 3 and -1 through a connection
    };
    const Row rows[] = {
        {"ceramic", {0.643, 0.643, 0.643, 1}, 92.5, 1.4, 12.5, 1.55, 1.35},
        {"plastic", {0.008, 0.027, 0.262, 1}, 100, 1.225, 12.5, 1.40, 1.05},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        const std::string name = std::string("c_") + row.type;
        ks::Node smart = make(row.type, name.c_str());
        ks::Node base = prep(smart);
        EXPECT_STREQ(base.type().buf(), "conductor");
        ks::Node coat = held(base, "layer");
        ASSERT_FALSE(coat.isNull());
        EXPECT_STREQ(coat.type().buf(), "layer");
        EXPECT_EQ(std::string(coat.name().buf()), name + "_layer");
        expectNear(rgba(base, "reflectance"), row.reflectance);
        EXPECT_EQ(real(base, "roughness"), row.baseRoughness);
        EXPECT_DOUBLE_EQ(real(coat, "ior"), row.coatIor);
        EXPECT_EQ(real(coat, "roughness"), row.coatRoughness);

        ks::Node spec = constant((name + "_spec").c_str(), 3);
        ASSERT_TRUE(smart["specularity"].connect(spec.output("outValue")));
        // The coat receives a computed value and no connection, so a change in the connected
        // number reaches it only through another prep. The coat handle taken earlier sees the new
        // value because the same layer node is written again.
        prep(smart);
        EXPECT_DOUBLE_EQ(real(coat, "ior"), row.iorAtHigh);
        ASSERT_TRUE(spec["value"].setReal(-1));
        prep(smart);
        EXPECT_DOUBLE_EQ(real(coat, "ior"), row.iorAtLow);

        ks::Node rough = constant((name + "_rough").c_str(), 150);
        ASSERT_TRUE(smart["roughness"].connect(rough.output("outValue")));
        prep(smart);
        // Half of 150 would be 75; the result of 50 shows that the roughness is limited to 100 as
        // well as halved.
        EXPECT_EQ(real(coat, "roughness"), 50);
        // The base's roughness follows the same output (matching copy) yet holds its constant;
        // the coat's is a value, not a connection.
        EXPECT_TRUE(sameOutput(base["roughness"], rough.output("outValue")));
        EXPECT_EQ(real(base, "roughness"), row.baseRoughness);
        EXPECT_FALSE(coat["roughness"].connected());

        // Not a number (0 / 0 through a connection) counts as 0.
        ks::Node nan = make("scalarOp", (name + "_nan").c_str());
        // The division is prepped and its output checked before use, so the expectations that
        // follow are known to have been reached with a real NaN and not with some fallback number.
        ASSERT_TRUE(nan["operation"].setString("divide"));
        ASSERT_TRUE(nan.nodePrep());
        ASSERT_TRUE(std::isnan(nan.output("outValue").asReal()));
        // Replaces the connection to the spec node, and the next line does the same for roughness.
        // Both inputs now give NaN in one prep.
        ASSERT_TRUE(smart["specularity"].connect(nan.output("outValue")));
        ASSERT_TRUE(smart["roughness"].connect(nan.output("outValue")));
        prep(smart);
        EXPECT_DOUBLE_EQ(real(coat, "ior"), row.iorAtLow);
        EXPECT_EQ(real(coat, "roughness"), 0);
    }
}

TEST_F(MaterialNodes, UrethaneScatteringColourAndAnisotropy) {
    struct Row {
        ks::Rgba color;
        double translucence;
        double anisotropy;
        ks::Rgba medium;
    };
    // Anisotropy runs in a straight line, 1.372 * translucence - 0.49: 0.25 gives 0.343 - 0.49 =
    // -0.147 and 0.5 gives 0.196. The colour channels share one factor, so the hue stays: 0.2329 /
    // 0.2, 0.4659 / 0.4 and 0.6988 / 0.6 are all about 1.165. At translucence 0 the colour is
    // unchanged, white and black stay as they are, and an alpha of 0.25 comes out as 1.
    const Row rows[] = {
        {{0.223, 0.004, 0.032, 1}, 0.25, -0.147, {0.3081, 0.0055, 0.0442, 1}},  // defaults
        {{0.2, 0.4, 0.6, 1}, 0.5, 0.196, {0.2329, 0.4659, 0.6988, 1}},
        {{0.2, 0.4, 0.6, 1}, 0, -0.49, {0.2, 0.4, 0.6, 1}},
        {{1, 1, 1, 1}, 0.7, 0.4704, {1, 1, 1, 1}},
        {{0, 0, 0, 1}, 0.7, 0.4704, {0, 0, 0, 1}},
        {{0.5, 0.5, 0.5, 0.25}, 1, 0.8819999999999999, {0.6768, 0.6768, 0.6768, 1}},
    };
    int k = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(k);
        ks::Node smart = make("urethane", ("u" + std::to_string(k++)).c_str());
        // k was already raised when the node was named, so 1 means the first row. That row writes
        // nothing to the node, and its figures check the defaults of the definition itself.
        if (k > 1) {
            ASSERT_TRUE(smart["color"].setRgba(row.color));
            ASSERT_TRUE(smart["translucence"].setReal(row.translucence));
        }
        ks::Node base = prep(smart);
        ks::Node layer = held(base, "layer");
        ks::Node medium = held(layer, "scattering");
        ASSERT_FALSE(medium.isNull());
        EXPECT_STREQ(medium.type().buf(), "scattering");
        EXPECT_NEAR(real(medium, "anisotropy"), row.anisotropy, 1e-12);
        expectNear(rgba(medium, "color"), row.medium);
        if (k == 1) {
            EXPECT_EQ(real(layer, "roughness"), 12.5);
            EXPECT_EQ(real(layer, "ior"), 1.5);
            EXPECT_EQ(rgba(layer, "transmittance"), kWhite);
            EXPECT_EQ(real(base, "roughness"), 0);
            EXPECT_EQ(real(base, "ior"), 1.5);
            EXPECT_EQ(rgba(base, "transmittance"), kWhite);
        }
    }
    // The slope is the double just below 1.372: translucence 1 lands one step below 0.882.
    ks::Node one = make("urethane", "uOne");
    ASSERT_TRUE(one["translucence"].setReal(1));
    // EXPECT_EQ on purpose: EXPECT_DOUBLE_EQ accepts a difference of up to four steps and would
    // also pass for 0.882, hiding a change in the constant or in the order of the arithmetic.
    EXPECT_EQ(real(held(held(prep(one), "layer"), "scattering"), "anisotropy"), 0.8819999999999999);
}

TEST_F(MaterialNodes, PolypropyleneDefaults) {
    ks::Node smart = make("polypropylene", "pp");
    ks::Node base = prep(smart);
    ks::Node layer = held(base, "layer");
    ks::Node medium = held(layer, "scattering");
    ASSERT_FALSE(medium.isNull());
    EXPECT_STREQ(base.name().buf(), "pp_base");
    EXPECT_STREQ(layer.name().buf(), "pp_layer");
    EXPECT_STREQ(medium.name().buf(), "pp_sss");
    expectNear(rgba(medium, "color"), {0.643, 0.643, 0.643, 1});
    EXPECT_EQ(real(medium, "anisotropy"), 0);
    EXPECT_EQ(real(medium, "albedo"), 1);
    // Layer and base share these three values; only depth is checked on the base alone, where 0
    // differs from the 10 of glass.
    for (const ks::Node& n : {layer, base}) {
        SCOPED_TRACE(n.name().buf());
        EXPECT_EQ(real(n, "roughness"), 20);
        EXPECT_EQ(real(n, "ior"), 1.49);
        EXPECT_EQ(rgba(n, "transmittance"), kWhite);
    }
    EXPECT_EQ(real(base, "depth"), 0);
    ASSERT_TRUE(smart["transparency"].setReal(0.5));
    prep(smart);
    // The medium handle dates from the first prep, so this also shows that the second one updated
    // that medium in place. Transparency 0.5 gives slightly less than itself, 0.5 * 0.995 =
    // 0.4975.
    EXPECT_DOUBLE_EQ(real(medium, "anisotropy"), 0.4975);
}

TEST_F(MaterialNodes, GlassIorFollowsAComplexIorAndLetsGo) {
    ks::Node glass = make("glass", "gi");
    ks::Node ior = make("complexIor", "gi_ior");
    ASSERT_TRUE(glass["ior"].setReal(1.6));
    ASSERT_TRUE(glass["ior"].connect(ior.output("outValue")));
    ks::Node base = prep(glass);
    // The base is connected straight to the complexIor's output, not to the glass's input, so it
    // follows that output without passing through the glass.
    EXPECT_TRUE(sameOutput(base["ior"], ior.output("outValue")));
    EXPECT_DOUBLE_EQ(real(base, "ior"), 1.6);  // the glass's own value, not the connection's

    glass["ior"].disconnect();
    // Disconnecting the glass does not by itself touch the base; the prep has to remove the
    // connection it made earlier, or the base would keep following the complexIor.
    prep(glass);
    EXPECT_FALSE(base["ior"].connected());

    // water's ior arrives only through the matching copy, connection included.
    ks::Node water = make("water", "wi");
    ASSERT_TRUE(water["ior"].connect(ior.output("outValue")));
    EXPECT_TRUE(sameOutput(prep(water)["ior"], ior.output("outValue")));
}

TEST_F(MaterialNodes, MetalPresetsDriveTheConductorThroughAComplexIor) {
    const ks::Rgba grey{0.5, 0.5, 0.5, 1}, gold{0.982, 0.624, 0.227, 1};
    ks::Node metal = make("metal", "m");
    ks::Node conductor = prep(metal);
    EXPECT_STREQ(conductor.type().buf(), "conductor");
    EXPECT_STREQ(conductor.name().buf(), "m_custom");
    EXPECT_EQ(real(conductor, "roughness"), 10);
    ks::Node ior = scene.findNode("m_ior");
    ASSERT_FALSE(ior.isNull());
    EXPECT_STREQ(ior.type().buf(), "complexIor");
    // The default preset: the metal's type is written to the hidden complexIor, which turns it
    // into a colour.
    EXPECT_STREQ(ior["type"].asString(false).buf(), "gold");
    // The value read before the complexIor's first Prep; the connection is what renders.
    EXPECT_EQ(rgba(conductor, "reflectance"), grey);
    EXPECT_TRUE(sameOutput(conductor["reflectance"], ior.output("outColor")));
    EXPECT_EQ(ior.output("outColor").asRgba(), gold);

    ASSERT_TRUE(metal["type"].setString("custom"));
    ASSERT_TRUE(metal["color"].setRgba({0.1, 0.2, 0.3, 1}));
    // With "custom" the conductor takes the metal's own colour and must drop the connection, which
    // would otherwise win over the value. The top node stays the same, and the m_ior node is left
    // in the scene for a later preset.
    EXPECT_EQ(prep(metal).impl(), conductor.impl());
    EXPECT_EQ(rgba(conductor, "reflectance"), (ks::Rgba{0.1, 0.2, 0.3, 1}));
    EXPECT_FALSE(conductor["reflectance"].connected());
    EXPECT_EQ(scene.findNode("m_ior").impl(), ior.impl());

    // Counted while m_ior already exists, so switching back to a preset must find that node again
    // and add none.
    const uint64_t nodes = nodeCount();
    ASSERT_TRUE(metal["type"].setString("silver"));
    prep(metal);
    EXPECT_EQ(nodeCount(), nodes);
    EXPECT_STREQ(ior["type"].asString(false).buf(), "silver");
    EXPECT_TRUE(sameOutput(conductor["reflectance"], ior.output("outColor")));
    EXPECT_EQ(rgba(conductor, "reflectance"), gold);  // the previous run's colour
    // The conductor's constant lags one prep behind its connection: the prep that set "silver"
    // still copied gold, and this one copies silver. The connection is right from the first of the
    // two.
    prep(metal);
    EXPECT_EQ(rgba(conductor, "reflectance"), (ks::Rgba{0.922, 0.922, 0.913, 1}));

    // Letter case counts: "Custom" is handed on as a preset, which has no table.
    ks::Node upper = make("metal", "mu");
    ASSERT_TRUE(upper["type"].setString("Custom"));
    ks::Node upperConductor = prep(upper);
    ks::Node upperIor = scene.findNode("mu_ior");
    ASSERT_FALSE(upperIor.isNull());
    EXPECT_STREQ(upperIor["type"].asString(false).buf(), "Custom");
    EXPECT_TRUE(sameOutput(upperConductor["reflectance"], upperIor.output("outColor")));
    // An unknown preset is no failure: the prep succeeds and the connection is made, but the index
    // table comes out empty.
    EXPECT_EQ(upperIor.output("outIorN").asBuffer().count, 0u);
}

TEST_F(MaterialNodes, MetalRoughnessIsHalvedAndKeepsItsConnection) {
    ks::Node metal = make("metal", "mr");
    ks::Node rough = constant("mr_rough", 30);
    ASSERT_TRUE(metal["roughness"].connect(rough.output("outValue")));
    ks::Node conductor = prep(metal);
    // Half of the given roughness, held to 0 to 50: 30 gives 15, 150 stops at 50 and not 75, and
    // -5 gives 0. Unlike the ceramic's coat, the conductor keeps the connection beside the halved
    // constant, so both are checked after each change.
    for (const auto& [given, half] : {std::pair{30.0, 15.0}, {150.0, 50.0}, {-5.0, 0.0}}) {
        SCOPED_TRACE(given);
        ASSERT_TRUE(rough["value"].setReal(given));
        prep(metal);
        EXPECT_TRUE(sameOutput(conductor["roughness"], rough.output("outValue")));
        EXPECT_EQ(real(conductor, "roughness"), half);
    }
}

TEST_F(MaterialNodes, ColourConnections) {
    ks::Node tex = make("checker", "tex");
    const ks::Output texColor = tex.output("outColor");
    struct Row {
        const char* type;
        const char* hidden;  // the node holding the colour: base, or the medium
        const char* input;
        bool connected;
    };
    const Row rows[] = {
        {"glass", "base", "transmittance", true},
        {"water", "base", "transmittance", true},
        {"ceramic", "base", "reflectance", true},
        {"plastic", "base", "reflectance", true},
        {"polypropylene", "medium", "color", true},
        {"urethane", "medium", "color", false},  // computed once from the texture
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        ks::Node smart = make(row.type, (std::string("cc_") + row.type).c_str());
        ASSERT_TRUE(smart["color"].connect(texColor));
        ks::Node target = prep(smart);
        // For these two types the top node does not hold the colour; it sits two steps down, in
        // the layer's scattering medium.
        if (std::string(row.hidden) == "medium") target = held(held(target, "layer"), "scattering");
        EXPECT_EQ(sameOutput(target[row.input], texColor), row.connected);
        // Needed beside the line above for urethane: sameOutput is also false for a connection to
        // some other output, and only this shows that there is none at all. Its medium colour is
        // scaled from the input, so the texture cannot be passed on directly.
        EXPECT_EQ(target[row.input].connected(), row.connected);
    }
}

TEST_F(MaterialNodes, UrethaneRoughnessConnectionReachesBaseAndLayer) {
    ks::Node smart = make("urethane", "ur");
    ks::Node rough = constant("ur_rough", 30);
    ASSERT_TRUE(smart["roughness"].connect(rough.output("outValue")));
    ks::Node base = prep(smart);
    ks::Node layer = held(base, "layer");
    EXPECT_TRUE(sameOutput(base["roughness"], rough.output("outValue")));
    // The matching copy brings the connection to the base, but the base's own constant stays 0.
    // The layer gets the same connection with half the value, 30 / 2 = 15.
    EXPECT_EQ(real(base, "roughness"), 0);
    EXPECT_TRUE(sameOutput(layer["roughness"], rough.output("outValue")));
    EXPECT_EQ(real(layer, "roughness"), 15);
}

TEST_F(MaterialNodes, MaterialInputsReachTheTopNodeAndAreLetGo) {
    ks::Node opacity = constant("mi_opacity", 40);
    ks::Node bump = make("bumpMap", "mi_bump");
    // One type for each kind of network: a plain dielectric, a coated conductor and a layer with a
    // scattering medium. The opacity and bump nodes are shared by the three.
    for (const char* type : {"glass", "ceramic", "urethane"}) {
        SCOPED_TRACE(type);
        ks::Node smart = make(type, (std::string("mi_") + type).c_str());
        ASSERT_TRUE(smart["opacity"].connect(opacity.output("outValue")));
        ASSERT_TRUE(smart["normal"].connect(bump.output("outNormal")));
        ks::Node top = prep(smart);
        EXPECT_TRUE(sameOutput(top["opacity"], opacity.output("outValue")));
        EXPECT_TRUE(sameOutput(top["normal"], bump.output("outNormal")));
        smart["opacity"].disconnect();
        smart["normal"].disconnect();
        // The prep must carry over the missing connections too; copying only inputs that are
        // connected would leave the top node following the old opacity and bump.
        prep(smart);
        EXPECT_FALSE(top["opacity"].connected());
        EXPECT_FALSE(top["normal"].connected());
    }
}

TEST_F(MaterialNodes, RepeatedPrepFindsTheSameNetwork) {
    for (const char* type : {"glass", "water", "ceramic", "plastic", "urethane", "polypropylene"}) {
        SCOPED_TRACE(type);
        ks::Node smart = make(type, (std::string("rp_") + type).c_str());
        ks::Node first = prep(smart);
        // Taken after the first prep, which is the one that creates the hidden nodes.
        const uint64_t count = nodeCount();
        ks::Node second = prep(smart);
        EXPECT_EQ(nodeCount(), count);
        EXPECT_EQ(first.impl(), second.impl());
    }
}

TEST_F(MaterialNodes, HiddenNodeNamesTakenByUserNodes) {
    // A dielectric of the name is the helper; another type keeps its node and its value.
    ks::Node userDielectric = make("dielectric", "ua_base");
    ks::Node glassA = make("glass", "ua");
    // A node with both the expected name and type is taken over, even though the user made it, and
    // its transmittance is overwritten with the glass default.
    EXPECT_EQ(prep(glassA).impl(), userDielectric.impl());
    expectNear(rgba(userDielectric, "transmittance"), {0.94, 1, 1, 1});

    ks::Node userLambert = make("lambert", "ub_base");
    // The whole serialized text is kept, so a change to any input written there shows up, not just
    // one to the colour.
    const hl::String before = userLambert.serialize();
    ks::Node glassB = make("glass", "ub");
    ks::Node helper = prep(glassB);
    EXPECT_STREQ(helper.name().buf(), "ub_base_dielectric");
    EXPECT_STREQ(helper.type().buf(), "dielectric");
    EXPECT_STREQ(userLambert.serialize().buf(), before.buf());
    // The second prep has to find the helper under its typed name, although ub_base is still held
    // by the lambert; otherwise each prep could add another node.
    const uint64_t count = nodeCount();
    EXPECT_EQ(prep(glassB).impl(), helper.impl());
    EXPECT_EQ(nodeCount(), count);
}

TEST_F(MaterialNodes, ARenamedNodeBuildsANewNetworkAndLeavesTheOld) {
    ks::Node glass = make("glass", "rn");
    ks::Node old = prep(glass);
    scene.enableUndo();  // a removal kept for undo can be restored
    ASSERT_TRUE(scene.removeNode(glass));
    make("lambert", "rn");  // takes the name, so the restored glass gets another
    // The removed glass is looked up by the name it had on removal, even though a lambert now
    // carries it.
    auto* restored = static_cast<ks::impl::Scene*>(scene.impl())->restoreNode(hl::String("rn"));
    ASSERT_NE(restored, nullptr);
    ks::Node renamed(restored);
    // Stops the test if the glass got its old name back, since the checks below would then compare
    // a network with itself.
    ASSERT_STRNE(renamed.name().buf(), "rn");
    ks::Node fresh = prep(renamed);
    // Hidden names come from the node's name at the time of the prep, not from the one it had when
    // its first network was built. The old rn_base is neither renamed nor removed.
    EXPECT_EQ(std::string(fresh.name().buf()), std::string(renamed.name().buf()) + "_base");
    EXPECT_NE(fresh.impl(), old.impl());
    EXPECT_EQ(scene.findNode("rn_base").impl(), old.impl());
}

TEST_F(MaterialNodes, PrepFailuresKeepRecordOrderAndTheLastTopName) {
    // A water node has color but neither specularity nor roughness: ceramic's record lists
    // specularity first.
    ks::Node water = make("water", "notCeramic");
    void* slot = nullptr;
    {
        LogCapture log;
        // The callbacks are called directly, since a water node would not normally reach
        // ceramic's. The failed init still leaves a record in the slot, which the prep below uses
        // and ceramicFree releases.
        EXPECT_FALSE(ceramicInit(water.impl(), &slot));
        const std::string text = log.text();
        EXPECT_NE(text.find("Input 'specularity' not found on node 'notCeramic'."),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("nodeInit() failed for specularity"), std::string::npos) << text;
        // Water lacks roughness as well, so its absence from the log proves that the init stops at
        // the first missing input.
        EXPECT_EQ(text.find("roughness"), std::string::npos) << text;
    }
    ASSERT_NE(slot, nullptr);
    // Planted so that the check after the failed prep can tell an untouched name from one that was
    // cleared or replaced.
    static_cast<kn::CeramicNodeInfo*>(slot)->outNodeName = "previous";
    {
        LogCapture log;
        EXPECT_FALSE(ceramicPrep(water.impl(), slot));
        const std::string text = log.text();
        EXPECT_NE(text.find("Cannot prep 'specularity' due to null input."), std::string::npos)
            << text;
        EXPECT_NE(text.find("nodePrep() failed for specularity"), std::string::npos) << text;
    }
    EXPECT_STREQ(static_cast<kn::CeramicNodeInfo*>(slot)->outNodeName.buf(), "previous");
    EXPECT_TRUE(ceramicFree(nullptr, &slot));

    ks::Node glass = make("glass", "nullChecks");
    {
        LogCapture log;
        // One argument is null in each call and the other is real, so each of the two messages can
        // be traced to its own check.
        EXPECT_FALSE(glassPrep(nullptr, glass.data()));
        EXPECT_FALSE(urethanePrep(glass.impl(), nullptr));
        const std::string text = log.text();
        EXPECT_NE(text.find("Null node passed to getNodeInfo."), std::string::npos) << text;
        EXPECT_NE(text.find("Null data passed to getNodeInfo."), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace korvel_test
