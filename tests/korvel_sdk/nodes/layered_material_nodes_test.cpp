// principled, uber and carPaint through the SDK: nodes of the built-in definitions,
// Node::nodePrep, and the hidden networks they build inspected by name.
#include <functional>
#include <string>

#include "node_test_util.h"

namespace korvel_test {
namespace {

// Prepares layered material nodes and inspects the network that nodePrep builds next to them in
// the scene: a top blend whose slots hold substrate materials, each of which may carry a coat.
// Hidden nodes are found by the name of the smart node plus a suffix, so node names must be unique
// within a test. Most cases are table rows that run() sets up, prepares, checks and then prepares
// again. The remaining tests change one node between Preps to see what is reused, detached or left
// behind.
const ks::Rgba kWhite{1, 1, 1, 1};

// Helpers here return node handles that may be null, because a missing hidden node or an empty
// slot is often the expected result; callers test isNull() before reading inputs.
class LayeredMaterials : public NodeLibTest {
protected:
    /// An input by its dotted path ("base.weight").
    static ks::Input in(const ks::Node& n, const std::string& path) {
        // Only the first dot splits the path: "base.weight" becomes input base and its child
        // weight, and a path without a dot is a plain input.
        const auto dot = path.find('.');
        if (dot == std::string::npos) return n.input(path.c_str());
        return n.input(path.substr(0, dot).c_str()).input(path.substr(dot + 1).c_str());
    }
    ks::Node hidden(const ks::Node& smart, const char* suffix) {
        return scene.findNode(smart.name() + suffix);
    }
    // The outNode output holds the name of the top blend, not a handle, so the blend is looked up
    // in the scene after Prep.
    ks::Node prep(ks::Node& smart) {
        EXPECT_TRUE(smart.nodePrep()) << smart.name().buf();
        ks::Node top = scene.findNode(smart.output("outNode").asString());
        EXPECT_FALSE(top.isNull());
        return top;
    }
    /// The name of the material in slot k of a blend ("" when empty).
    static std::string slot(const ks::Node& blend, uint64_t k) {
        ks::Node m = blend["materials"].input(k).input("material").asNode(false);
        return m.isNull() ? std::string() : std::string(m.name().buf());
    }
    // In percent, unlike the weights on the smart nodes: a weight of 0.5 shows up as 50.
    static double slotOpacity(const ks::Node& blend, uint64_t k) {
        return blend["materials"].input(k).input("opacity").asReal(false);
    }
    // The coat is whatever node sits in the layer input; it is null when the substrate is
    // uncoated.
    static ks::Node coat(const ks::Node& substrate) { return substrate["layer"].asNode(false); }
    static void expectRgba(const ks::Rgba& got, const ks::Rgba& want) {
        EXPECT_NEAR(got.r, want.r, 1e-9);
        EXPECT_NEAR(got.g, want.g, 1e-9);
        EXPECT_NEAR(got.b, want.b, 1e-9);
        EXPECT_NEAR(got.a, want.a, 1e-9);
    }
    // Handles are created anew by each lookup, so two of them are compared by the object they
    // point to.
    static bool feeds(const ks::Input& in, const ks::Output& out) {
        return in.connected() && in.output().impl() == out.impl();
    }
    uint64_t nodeCount() { return scene.nodes(hl::String(), false).size(); }
    ks::Node checker(const char* name) { return make("checker", name); }

    struct Case {
        // Used both as the trace label and as the node name, and so as the prefix of every hidden
        // node of the case.
        const char* name;
        // Runs before the first Prep. Handles made here are gone by the time of check, which looks
        // source nodes up by name again.
        std::function<void(ks::Node&)> setup;
        std::function<void(ks::Node& smart, ks::Node& top)> check;
    };
    /// Each case on a fresh node: set up, Prep, check; a second Prep adds no node.
    void run(const char* type, const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ks::Node smart = make(type, c.name);
            c.setup(smart);
            ks::Node top = prep(smart);
            c.check(smart, top);
            // Counted after the check and before the second Prep, which must find the hidden nodes
            // by name and reuse them instead of creating more.
            const uint64_t count = nodeCount();
            ASSERT_TRUE(smart.nodePrep());
            EXPECT_EQ(nodeCount(), count);
        }
    }
};

// ---- principled ----

TEST_F(LayeredMaterials, PrincipledStack) {
    const auto none = [](ks::Node&) {};
    // In the order of the blend slots: slot 0 takes the first of these and slot 3 the last.
    const auto substrates = {"_blendC", "_blendS", "_blendD", "_blendO"};
    std::vector<Case> cases = {
        {"pDefaults", none,
         [&](ks::Node& p, ks::Node& top) {
             EXPECT_EQ(std::string(top.name().buf()), "pDefaults_blend");
             EXPECT_STREQ(top["mixing"].asString(false).buf(), "ordered");
             EXPECT_GE(top["materials"].inputCount(), 4u);
             // Weights at zero leave their slot empty, though the substrate nodes themselves
             // exist, as the coat checks below show.
             for (uint64_t k = 0; k < 3; ++k) EXPECT_EQ(slot(top, k), "") << k;
             EXPECT_EQ(slot(top, 3), "pDefaults_blendO");
             EXPECT_EQ(slotOpacity(top, 3), 100);
             ks::Node layer = hidden(p, "_layer");
             for (const char* s : substrates)
                 EXPECT_EQ(coat(hidden(p, s)).impl(), layer.impl()) << s;
             // The default specular weight shows up as a coat opacity of 100, and a single coat
             // node is shared by all four substrates.
             EXPECT_EQ(layer["surfaceOpacity"].asReal(false), 100);
             EXPECT_STREQ(layer["mediumOpacity"].asString(false).buf(), "ignore");
             expectRgba(hidden(p, "_blendO")["reflectance"].asRgba(false), {0.5, 0.5, 0.5, 1});
             // With a constant weight the colour is multiplied during Prep, so no helper node for
             // the product is made.
             EXPECT_TRUE(hidden(p, "_blendColorAO").isNull());
         }},
        {"pMetal1", [](ks::Node& p) { in(p, "base.metallic").setReal(1); },
         [](ks::Node&, ks::Node& top) {
             EXPECT_EQ(slot(top, 0), "pMetal1_blendC");
             EXPECT_EQ(slotOpacity(top, 0), 100);
             // Slot 0 at 100 covers everything, so the slots after it are left empty.
             for (uint64_t k = 1; k < 4; ++k) EXPECT_EQ(slot(top, k), "") << k;
         }},
        {"pMetalHalf", [](ks::Node& p) { in(p, "base.metallic").setReal(0.5); },
         [](ks::Node&, ks::Node& top) {
             EXPECT_EQ(slot(top, 0), "pMetalHalf_blendC");
             // Slot opacities are not scaled to add up to 100: half metal gives 50 in slot 0 while
             // the last slot stays at 100.
             EXPECT_EQ(slotOpacity(top, 0), 50);
             EXPECT_EQ(slot(top, 3), "pMetalHalf_blendO");
             EXPECT_EQ(slotOpacity(top, 3), 100);
         }},
        {"pSss", [](ks::Node& p) { in(p, "subsurface.weight").setReal(1); },
         [](ks::Node&, ks::Node& top) {
             EXPECT_EQ(slot(top, 0), "");
             // Subsurface weight 1 fills slot 1 completely, and again nothing is placed in the
             // slots below it.
             EXPECT_EQ(slot(top, 1), "pSss_blendS");
             EXPECT_EQ(slotOpacity(top, 1), 100);
             EXPECT_EQ(slot(top, 2), "");
             EXPECT_EQ(slot(top, 3), "");
         }},
        {"pBright",
         [](ks::Node& p) {
             in(p, "base.color").setRgba({0.8, 0.2, 0.2, 1});
             in(p, "base.weight").setReal(2);
         },
         [&](ks::Node& p, ks::Node&) {
             for (const char* s : {"_blendO", "_blendC"}) {
                 ks::Input r = hidden(p, s)["reflectance"];
                 // 0.8 * 2 = 1.6 and 0.2 * 2 = 0.4: the product is not limited to 1, and alpha is
                 // left out of the multiplication.
                 expectRgba(r.asRgba(false), {1.6, 0.4, 0.4, 1});
                 EXPECT_FALSE(r.connected());
             }
         }},
        {"pNoWeight",
         [](ks::Node& p) {
             in(p, "base.color").setRgba({0.8, 0.2, 0.2, 1});
             in(p, "base.weight").setReal(0);
         },
         [&](ks::Node& p, ks::Node&) {
             // Weight 0 gives black with alpha still 1, as a constant on both substrates.
             for (const char* s : {"_blendO", "_blendC"})
                 expectRgba(hidden(p, s)["reflectance"].asRgba(false), {0, 0, 0, 1});
         }},
        {"pIor",
         [&](ks::Node& p) {
             ks::Node ior = make("complexIor", "pIor_src");
             ASSERT_TRUE(in(p, "base.color").connect(ior.output("outColor")));
         },
         [&](ks::Node& p, ks::Node&) {
             // With the weight left constant at its default, the connected colour is linked
             // directly to both reflectances and no multiplying nodes appear.
             const ks::Output src = scene.findNode("pIor_src").output("outColor");
             for (const char* s : {"_blendO", "_blendC"})
                 EXPECT_TRUE(feeds(hidden(p, s)["reflectance"], src)) << s;
             EXPECT_TRUE(hidden(p, "_blendColorAO").isNull());
             EXPECT_TRUE(hidden(p, "_baseWeightS2V").isNull());
         }},
        {"pWeightTex",
         [&](ks::Node& p) {
             ks::Node tex = checker("pWeightTex_src");
             in(p, "base.color").setRgba({0.8, 0.2, 0.2, 1});
             ASSERT_TRUE(in(p, "base.weight").connect(tex.output("outAverage")));
         },
         [&](ks::Node& p, ks::Node&) {
             // A textured weight cannot be multiplied during Prep, so a small network does it: the
             // scalar is widened to a vector, which a colour blend multiplies with the base
             // colour.
             ks::Node s2v = hidden(p, "_baseWeightS2V");
             ks::Node cb = hidden(p, "_blendColorAO");
             ASSERT_FALSE(s2v.isNull());
             ASSERT_FALSE(cb.isNull());
             const ks::Output tex = scene.findNode("pWeightTex_src").output("outAverage");
             EXPECT_TRUE(feeds(s2v["all"], tex));
             // The stored value beside the connection is set to 1.
             EXPECT_EQ(s2v["all"].asReal(false), 1);
             ks::Input colors = cb["colors"];
             ASSERT_GE(colors.inputCount(), 2u);
             // The index is cast because a bare 0 could equally be a null const char*, making the
             // call to input() ambiguous. Other indices, such as 2, need no cast.
             EXPECT_STREQ(colors.input(uint64_t(0)).input("blendMode").asString(false).buf(),
                          "multiply");
             EXPECT_TRUE(feeds(colors.input(uint64_t(0)).input("color"), s2v.output("outVec3")));
             ks::Input second = colors.input(uint64_t(1)).input("color");
             expectRgba(second.asRgba(false), {0.8, 0.2, 0.2, 1});
             // The base colour is constant in this case, so it is copied into the second element
             // instead of being linked.
             EXPECT_FALSE(second.connected());
             for (const char* s : {"_blendO", "_blendC"})
                 EXPECT_TRUE(feeds(hidden(p, s)["reflectance"], cb.output("outColor"))) << s;
         }},
        {"pNoSpec", [](ks::Node& p) { in(p, "specular.weight").setReal(0); },
         [&](ks::Node& p, ks::Node&) {
             for (const char* s : substrates) EXPECT_TRUE(coat(hidden(p, s)).isNull()) << s;
         }},
        {"pTransTex",
         [&](ks::Node& p) {
             ks::Node tex = checker("pTransTex_src");
             ASSERT_TRUE(in(p, "transmission.weight").connect(tex.output("outAverage")));
         },
         [&](ks::Node&, ks::Node& top) {
             // A textured weight may vary over the surface, so slot 2 takes the texture as its
             // opacity and slot 3 stays filled. A constant weight of 1, as in pSss, would empty
             // it.
             EXPECT_EQ(slot(top, 2), "pTransTex_blendD");
             EXPECT_TRUE(feeds(top["materials"].input(2).input("opacity"),
                               scene.findNode("pTransTex_src").output("outAverage")));
             EXPECT_EQ(slot(top, 3), "pTransTex_blendO");
         }},
    };
    run("principled", cases);
}

TEST_F(LayeredMaterials, PrincipledCoatFollowsSpecularWeightAndSlotsNeverShrink) {
    ks::Node p = make("principled", "pc");
    ks::Node top = prep(p);
    // The handle is fetched once and used throughout, because later Preps are expected to keep
    // this same layer node.
    ks::Node layer = hidden(p, "_layer");
    in(p, "specular.weight").setReal(0.4);
    prep(p);
    // 0.4 becomes 40 percent on the coat that is already there.
    EXPECT_EQ(layer["surfaceOpacity"].asReal(false), 40);
    in(p, "specular.weight").setReal(0);
    prep(p);
    // Weight 0 only detaches the coat from the substrates; the node remains in the scene and keeps
    // its last opacity of 40.
    for (const char* s : {"_blendC", "_blendS", "_blendD", "_blendO"})
        EXPECT_TRUE(coat(hidden(p, s)).isNull()) << s;
    EXPECT_EQ(layer["surfaceOpacity"].asReal(false), 40);  // left as it was
    in(p, "specular.weight").setReal(1);
    prep(p);
    for (const char* s : {"_blendC", "_blendS", "_blendD", "_blendO"})
        EXPECT_EQ(coat(hidden(p, s)).impl(), layer.impl()) << s;

    // A stored scene's longer array keeps its elements.
    top["materials"].appendElement();
    top["materials"].appendElement();
    // The array now has two elements more than Prep made, and the next Prep must not cut it back.
    // The carPaint blend behaves differently and does shrink.
    const uint64_t stored = top["materials"].inputCount();
    prep(p);
    EXPECT_EQ(top["materials"].inputCount(), stored);
}

// ---- uber ----

TEST_F(LayeredMaterials, UberStack) {
    // This fixed text stands between the node name and the letter of a substrate, and on its own
    // it ends the name of the top blend. It must match what the uber node uses, or the lookups
    // return null.
    const std::string tag = "t1gy2fk_w4";
    const auto none = [](ks::Node&) {};
    const auto sub = [&](const ks::Node& u, const char* s) {
        return scene.findNode(u.name() + tag.c_str() + s);
    };
    const auto substrates = {"C", "S", "D", "O"};
    const auto film = [](const char* applyTo) {
        // applyTo is captured by value, since the returned setup runs long after film() has
        // returned.
        return [applyTo](ks::Node& u) {
            in(u, "thinFilm.thickness").setReal(400);
            in(u, "thinFilm.applyTo").setString(applyTo);
        };
    };
    const auto filmCheck = [&](bool onMetal, bool onSheet) {
        // The two flags are parameters of a call that is over when the check runs, so they are
        // copied. The rest is captured by reference and belongs to the test body, which outlives
        // run().
        return [&, onMetal, onSheet](ks::Node& u, ks::Node&) {
            ks::Node tf = hidden(u, "_TF");
            ASSERT_FALSE(tf.isNull());
            EXPECT_EQ(tf["thickness"].asReal(false), 400);
            // Comparing the equality with the flag tests both directions: the film must be
            // attached where it is asked for and absent where it is not.
            EXPECT_EQ(sub(u, "C")["thinFilm"].asNode(false).impl() == tf.impl(), onMetal);
            EXPECT_EQ(hidden(u, "_sheet")["thinFilm"].asNode(false).impl() == tf.impl(), onSheet);
        };
    };
    std::vector<Case> cases = {
        {"uDefaults", none,
         [&](ks::Node& u, ks::Node& top) {
             EXPECT_EQ(std::string(top.name().buf()), "uDefaults" + tag);
             // All four substrates are created even though only the last one is placed in a slot
             // by default.
             for (const char* s : substrates) EXPECT_FALSE(sub(u, s).isNull()) << s;
             EXPECT_GE(top["materials"].inputCount(), 6u);
             ks::Node sheet = hidden(u, "_sheet");
             ASSERT_FALSE(sheet.isNull());
             for (const char* s : substrates) EXPECT_EQ(coat(sub(u, s)).impl(), sheet.impl()) << s;
             EXPECT_EQ(sheet["surfaceOpacity"].asReal(false), 100);
             expectRgba(sheet["transmittance"].asRgba(false), kWhite);
             // These helper nodes are created only when a case needs them, so the defaults must
             // not leave any in the scene.
             for (const char* s : {"_TF", "_tcb", "_lss"}) EXPECT_TRUE(hidden(u, s).isNull()) << s;
             for (uint64_t k = 0; k < 5; ++k) EXPECT_EQ(slot(top, k), "") << k;
             // The blend has at least six slots here against four for principled, and the opaque
             // substrate comes last, in slot 5.
             EXPECT_EQ(slot(top, 5), "uDefaults" + tag + "O");
             EXPECT_EQ(slotOpacity(top, 5), 100);
         }},
        {"uNoSpec", [](ks::Node& u) { in(u, "specular.weight").setReal(0); },
         [&](ks::Node& u, ks::Node&) {
             // Without specular and with the medium at its defaults the sheet would do nothing, so
             // it is not created at all.
             EXPECT_TRUE(hidden(u, "_sheet").isNull());
             for (const char* s : substrates) EXPECT_TRUE(coat(sub(u, s)).isNull()) << s;
         }},
        {"uTint",
         [](ks::Node& u) {
             in(u, "specular.weight").setReal(0);
             in(u, "thinMedium.weight").setReal(0.5);
             in(u, "thinMedium.color").setRgba({1, 0.5, 0.5, 1});
         },
         [&](ks::Node& u, ks::Node&) {
             // The tint is a two-element blend: the medium colour multiplied over plain white,
             // with the medium weight as the opacity of the first element.
             ks::Node tcb = hidden(u, "_tcb");
             ASSERT_FALSE(tcb.isNull());
             ks::Input colors = tcb["colors"];
             ASSERT_GE(colors.inputCount(), 2u);
             ks::Input first = colors.input(uint64_t(0));
             EXPECT_STREQ(first.input("blendMode").asString(false).buf(), "multiply");
             expectRgba(first.input("color").asRgba(false), {1, 0.5, 0.5, 1});
             // Here the opacity is the plain fraction 0.5, not a percentage as in the slots of the
             // material blend.
             EXPECT_EQ(first.input("opacity").asReal(false), 0.5);
             ks::Input second = colors.input(uint64_t(1));
             EXPECT_STREQ(second.input("blendMode").asString(false).buf(), "normal");
             expectRgba(second.input("color").asRgba(false), kWhite);
             EXPECT_EQ(second.input("opacity").asReal(false), 1);
             ks::Node sheet = hidden(u, "_sheet");
             // A coloured medium is reason enough for a sheet even with specular weight 0, in
             // contrast to uNoSpec.
             EXPECT_TRUE(feeds(sheet["transmittance"], tcb.output("outColor")));
             EXPECT_EQ(coat(sub(u, "O")).impl(), sheet.impl());
             EXPECT_TRUE(hidden(u, "_lss").isNull());  // albedo 0: no scattering
         }},
        {"uWhiteMedium",
         [](ks::Node& u) {
             in(u, "specular.weight").setReal(0);
             in(u, "thinMedium.weight").setReal(0.5);
         },
         [&](ks::Node& u, ks::Node&) {
             // A weight of 0.5 alone changes nothing while the medium is white and its albedo 0,
             // so there is still no sheet.
             EXPECT_TRUE(hidden(u, "_sheet").isNull());
             for (const char* s : substrates) EXPECT_TRUE(coat(sub(u, s)).isNull()) << s;
         }},
        {"uScatter",
         [](ks::Node& u) {
             in(u, "thinMedium.weight").setReal(0.5);
             in(u, "thinMedium.albedo").setReal(0.8);
         },
         [&](ks::Node& u, ks::Node&) {
             ks::Node lss = hidden(u, "_lss");
             ASSERT_FALSE(lss.isNull());
             EXPECT_EQ(hidden(u, "_sheet")["scattering"].asNode(false).impl(), lss.impl());
             // The medium weight is folded into the albedo: 0.5 * 0.8 = 0.4.
             EXPECT_DOUBLE_EQ(lss["albedo"].asReal(false), 0.4);
             // Both factors are constants, so their product is stored directly and no helper node
             // appears.
             EXPECT_TRUE(hidden(u, "_lssa").isNull());
         }},
        {"uAlone",
         [](ks::Node& u) {
             in(u, "thinMedium.substrate").setString("disabled");
             in(u, "base.metallic").setReal(0.5);
             in(u, "transmission.weight").setReal(1);
         },
         [&](ks::Node&, ks::Node& top) {
             // With the substrate disabled the sheet itself becomes the material, in slot 0 at
             // 100. The metallic and transmission weights set above then have no effect on the
             // slots.
             EXPECT_EQ(slot(top, 0), "uAlone_sheet");
             EXPECT_EQ(slotOpacity(top, 0), 100);
             for (uint64_t k = 1; k < 6; ++k) EXPECT_EQ(slot(top, k), "") << k;
         }},
        {"uFilmMetal", film("metallic"), filmCheck(true, false)},
        {"uFilmCoat", film("specular"), filmCheck(false, true)},
        {"uFilmBoth", film("both"), filmCheck(true, true)},
        {"uNormal",
         [&](ks::Node& u) {
             in(u, "base.metallic").setReal(0.5);
             ks::Node bump = make("bumpMap", "uNormal_bump");
             ASSERT_TRUE(u["normal"].connect(bump.output("outNormal")));
         },
         [&](ks::Node&, ks::Node& top) {
             const ks::Output bump = scene.findNode("uNormal_bump").output("outNormal");
             // The normal goes to the individual materials and not to the blend that holds them.
             EXPECT_FALSE(top["normal"].connected());
             int held = 0;
             for (uint64_t k = 0; k < top["materials"].inputCount(); ++k) {
                 ks::Node m = top["materials"].input(k).input("material").asNode(false);
                 // Empty slots are normal in this blend and hold nothing to check.
                 if (m.isNull()) continue;
                 ++held;
                 EXPECT_TRUE(feeds(m["normal"], bump)) << m.name().buf();
             }
             // Half metal fills two slots, one metallic and one for the rest. The count also keeps
             // the loop from passing without having found any material.
             EXPECT_EQ(held, 2);
         }},
        {"uMetalTrans",
         [](ks::Node& u) {
             in(u, "base.metallic").setReal(0.5);
             in(u, "transmission.weight").setReal(1);
         },
         [&](ks::Node&, ks::Node& top) {
             EXPECT_EQ(slot(top, 1), "uMetalTrans" + tag + "C");
             // Metal takes 50 in slot 1 and full transmission 100 in slot 3. As that slot covers
             // what remains, slot 5 is left empty.
             EXPECT_EQ(slotOpacity(top, 1), 50);
             EXPECT_EQ(slot(top, 2), "");
             EXPECT_EQ(slot(top, 3), "uMetalTrans" + tag + "D");
             EXPECT_EQ(slotOpacity(top, 3), 100);
             EXPECT_EQ(slot(top, 5), "");
         }},
        {"uBright",
         [](ks::Node& u) {
             in(u, "base.color").setRgba({0.8, 0.2, 0.2, 1});
             in(u, "base.weight").setReal(2);
         },
         [&](ks::Node& u, ks::Node&) {
             // The same unlimited product as for principled: 0.8 * 2 = 1.6, written to both
             // substrates as a constant.
             for (const char* s : {"O", "C"})
                 expectRgba(sub(u, s)["reflectance"].asRgba(false), {1.6, 0.4, 0.4, 1});
         }},
    };
    run("uber", cases);
}

// ---- carPaint ----

TEST_F(LayeredMaterials, CarPaintNetwork) {
    const auto none = [](ks::Node&) {};
    const auto absent = [&](const ks::Node& c, std::initializer_list<const char*> suffixes) {
        for (const char* s : suffixes) EXPECT_TRUE(hidden(c, s).isNull()) << s;
    };
    // The length is compared exactly in this test, because carPaint sizes its array to the
    // materials in use, whereas the other two may keep spare slots.
    const auto elements = [](const ks::Node& top) { return top["materials"].inputCount(); };
    std::vector<Case> cases = {
        {"cDefaults", none,
         [&](ks::Node& c, ks::Node& top) {
             EXPECT_EQ(std::string(top.name().buf()), "cDefaults__blend__");
             EXPECT_STREQ(top["mixing"].asString(false).buf(), "unordered");
             EXPECT_EQ(elements(top), 1u);
             EXPECT_EQ(slot(top, 0), "cDefaults__paintMat__");
             EXPECT_EQ(slotOpacity(top, 0), 100);
             absent(c, {"__flakes__", "__orangePeelTex__", "__orangePeelBump__", "__scratches__"});
             ks::Node rgb = hidden(c, "__candyRgb__");
             ks::Node val = hidden(c, "__candyVal__");
             ASSERT_FALSE(rgb.isNull());
             ASSERT_FALSE(val.isNull());
             // The candy amount is not folded into a constant: a value node takes 0.6 and 0.35
             // with the operation "power" and drives the brightness of the colour node.
             EXPECT_TRUE(feeds(rgb["brightness"], val.output("outValue")));
             EXPECT_STREQ(val["operation"].asString(false).buf(), "power");
             EXPECT_EQ(val["valueA"].asReal(false), 0.6);
             EXPECT_EQ(val["valueB"].asReal(false), 0.35);
             for (const char* s : {"__paintLayer__", "__flakesLayer__"}) {
                 // One candy colour serves both layers, so the paint and the flakes are tinted
                 // alike.
                 EXPECT_TRUE(feeds(hidden(c, s)["transmittance"], rgb.output("outColor"))) << s;
                 EXPECT_EQ(hidden(c, s)["ior"].asReal(false), 1.35);
             }
             ks::Node paint = hidden(c, "__paintMat__");
             EXPECT_DOUBLE_EQ(paint["roughness"].asReal(false), 59);
             EXPECT_EQ(paint["layer"].asNode(false).impl(), hidden(c, "__paintLayer__").impl());
             EXPECT_EQ(hidden(c, "__paintLayer__")["roughness"].asReal(false), 0);
             // With neither orange peel nor scratches there is nothing to bend the normal, so the
             // input stays open.
             EXPECT_FALSE(paint["normal"].connected());
         }},
        {"cNoCandy", [](ks::Node& c) { c["candy"].setReal(0); },
         [&](ks::Node& c, ks::Node&) {
             absent(c, {"__candyRgb__", "__candyVal__"});
             for (const char* s : {"__paintLayer__", "__flakesLayer__"}) {
                 // Candy 0 leaves both layers with a constant white transmittance, and neither of
                 // the two candy nodes is made.
                 expectRgba(hidden(c, s)["transmittance"].asRgba(false), kWhite);
                 EXPECT_FALSE(hidden(c, s)["transmittance"].connected());
             }
         }},
        {"cFlakes", [](ks::Node& c) { in(c, "flakes.strength").setReal(0.3); },
         [&](ks::Node& c, ks::Node& top) {
             // Flakes add a second element after the paint, with strength 0.3 turned into an
             // opacity of 30.
             ASSERT_EQ(elements(top), 2u);
             EXPECT_EQ(slot(top, 1), "cFlakes__flakesMat__");
             EXPECT_DOUBLE_EQ(slotOpacity(top, 1), 30);
             ks::Node f = hidden(c, "__flakes__");
             ASSERT_FALSE(f.isNull());
             EXPECT_EQ(f["size"].asReal(false), 0.125);
             EXPECT_EQ(f["variation"].asReal(false), 0.5);
             EXPECT_EQ(f["density"].asReal(false), 0.75);
             EXPECT_STREQ(f["space"].asString(false).buf(), "world");
             ks::Node mat = hidden(c, "__flakesMat__");
             // One flake texture drives both the normal and the opacity of the flake material, so
             // the two patterns coincide.
             EXPECT_TRUE(feeds(mat["normal"], f.output("outNormal")));
             EXPECT_TRUE(feeds(mat["opacity"], f.output("outAlpha")));
             EXPECT_EQ(mat["roughness"].asReal(false), 25);
         }},
        {"cFlakesNoDensity",
         [](ks::Node& c) {
             in(c, "flakes.strength").setReal(0.3);
             in(c, "flakes.density").setReal(0);
         },
         [&](ks::Node& c, ks::Node& top) {
             // Density 0 counts as no flakes even though the strength is set: neither the second
             // element nor the texture appears.
             EXPECT_EQ(elements(top), 1u);
             absent(c, {"__flakes__"});
         }},
        {"cPeel",
         [](ks::Node& c) {
             in(c, "orangePeel.strength").setReal(0.2);
             in(c, "orangePeel.size").setReal(0.5);
         },
         [&](ks::Node& c, ks::Node&) {
             ks::Node bump = hidden(c, "__orangePeelBump__");
             ks::Node vor = hidden(c, "__orangePeelTex__");
             ASSERT_FALSE(bump.isNull());
             ASSERT_FALSE(vor.isNull());
             EXPECT_DOUBLE_EQ(bump["strength"].asReal(false), 0.0625);
             EXPECT_DOUBLE_EQ(vor["scale"].asReal(false), 0.025);
             EXPECT_EQ(vor["jitter"].asReal(false), 1);
             // The chain runs from the texture through the bump node to the paint; its own normal
             // input stays open because there are no scratches to pass on.
             EXPECT_TRUE(feeds(hidden(c, "__paintMat__")["normal"], bump.output("outNormal")));
             EXPECT_TRUE(feeds(bump["map"], vor.output("outValue")));
             EXPECT_FALSE(bump["normal"].connected());
             absent(c, {"__scratches__"});
             // The cosine and sine of 45 degrees, so the matrix below turns the texture by that
             // angle about z.
             const double k = 0.7071067811865476;
             const ks::Mat4 m = vor["xform"].asMat4(false);
             const double want[16] = {k, k, 0, 0, -k, k, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
             // Index i is read row by row: i = 1 is row 0, column 1 with k, and i = 4 is row 1,
             // column 0 with -k. The comparison is exact, so k must be the same double that the
             // node uses.
             for (int i = 0; i < 16; ++i) EXPECT_EQ(m(i / 4, i % 4), want[i]) << i;
             EXPECT_STREQ(vor["mode"].asString(false).buf(), "voronoise");
             EXPECT_EQ(vor["min"].asReal(false), -100);
             EXPECT_EQ(vor["max"].asReal(false), 100);
             EXPECT_TRUE(vor["invert"].asBool(false));
         }},
        {"cPeelScratch",
         [](ks::Node& c) {
             in(c, "orangePeel.strength").setReal(0.2);
             in(c, "scratches.size").setReal(0.5);
             in(c, "scratches.depth").setReal(0.1);
         },
         [&](ks::Node& c, ks::Node&) {
             ks::Node bump = hidden(c, "__orangePeelBump__");
             ks::Node scratch = hidden(c, "__scratches__");
             ASSERT_FALSE(scratch.isNull());
             EXPECT_DOUBLE_EQ(bump["strength"].asReal(false), 0.0875);
             EXPECT_DOUBLE_EQ(scratch["depth"].asReal(false), 0.15);
             EXPECT_EQ(scratch["scale"].asReal(false), 0.5);
             // With both effects on, the scratches feed the normal of the bump node, so the paint
             // receives the two combined through a single connection.
             EXPECT_TRUE(feeds(bump["normal"], scratch.output("outNormal")));
         }},
        {"cScratch", [](ks::Node& c) { in(c, "scratches.size").setReal(0.5); },
         [&](ks::Node& c, ks::Node&) {
             ks::Node scratch = hidden(c, "__scratches__");
             ASSERT_FALSE(scratch.isNull());
             // Without orange peel there is no bump node in between, and the scratches connect to
             // the paint directly.
             EXPECT_TRUE(feeds(hidden(c, "__paintMat__")["normal"], scratch.output("outNormal")));
             EXPECT_DOUBLE_EQ(scratch["depth"].asReal(false), 0.05);
             absent(c, {"__orangePeelBump__"});
         }},
        {"cRough", [](ks::Node& c) { c["roughness"].setReal(0.05); },
         [&](ks::Node& c, ks::Node&) {
             // The roughness 0.05 arrives as 5 percent, and only on the paint's layer; the layer
             // of the flakes stays at 0.
             EXPECT_DOUBLE_EQ(hidden(c, "__paintLayer__")["roughness"].asReal(false), 5);
             EXPECT_EQ(hidden(c, "__flakesLayer__")["roughness"].asReal(false), 0);
         }},
    };
    run("carPaint", cases);
}

TEST_F(LayeredMaterials, CarPaintFlakesTurnedOffLeaveTheirTexture) {
    ks::Node c = make("carPaint", "cOff");
    in(c, "flakes.strength").setReal(0.3);
    ks::Node top = prep(c);
    ASSERT_EQ(top["materials"].inputCount(), 2u);
    in(c, "flakes.strength").setReal(0);
    prep(c);
    // Turning the flakes off removes the second element, leaving the paint in slot 0.
    EXPECT_EQ(top["materials"].inputCount(), 1u);
    EXPECT_EQ(slot(top, 0), "cOff__paintMat__");
    // The flake material is still in the scene although no slot holds it, so it can be looked up
    // and its inputs examined.
    ks::Node mat = hidden(c, "__flakesMat__");
    // Both links to the texture are cut, so the unused material no longer refers to it.
    EXPECT_FALSE(mat["normal"].connected());
    EXPECT_FALSE(mat["opacity"].connected());
    // The texture node itself is not deleted. A case that expects it to be absent therefore needs
    // a node that never had flakes.
    EXPECT_FALSE(hidden(c, "__flakes__").isNull());
}

}  // namespace
}  // namespace korvel_test
