// Reading the scattering lobes from material nodes, and evaluating their connected inputs at a
// hit.
#include <gtest/gtest.h>

#include <cmath>

#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/materials/bsdf_msa.h"
#include "korvel/core/materials/bsdf_oren_nayar.h"
#include "korvel/core/materials/bssdf_rw.h"
#include "korvel/core/materials/fresnel.h"
#include "material_fixture.h"

namespace korvel_test {
namespace {

using hl::korvel::BsdfMSA;
using hl::korvel::MsaLobe;
using hl::korvel::Spectral8;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Rgba;

constexpr float kPi = 3.14159265358979323846f;

// Builds nodes input by input in the fixture's scene and offers a reference spectrum. The tests
// hand such nodes to a lobe's setup, which reads what is fixed, and then to prepareLobe, which
// evaluates connected inputs at a hit.
class LobeSetupTest : public MaterialFixture {
protected:
    Node make(const char* type) {
        Node n = scene().createNode(type, "");
        // EXPECT rather than ASSERT, because ASSERT returns without a value and would not compile
        // in a function that returns a node.
        EXPECT_FALSE(n.isNull()) << type;
        return n;
    }
    // Sets a value distinct from the stored one first, so that any value arrives exactly.
    static void setReal(Node n, const char* name, double v) {
        // ASSERT leaves only this helper, not the calling test. After a failure the test runs on
        // with the wrong input, so the first failure reported is the one to look at.
        ASSERT_TRUE(n.input(name).setReal(v + 123));
        ASSERT_TRUE(n.input(name).setReal(v)) << name;
    }
    static void setRgb(Node n, const char* name, double r, double g, double b) {
        ASSERT_TRUE(n.input(name).setRgba({-7, -7, -7, 1}));
        ASSERT_TRUE(n.input(name).setRgba({r, g, b, 1})) << name;
    }
    /// A "keComplexIor" node giving the named data set.
    Node complexIor(const char* type) {
        Node n = make("keComplexIor");
        EXPECT_TRUE(n.input("data").setString(type));
        return n;
    }
    // The expected table comes from the same colour conversion that the tests compare setup
    // against. Its 256 entries run from 380 nm at index 0 to 725 nm at index 255, about 1.35 nm
    // apart.
    static std::array<float, 256> spectrumOf(float r, float g, float b) {
        std::array<float, 256> s{};
        hl::korvel::rgbToSpectrum(s.data(), {r, g, b});
        return s;
    }
};

TEST_F(LobeSetupTest, DielectricInterfaceFromItsNode) {
    Node d = make("dielectric");
    setReal(d, "roughness", 50);
    setReal(d, "anisotropy", 100);
    setReal(d, "rotation", 90);
    setReal(d, "ior", 1.5);
    setReal(d, "abbe", 59);
    ASSERT_TRUE(d.input("dispersion").setBool(true));
    BsdfMSA msa;
    msa.setup(d, 3);
    // A reference into msa, so each later setup shows through it. Copying the struct here would
    // leave the checks after the second and third setup reading old values.
    const auto& m = msa.microfacet;
    EXPECT_TRUE(m.transmissive);
    EXPECT_FALSE(m.conductor);
    EXPECT_TRUE(m.constantRoughness);
    // Full anisotropy stretches the roughness by h = 0.1^(1/4) = 0.5623: 0.5 * h = 0.2812 along x
    // and 0.5 / h = 0.8891 along y.
    EXPECT_NEAR(m.roughness.x, 0.2812f, 1e-4f);
    EXPECT_NEAR(m.roughness.y, 0.8891f, 1e-4f);
    EXPECT_NEAR(m.rotation, kPi / 2, 1e-6f);
    EXPECT_EQ(m.anisotropy, 1.0f);
    // Smoothness is one minus roughness, so the rougher axis gives the minimum and the smoother
    // axis the maximum.
    EXPECT_NEAR(msa.minSmoothness(), 1 - 0.8891f, 1e-4f);
    EXPECT_NEAR(msa.maxSmoothness(), 1 - 0.2812f, 1e-4f);
    EXPECT_EQ(m.abbe, 59.0f);
    // An Abbe number of 59 spreads the index by (1.5 - 1) / 59 = 0.0085 between the blue and red
    // reference lines. Around 1.5 at 587.6 nm, a Cauchy curve with that spread gives about 1.518
    // at 380 nm and 1.496 at 725 nm.
    EXPECT_NEAR(m.iorN[0], 1.5179f, 2e-4f);
    EXPECT_NEAR(m.iorN[255], 1.4957f, 2e-4f);
    EXPECT_TRUE(msa.multiScattering);
    EXPECT_EQ(msa.fixedIor, 0.0f);
    EXPECT_FALSE(m.complexIor.hasData());
    EXPECT_TRUE(m.reflectanceInput.isNull());

    // Index and Abbe clamps; roughness 0 never reaches 0.
    setReal(d, "roughness", 0);
    setReal(d, "anisotropy", 0);
    setReal(d, "ior", 20);
    setReal(d, "abbe", 2);
    msa.setup(d, 3);
    EXPECT_EQ(m.roughness.x, 0.001f);
    EXPECT_EQ(m.roughness.y, 0.001f);
    EXPECT_EQ(m.abbe, 5.0f);
    setReal(d, "ior", 0.05);
    // Without dispersion the table is flat, so two distant entries must both hold the clamped
    // index 0.1 exactly.
    ASSERT_TRUE(d.input("dispersion").setBool(false));
    msa.setup(d, 3);
    EXPECT_EQ(m.iorN[0], 0.1f);
    EXPECT_EQ(m.iorN[200], 0.1f);
}

TEST_F(LobeSetupTest, InteriorMediumFromTransmittanceDepthAndScattering) {
    Node d = make("dielectric");
    BsdfMSA msa;
    const auto& med = msa.medium;

    // Depth 0: the transmittance spectrum itself, no coefficients.
    setRgb(d, "transmittance", 0.5, 0.7, 0.9);
    setReal(d, "depth", 0);
    msa.setup(d, 3);
    EXPECT_TRUE(med.active);
    EXPECT_EQ(med.invDepth, 0.0f);
    const auto t = spectrumOf(0.5f, 0.7f, 0.9f);
    for (int i : {0, 100, 255}) EXPECT_EQ(med.extinction[i], t[i]);

    // Exactly white, unconnected and without scattering: nothing inside.
    setRgb(d, "transmittance", 1, 1, 1);
    // The depth is made non-zero so that the medium is absent because of the white colour and not
    // because of the depth.
    setReal(d, "depth", 3);
    msa.setup(d, 3);
    EXPECT_FALSE(med.active);

    // Black at 3 cm.
    setRgb(d, "transmittance", 0, 0, 0);
    msa.setup(d, 3);
    EXPECT_TRUE(med.active);
    EXPECT_FLOAT_EQ(med.depth, 0.03f);
    EXPECT_FLOAT_EQ(med.invDepth, 1 / 0.03f);
    // The logarithm of a black transmittance is infinite; the table holds the large finite value
    // 1e24 in its place.
    for (int i : {0, 128, 255}) EXPECT_EQ(med.extinction[i], 1e24f);

    // A grey tint at 3 cm gives -ln(T) / depth, plus the scattering coefficients. The scene's
    // unit of 1 cm makes the albedo 1000 times larger.
    setRgb(d, "transmittance", 0.5, 0.5, 0.5);
    Node s = make("scattering");
    setRgb(s, "color", 0.2, 0.4, 0.6);
    setReal(s, "albedo", 2);
    setReal(s, "anisotropy", -3);
    ASSERT_TRUE(d.input("scattering").setNode(s));
    Input steps = scene().world(true).input("steps");
    // Reuses the first step of the world transform if there is one, otherwise adds it. The cast
    // keeps the argument an index, since a literal 0 could also convert to a pointer.
    Input step = steps.inputCount() ? steps.input(uint64_t(0)) : steps.appendElement();
    ASSERT_TRUE(step.input("xform").setMat4(hl::math::scaleMatrix(0.01, 0.01, 0.01)));
    msa.setup(d, 3);
    // The unit goes back to 1 as soon as setup has read it. The checks below need only what msa
    // has stored.
    ASSERT_TRUE(step.input("xform").setMat4(hl::math::scaleMatrix(1, 1, 1)));
    EXPECT_NEAR(med.unitScale, 1000, 1e-9);
    EXPECT_EQ(med.anisotropy, -1.0f);
    EXPECT_EQ(med.scatteringNode, s);
    const auto c = spectrumOf(0.2f, 0.4f, 0.6f);
    const auto g = spectrumOf(0.5f, 0.5f, 0.5f);
    for (int i : {0, 90, 255}) {
        EXPECT_FLOAT_EQ(med.scattering[i], 2000 * c[i]);
        // Extinction is absorption plus scattering, both per metre. Where the grey spectrum is
        // 0.5, absorption is 0.693 / 0.03 = 23.1, and the scattering part is the albedo 2 times
        // the unit scale 1000 times the colour.
        EXPECT_FLOAT_EQ(med.extinction[i], -std::log(g[i]) / 0.03f + 2000 * c[i]);
    }
}

// The same node is read in different roles. Modes 1, 2 and 4 treat it as a sheet with one fixed
// index and an unbounded depth; mode 0 treats it as a coat, whose index goes into the spectral
// table instead.
TEST_F(LobeSetupTest, CoatAndSheetModes) {
    Node sheet = make("sheet");
    setReal(sheet, "ior", 1.33);
    setReal(sheet, "roughness", 20);
    BsdfMSA msa;
    for (unsigned mode : {1u, 2u, 4u}) {
        msa.setup(sheet, mode);
        EXPECT_FLOAT_EQ(msa.fixedIor, 1.33f) << mode;
        EXPECT_TRUE(msa.hasFixedIor());
        EXPECT_FALSE(msa.refractsSpectrally());
        // The largest finite float stands for a depth without limit.
        EXPECT_EQ(msa.medium.depth, 3.4028235e38f);
        EXPECT_TRUE(msa.multiScattering);  // the sheet's own flag, on by default
    }
    ASSERT_TRUE(sheet.input("multiScattering").setBool(false));
    msa.setup(sheet, 0);
    EXPECT_EQ(msa.fixedIor, 0.0f);
    EXPECT_EQ(msa.medium.depth, 0.0f);
    EXPECT_FALSE(msa.medium.active);  // no transmittance input in a coat
    EXPECT_FALSE(msa.multiScattering);
    EXPECT_FLOAT_EQ(msa.microfacet.iorN[7], 1.33f);

    // An unknown mode reads nothing.
    msa.microfacet.roughness = {0.7f, 0.7f};
    msa.setup(sheet, 5);
    EXPECT_EQ(msa.microfacet.roughness.x, 0.7f);
}

TEST_F(LobeSetupTest, ConductorFromColourOrMeasuredIndex) {
    Node c = make("conductor");
    setRgb(c, "reflectance", 1, 1, 1);
    BsdfMSA msa;
    msa.setup(c, 3);
    const auto& m = msa.microfacet;
    EXPECT_TRUE(m.conductor);
    EXPECT_FALSE(m.transmissive);
    EXPECT_FALSE(msa.medium.active);
    // White is taken as 0.999, which keeps n and k finite and F0 at 0.999.
    for (int i : {0, 128, 255}) {
        ASSERT_TRUE(std::isfinite(m.iorK[i]));
        Spectral8 f0;
        // Turns the stored n and k back into a reflectance at normal incidence, which closes the
        // round trip from colour to index. One table entry fills all eight lanes, so checking lane
        // 0 is enough.
        hl::korvel::conductorF0(f0, Spectral8::splat(m.iorN[i]), Spectral8::splat(m.iorK[i]));
        EXPECT_NEAR(f0[0], 0.999f, 1e-3f);
    }

    // Measured data through the reflectance: an absorbing interface that does not transmit.
    Node metal = complexIor("metal");
    ASSERT_TRUE(metal.output("outColor").connect(c.input("reflectance")));
    msa.setup(c, 3);
    EXPECT_TRUE(m.complexIor.hasData());
    EXPECT_FLOAT_EQ(m.complexIor.kValues[10], 3.0f);
    EXPECT_FALSE(m.conductor);
    EXPECT_FALSE(m.transmissive);
    EXPECT_TRUE(m.reflectanceInput.isNull());

    // Data too sparse to use: the conductor keeps its colour.
    ASSERT_TRUE(metal.input("data").setString("sparse"));
    msa.setup(c, 3);
    EXPECT_FALSE(m.complexIor.hasData());
    EXPECT_TRUE(m.conductor);
    // The reflectance stays connected, so the colour is still evaluated at the hit although its
    // source offers no usable index data.
    EXPECT_TRUE(m.reflectanceInput.connected());
}

TEST_F(LobeSetupTest, ComplexMaterialsChooseByExtinction) {
    Node glass = make("keComplexMaterial");
    ASSERT_TRUE(glass.input("data").setString("glass"));
    BsdfMSA msa;
    const auto& m = msa.microfacet;
    msa.setup(glass, 3);
    EXPECT_TRUE(m.transmissive);
    EXPECT_TRUE(m.complexIor.hasData());
    EXPECT_TRUE(m.iorInput.isNull());
    // The most negative float marks the index table as not filled: the index comes from the
    // measured data, and there is no ior input to read.
    EXPECT_EQ(m.iorN[0], -3.4028235e38f);
    // An inverse depth of -1 marks an extinction table computed from the measured k, which already
    // is a coefficient and must not be divided by a depth. The glass data has no absorption at
    // entry 50, hence 0 there.
    EXPECT_EQ(msa.medium.invDepth, -1.0f);
    EXPECT_TRUE(msa.medium.transmittanceBaked);
    EXPECT_EQ(msa.medium.extinction[50], 0.0f);

    Node metal = make("keComplexMaterial");
    ASSERT_TRUE(metal.input("data").setString("metal"));
    msa.setup(metal, 3);
    EXPECT_FALSE(m.transmissive);
    EXPECT_FALSE(msa.medium.active);
    msa.setup(metal, 0);  // as a coat it transmits
    EXPECT_TRUE(m.transmissive);
    EXPECT_EQ(msa.medium.depth, 3.4028235e38f);
}

TEST_F(LobeSetupTest, DielectricWithMeasuredIndex) {
    Node d = make("dielectric");
    setRgb(d, "transmittance", 0.5, 0.5, 0.5);
    Node metal = complexIor("metal");
    ASSERT_TRUE(metal.output("outValue").connect(d.input("ior")));
    BsdfMSA msa;
    msa.setup(d, 3);
    // k gives the absorption; transmittance and depth are ignored.
    EXPECT_TRUE(msa.microfacet.complexIor.hasData());
    EXPECT_EQ(msa.medium.invDepth, -1.0f);
    // Absorption is 4 pi k / wavelength per metre: k = 3 gives about 9.92e7 at 380 nm and 5.20e7
    // at 725 nm. Neighbouring floats of that size are 4 to 8 apart, so the tolerance of 100 is
    // only about one or two parts in a million.
    EXPECT_NEAR(msa.medium.extinction[0], 4 * kPi * 3 / 3.8e-7f, 1e2f);
    EXPECT_NEAR(msa.medium.extinction[255], 4 * kPi * 3 / 7.25e-7f, 1e2f);

    // ignoreK: the measured n with the transmittance medium.
    ASSERT_TRUE(metal.input("ignoreK").setBool(true));
    msa.setup(d, 3);
    EXPECT_TRUE(msa.microfacet.complexIor.hasData());
    // With k ignored, the depth input counts again and its inverse is positive, in contrast to the
    // -1 above.
    EXPECT_GT(msa.medium.invDepth, 0.0f);
    EXPECT_FALSE(msa.medium.transmittanceBaked);
}

TEST_F(LobeSetupTest, ThinFilmParameters) {
    Node d = make("dielectric");
    BsdfMSA msa;
    const auto& m = msa.microfacet;
    msa.setup(d, 3);
    EXPECT_EQ(m.filmThickness, 0.0f);
    EXPECT_EQ(m.filmMaxThickness, 1e6f);
    EXPECT_TRUE(m.filmThicknessInput.isNull());

    Node film = make("thinFilm");
    ASSERT_TRUE(d.input("thinFilm").setNode(film));
    setReal(film, "ior", 0);
    setReal(film, "thickness", 250);
    Node map = make("thicknessMap");
    setReal(map, "min", 5);
    setReal(map, "max", 2);
    ASSERT_TRUE(map.output("outThickness").connect(film.input("thickness")));
    msa.setup(d, 3);
    EXPECT_EQ(m.filmIor, 0.1f);
    EXPECT_EQ(m.filmThickness, 250.0f);
    EXPECT_EQ(m.filmMinThickness, 5.0f);
    // The map's maximum of 2 lies below its minimum of 5 and is raised to it, so the range is
    // empty but never reversed. The stored thickness of 250 is kept beside the connection.
    EXPECT_EQ(m.filmMaxThickness, 5.0f);
    EXPECT_TRUE(m.filmThicknessInput.connected());

    // Tabulated film data with 3, 3 and 2 columns: no usable rows, but all three tables built.
    Node data = complexIor("film");
    ASSERT_TRUE(data.input("ercCols").setUInt(3));
    ASSERT_TRUE(data.input("ircCols").setUInt(3));
    ASSERT_TRUE(data.input("tcCols").setUInt(2));
    ASSERT_TRUE(data.output("outValue").connect(film.input("ior")));
    msa.setup(d, 3);
    // The three column counts must agree before any column is usable: 3, 3 and 2 give 0 here,
    // while 3, 3 and 3 give 3 below. Each table still has one column more than asked for, hence
    // the sizes of 4 and 3 times 256.
    EXPECT_EQ(m.filmColumns, 0u);
    EXPECT_EQ(m.filmErc.size, 4u * 256);
    EXPECT_EQ(m.filmTc.size, 3u * 256);
    // Column 1: 0.2 at 400 nm, 0.21 at 700 nm; the ends hold outside.
    EXPECT_NEAR(m.filmIrc[256 + 0], 0.2f, 1e-6f);
    EXPECT_NEAR(m.filmIrc[256 + 255], 0.21f, 1e-6f);
    const int mid = 148;  // 380 + 345 * 148 / 255 = 580.2 nm
    // Between the two data points the value is linear in wavelength: 0.2 + 0.01 * 180.235 / 300 =
    // 0.2060.
    EXPECT_NEAR(m.filmErc[256 + mid], 0.2f + 0.01f * (580.235f - 400) / 300, 1e-5f);
    ASSERT_TRUE(data.input("tcCols").setUInt(3));
    msa.setup(d, 3);
    EXPECT_EQ(m.filmColumns, 3u);
    Spectral8 r;
    EXPECT_TRUE(m.tabulatedReflectance(r, wavelengths().indices, 1));
    EXPECT_NEAR(r[0],
                0.1f + 0.01f * std::clamp((wavelengths().wavelengths[0] - 400) / 300, 0.f, 1.f),
                1e-3f);

    // A film index fed by anything else keeps the film as it was, with a warning.
    Node other = make("keValue");
    ASSERT_TRUE(other.output("outR").connect(film.input("ior")));
    msa.setup(d, 3);
    // These are the columns and tables of the previous setup, which is why the same msa has to be
    // used throughout.
    EXPECT_EQ(m.filmColumns, 3u);
    EXPECT_EQ(m.filmErc.size, 4u * 256);
}

TEST_F(LobeSetupTest, DiffuseAndSubsurfaceLobesFromTheirNodes) {
    Node on = make("orenNayar");
    setReal(on, "gd", 50);
    hl::korvel::BsdfOrenNayar diffuse;
    EXPECT_TRUE(diffuse.setup(on));
    EXPECT_DOUBLE_EQ(diffuse.roughnessTerm, 0.5);
    // A connected "gd" is a factor evaluated at the hit; the stored term stays.
    connectValue(on.input("gd"), {0.5, 0, 0, 1}, "outR");
    diffuse.setup(on);
    EXPECT_DOUBLE_EQ(diffuse.roughnessTerm, 0.5);
    hl::korvel::OrenNayarLobe lobe;
    diffuse.prepareLobe(&lobe, &sp(), &eta, nullptr, 0, false);
    EXPECT_FLOAT_EQ(lobe.sigma2, 0.5f);

    Node ss = make("subsurface");
    setReal(ss, "anisotropy", -1);
    setRgb(ss, "radius", 2, 0.5, 1);
    setReal(ss, "scale", 2);
    hl::korvel::BssdfRW rw;
    rw.setup(ss);
    // The anisotropy is kept just short of -1, so its magnitude stays below 1.
    EXPECT_EQ(rw.anisotropy, -0.999999f);
    // A radius above 1 is cut to 1, while the scale of 2 passes unchanged.
    EXPECT_EQ(rw.radius[0], 1.0f);
    EXPECT_EQ(rw.radius[1], 0.5f);
    EXPECT_EQ(rw.scale, 2.0f);
    // A connected colour of 0 gives a single-scattering albedo of 0 at the hit.
    connectValue(ss.input("color"), {0, 0, 0, 1});
    rw.setup(ss);
    hl::korvel::RwLobe rwLobe;
    rw.prepareLobe(&rwLobe, &sp(), &eta, nullptr, 0, true);
    EXPECT_EQ(rwLobe.sigmaS[2], 0.0f);
    // Extinction follows from radius and scale, not from the colour, so it stays positive when
    // scattering vanishes.
    EXPECT_GT(rwLobe.sigmaT[2], 0.0f);
}

TEST_F(LobeSetupTest, ConnectedInputsAreEvaluatedAtTheHit) {
    Node c = make("conductor");
    setReal(c, "anisotropy", 100);
    setReal(c, "rotation", 10);
    connectValue(c.input("roughness"), {0.3, 0, 0, 1}, "outR");
    connectValue(c.input("rotation"), {0.25, 0, 0, 1}, "outR");
    connectValue(c.input("reflectance"), {0.9, 0.6, 0.3, 1});
    BsdfMSA msa;
    msa.setup(c, 3);
    EXPECT_FALSE(msa.microfacet.constantRoughness);
    // A connected roughness is known only at the hit, so the smoothness bounds widen to the full
    // range from 0 to 1.
    EXPECT_EQ(msa.minSmoothness(), 0.0f);
    EXPECT_EQ(msa.maxSmoothness(), 1.0f);
    EXPECT_TRUE(msa.colorIsConnected());

    hl::korvel::float2 pair;
    const float rotation = msa.microfacet.evalRoughness(pair, &record);
    const float h = std::sqrt(std::sqrt(0.1f));
    EXPECT_NEAR(pair.x, 0.3f * h, 1e-6f);
    EXPECT_NEAR(pair.y, 0.3f / h, 1e-6f);
    // A connected rotation counts in full turns, so 0.25 gives 90 degrees. The stored 10 degrees
    // play no part.
    EXPECT_NEAR(rotation, kPi / 2, 1e-6f);

    MsaLobe lobe;
    msa.prepareLobe(&lobe, &sp(), &eta, nullptr, 0, false);
    EXPECT_NEAR(lobe.roughness.x, 0.3f * h, 1e-6f);
    EXPECT_NEAR(lobe.rotation, kPi / 2, 1e-6f);
    Spectral8 n, k;
    const float rgb[3] = {0.9f, 0.6f, 0.3f};
    hl::korvel::artistConductorIor(wavelengths(), n, k, rgb);
    EXPECT_FLOAT_EQ(lobe.ior[4], n[4]);
    EXPECT_FLOAT_EQ(lobe.k[4], k[4]);

    // A connected film thickness maps [0, 1] onto the film's range.
    Node d = make("dielectric");
    Node film = make("thinFilm");
    ASSERT_TRUE(d.input("thinFilm").setNode(film));
    connectValue(film.input("thickness"), {0.25, 0, 0, 1}, "outR");
    msa.setup(d, 3);
    msa.prepareLobe(&lobe, &sp(), &eta, nullptr, 0, false);
    // No thicknessMap sits in between, so the connected 0.25 arrives as 0.25.
    EXPECT_FLOAT_EQ(lobe.filmThickness, 0.25f);

    // A connected transmittance gives the absorption at the hit.
    connectValue(d.input("transmittance"), {0.5, 0.5, 0.5, 1});
    msa.setup(d, 3);
    Spectral8 a;
    ASSERT_TRUE(msa.interiorAbsorption(a, &record, wavelengths()));
    const Spectral8 grey = hl::korvel::spectralFromRgb8(wavelengths(), 0.5f, 0.5f, 0.5f);
    // The depth input is never set on this node; the 0.03 m is its default of 3 cm.
    EXPECT_FLOAT_EQ(a[1], -std::log(grey[1]) / 0.03f);
}

}  // namespace
}  // namespace korvel_test
