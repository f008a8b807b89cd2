// Building the layered materials from their nodes: configurations, side masks, the medium's
// constants and the failures.
#include "korvel/core/materials/material_layer.h"

#include <gtest/gtest.h>

#include <string>

#include "../runtime/log_capture.h"
#include "korvel/core/materials/material_std.h"
#include "korvel/core/materials/material_substrate.h"
#include "layered_fixture.h"

namespace korvel_test {
namespace {

using hl::korvel::Material;
using hl::korvel::MaterialLayer;
using hl::korvel::MaterialStd;
using hl::korvel::MaterialSubstrate;
using hl::korvel_sdk::Node;

class LayeredUpdateTest : public LayeredFixture {
protected:
    // Keeps only the error texts, in the order they were logged, so that notes and warnings cannot
    // disturb the exact comparisons. The texts are copied and stay valid after the capture is
    // gone.
    static std::vector<std::string> errors(const LogCapture& log) {
        std::vector<std::string> out;
        for (const auto& m : log.messages())
            if (m.type == hl::LogType::Error) out.push_back(m.text);
        return out;
    }
};

// Both classes are built from the same node, and their configuration is read straight after
// construction, without prepare(). The table lists where they agree and the one row where they do
// not.
TEST_F(LayeredUpdateTest, SideMasksOfBothClasses) {
    struct Case {
        const char* type;
        bool layer;
        // A bit mask. The opaque bases give 1 and the subsurface base, which only transmits, gives
        // 2, so a coat that reflects above it makes 1 + 2 = 3. A sheet's 15 is 7 + 8.
        int legacySides;
        int stdSides;
        // Differs from the layer column for the sheets: they are made without a coat but still
        // have a layer, since a sheet serves as its own.
        bool legacyCoat;
        bool stdCoat;
    };
    const Case cases[] = {
        // A sheet has no body: 0x8 besides both sides and both layers.
        {"sheet", false, 15, 15, true, true},
        {"complexSheet", false, 15, 15, true, true},
        {"subsurface", true, 3, 2, true, true},  // the default coat is smooth
        {"subsurface", false, 2, 2, false, false},
        {"orenNayar", true, 1, 1, true, true},
        {"orenNayar", false, 1, 1, false, false},
        {"dielectric", true, 7, 7, true, true},
        {"dielectric", false, 7, 7, false, false},
        {"conductor", true, 1, 1, true, true},
        {"conductor", false, 1, 1, false, false},
        {"complexMaterial", true, 1, 1, true, true},
        {"complexMaterial", false, 7, 7, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.layer ? " coated" : ""));
        Node n = c.layer ? coated(c.type) : make(c.type);
        MaterialLayer legacy(n);
        MaterialStd standard(n);
        EXPECT_FALSE(legacy.invalid);
        EXPECT_FALSE(standard.invalid);
        EXPECT_EQ(legacy.sides, c.legacySides);
        EXPECT_EQ(standard.sides, c.stdSides);
        EXPECT_EQ(!legacy.layerNode.isNull(), c.legacyCoat);
        EXPECT_EQ(!standard.layerNode.isNull(), c.stdCoat);
        EXPECT_EQ(legacy.componentCount, c.legacyCoat ? 2u : 1u);
        EXPECT_EQ(standard.componentCount, c.stdCoat ? 2u : 1u);
        EXPECT_NE(standard.activeBsdf, nullptr);
        // Without a coat the legacy class leaves this pointer null, whereas the other class always
        // sets it in these cases. Code that follows it has to check for a layer first.
        EXPECT_EQ(legacy.activeBsdf == nullptr, !c.legacyCoat);
    }

    // A coated dielectric refracts below its coat in both materials.
    MaterialLayer glass(coated("dielectric"));
    EXPECT_TRUE(glass.dielectricBase);
    // The pointer leads into the object itself, so it only holds for the material at this address.
    EXPECT_EQ(glass.activeBsdf, &glass.baseBsdf);
    MaterialStd cpuGlass(coated("dielectric"));
    EXPECT_TRUE(cpuGlass.dielectricBase);
    EXPECT_TRUE(cpuGlass.activeTransmits);
    EXPECT_EQ(cpuGlass.activeBsdf, &cpuGlass.baseBsdf);

    // Only a rough coat over a subsurface base lets the CPU core's material reflect light.
    Node layer;
    Node skin = coated("subsurface", 0, &layer);
    // Roughness 30 changes the second class from 2, its value with the smooth coat in the table,
    // to 3. The legacy class gives 3 in both cases.
    setReal(layer, "roughness", 30);
    EXPECT_EQ(MaterialStd(skin).sides, 3);
    MaterialLayer legacy(skin);
    EXPECT_EQ(legacy.sides, 3);
    EXPECT_TRUE(legacy.subsurfaceBase);
}

// Construction does not throw on an unsuitable node; it logs an error and sets the invalid flag.
// Each block has a capture of its own, so its list holds only the messages of that block.
TEST_F(LayeredUpdateTest, FailuresAndTheirMessages) {
    {
        LogCapture log;
        MaterialLayer m(make("emitter"));
        MaterialStd s(make("lambert"));
        EXPECT_TRUE(m.invalid);
        EXPECT_TRUE(s.invalid);
        EXPECT_FALSE(m.update());
        const auto e = errors(log);
        // At least two, not exactly two, because the update() call above may log again. The check
        // also guards the two index accesses that follow.
        ASSERT_GE(e.size(), 2u);
        EXPECT_EQ(e[0], "Cannot create MaterialLayerOld from an emitter.");
        // The second message comes from MaterialStd, yet it carries the same class name as the
        // first: the text does not tell which of the two classes failed.
        EXPECT_EQ(e[1], "Cannot create MaterialLayerOld from a lambert.");
    }
    {
        LogCapture log;
        EXPECT_TRUE(hl::korvel::layerOf(Node()).isNull());
        Node value = make("keValue");
        EXPECT_TRUE(hl::korvel::layerOf(value).isNull());
        EXPECT_EQ(errors(log),
                  (std::vector<std::string>{"Cannot retrieve layer from null material.",
                                            "Cannot retrieve layer from node of type keValue."}));
        // A sheet is its own layer, so the lookup returns the very node it was given and logs no
        // error.
        Node sheet = make("sheet");
        EXPECT_EQ(hl::korvel::layerOf(sheet), sheet);
    }
    {
        // Neither a layer nor a base.
        LogCapture log;
        Node value = make("scattering");
        MaterialLayer legacy(value);
        MaterialStd standard(value);
        EXPECT_TRUE(legacy.invalid);
        EXPECT_TRUE(standard.invalid);
        // Each class logs two lines, first the failed layer lookup and then its own message about
        // the missing material. The last texts differ between the classes, so the order of
        // construction matters for this list.
        EXPECT_EQ(errors(log),
                  (std::vector<std::string>{"Cannot retrieve layer from node of type scattering.",
                                            "Cannot render base material with no layers.",
                                            "Cannot retrieve layer from node of type scattering.",
                                            "No Substrate or Layer defined in the material."}));
    }
    {
        // A layer with nothing below it is not a material either.
        LogCapture log;
        MaterialLayer bare(make("layer"));
        EXPECT_TRUE(bare.invalid);
        // Only one line this time: the layer itself is found, and just the base is missing.
        EXPECT_EQ(errors(log),
                  (std::vector<std::string>{"Cannot render base material with no layers."}));
    }
}

// Dropping a fully transparent coat turns the material into its bare base. The input is read when
// a material is built, so each check constructs a new one after the node has changed.
TEST_F(LayeredUpdateTest, InvisibleLayerIsDroppedExceptOnASheet) {
    Node layer;
    Node metal = coated("conductor", 0, &layer);
    setReal(layer, "surfaceOpacity", 0);
    EXPECT_TRUE(MaterialLayer(metal).layerNode.isNull());
    EXPECT_TRUE(MaterialStd(metal).layerNode.isNull());
    EXPECT_EQ(MaterialStd(metal).sides, 1);

    // Any other medium opacity keeps it.
    ASSERT_TRUE(layer.input("mediumOpacity").setString("ignore"));
    EXPECT_FALSE(MaterialLayer(metal).layerNode.isNull());

    Node sheet = make("sheet");
    setReal(sheet, "surfaceOpacity", 0);
    MaterialStd s(sheet);
    // The sheet has no base to fall back on, so its layer stays and the zero opacity is kept as a
    // value.
    EXPECT_FALSE(s.layerNode.isNull());
    EXPECT_EQ(s.surfaceOpacity, 0.0f);
}

// Walks one layer node through the modes, changing its inputs step by step. The steps build on
// each other: the scattering node connected first is still there in the disabled cases and is
// removed only before the test with plain white.
TEST_F(LayeredUpdateTest, MediumOpacityModesAndAbsorption) {
    Node layer;
    Node metal = coated("conductor", 0, &layer);
    Node glassLayer;
    Node sheet = make("sheet");
    Node scattering = make("scattering");

    // "Opaque" in any case: black medium, no scattering; the opaque base halves it.
    ASSERT_TRUE(layer.input("mediumOpacity").setString("Opaque"));
    ASSERT_TRUE(layer.input("scattering").setNode(scattering));
    MaterialStd m(metal);
    // The medium's flags and absorption values are read only after this call, as everywhere in
    // this test.
    m.prepare();
    EXPECT_EQ(m.mediumOpacity, 3);
    EXPECT_TRUE(m.hasMedium);
    EXPECT_FALSE(m.hasScattering);
    EXPECT_TRUE(m.scatteringNode.isNull());
    EXPECT_NEAR(m.absorption[0], 13.8155105f, 1e-5f);
    EXPECT_NEAR(m.absorption[255], 13.8155105f, 1e-5f);
    EXPECT_NEAR(m.meanAbsorption, 13.8155105f, 1e-4f);

    ASSERT_TRUE(sheet.input("mediumOpacity").setString("OPAQUE"));
    MaterialLayer s(sheet);
    s.prepare();
    EXPECT_EQ(s.mediumOpacity, 3);
    // The sheet has no opaque base, so it gets the full value, twice the 13.8155105 of the coated
    // metal. The upper-case text also shows that the comparison ignores case.
    EXPECT_NEAR(s.absorption[100], 27.631021f, 1e-5f);

    // "disabled" or any other text: no medium whatever the colour and scattering.
    for (const char* text : {"disabled", "something"}) {
        ASSERT_TRUE(layer.input("mediumOpacity").setString(text));
        setRgb(layer, "transmittance", 0.2, 0.3, 0.4);
        MaterialLayer d(metal);
        d.prepare();
        EXPECT_EQ(d.mediumOpacity, 2) << text;
        // The layer has a colour and a scattering node at this point, and either would make a
        // medium in another mode.
        EXPECT_FALSE(d.hasMedium) << text;
        EXPECT_FALSE(d.hasScattering) << text;
    }

    // Exactly white without scattering is no medium; 0.999 is one.
    ASSERT_TRUE(layer.input("mediumOpacity").setString("inherit"));
    ASSERT_TRUE(layer.input("scattering").setNode(Node()));
    setRgb(layer, "transmittance", 1, 1, 1);
    MaterialStd white(metal);
    white.prepare();
    EXPECT_FALSE(white.hasMedium);
    setRgb(layer, "transmittance", 0.999, 0.999, 0.999);
    MaterialStd nearly(metal);
    nearly.prepare();
    EXPECT_TRUE(nearly.hasMedium);
    EXPECT_GT(nearly.meanAbsorption, 0.0f);
    // For scale, -ln(0.999) is about 0.001. The bounds show that a colour just below white gives a
    // thin medium and is not rounded to none.
    EXPECT_LT(nearly.meanAbsorption, 0.01f);

    // White with scattering: a scattering medium with its constants.
    ASSERT_TRUE(layer.input("scattering").setNode(scattering));
    setRgb(layer, "transmittance", 1, 1, 1);
    setReal(scattering, "albedo", 0.5);
    setReal(scattering, "anisotropy", 0.25);
    MaterialLayer scatters(metal);
    scatters.prepare();
    EXPECT_TRUE(scatters.hasMedium);
    EXPECT_TRUE(scatters.hasScattering);
    // The class name is needed because MaterialLayer has a method called albedo, which hides the
    // data member inherited from LayeredMaterial.
    EXPECT_EQ(scatters.LayeredMaterial::albedo, 0.5f);
    EXPECT_EQ(scatters.anisotropy, 0.25f);
    // White absorbs nothing, so it is the scattering alone that makes this a medium.
    EXPECT_EQ(scatters.absorption[17], 0.0f);
    EXPECT_GT(scatters.scatteringColor[128], 0.9f);
}

TEST_F(LayeredUpdateTest, PrioritiesAndAutoBoolean) {
    Node glass = make("dielectric");
    ASSERT_TRUE(glass.input("autoBoolean").setBool(true));
    MaterialStd std1(glass);
    // Automatic booleans shift the priority by a fixed amount: 1 - 50000000 = -49999999, far below
    // ordinary values. The legacy class ignores the input and keeps both the priority and the flag
    // as they were.
    EXPECT_EQ(std1.priority, 1 - 50000000);
    EXPECT_TRUE(std1.flags & Material::kAutoBoolean);
    MaterialLayer legacy1(glass);
    EXPECT_EQ(legacy1.priority, 1);
    EXPECT_FALSE(legacy1.flags & Material::kAutoBoolean);

    // autoBoolean on a coated glass: still a dielectric on the CPU core, so it applies.
    Node layer = make("layer");
    ASSERT_TRUE(glass.input("layer").setNode(layer));
    EXPECT_EQ(MaterialStd(glass).priority, 1 - 50000000);

    Node metal = make("conductor");
    setReal(metal, "priority", 2000000);
    EXPECT_EQ(MaterialLayer(metal).priority, 2000000);
    // MaterialStd limits the priority to 1000000, while the legacy class takes 2000000 as it is.
    // Adding a coat changes neither result.
    EXPECT_EQ(MaterialStd(metal).priority, 1000000);
    ASSERT_TRUE(metal.input("layer").setNode(make("layer")));
    EXPECT_EQ(MaterialLayer(metal).priority, 2000000);
    EXPECT_EQ(MaterialStd(metal).priority, 1000000);
}

// The flag depends on the scattering albedo: at exactly 1 both classes leave it clear, and 0.99 is
// already enough to set it.
TEST_F(LayeredUpdateTest, SheetCoverage) {
    Node sheet = make("sheet");
    Node scattering = make("scattering");
    ASSERT_TRUE(sheet.input("scattering").setNode(scattering));
    setReal(scattering, "albedo", 1);
    EXPECT_FALSE(MaterialStd(sheet).flags & Material::kPartialCoverage);
    EXPECT_FALSE(MaterialLayer(sheet).flags & Material::kPartialCoverage);
    setReal(scattering, "albedo", 0.99);
    EXPECT_TRUE(MaterialStd(sheet).flags & Material::kPartialCoverage);
    // Without scattering a sheet always lets light through.
    setReal(scattering, "albedo", 1);
    // The albedo goes back to 1 first, so the missing scattering node is the only thing that can
    // set the flag here.
    ASSERT_TRUE(sheet.input("scattering").setNode(Node()));
    EXPECT_TRUE(MaterialLayer(sheet).flags & Material::kPartialCoverage);
}

// A record is the header followed by its payload, and the size must match exactly, since hits are
// written into memory reserved by this number. A bare material stores just its lobe, and a coated
// one stores the layer state plus the lobe of the base.
TEST_F(LayeredUpdateTest, RecordSizesAndSubstrate) {
    Node metal = make("conductor");
    MaterialSubstrate bare(metal);
    bare.prepare();
    EXPECT_EQ(bare.activeBsdf, &bare.bsdf);
    EXPECT_EQ(bare.shadingPointSize,
              hl::korvel::ShadingPoint::kHeaderSize + sizeof(hl::korvel::MsaLobe));
    EXPECT_TRUE(bare.isPrepared());

    MaterialStd s(make("orenNayar"));
    s.prepare();
    EXPECT_EQ(s.shadingPointSize,
              hl::korvel::ShadingPoint::kHeaderSize + sizeof(hl::korvel::OrenNayarLobe));
    MaterialStd coatedMetal(coated("conductor"));
    coatedMetal.prepare();
    EXPECT_EQ(coatedMetal.shadingPointSize, hl::korvel::ShadingPoint::kHeaderSize +
                                                sizeof(hl::korvel::StdLayerPayload) +
                                                sizeof(hl::korvel::MsaLobe));
    EXPECT_LE(coatedMetal.shadingPointSize, 65536u + hl::korvel::ShadingPoint::kHeaderSize);

    // A node of no base kind does not make a substrate.
    MaterialSubstrate none(make("sheet"));
    // A sheet has no base that a substrate could use, so the update reports failure through its
    // return value.
    EXPECT_FALSE(none.update());
}

}  // namespace
}  // namespace korvel_test
