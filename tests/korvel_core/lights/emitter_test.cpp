// The emitter base: common inputs, power units and the hit set-up; and the area emitter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "../materials/material_fixture.h"
#include "../runtime/log_capture.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/color/spectrum.h"
#include "korvel/core/lights/emitter_area.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {
namespace {

using korvel_sdk::Node;

// This is the reciprocal of twice pi after pi has been rounded to single precision, so it departs
// from the double-precision 1/(2 pi) in the eighth decimal. The lumen factor is checked against
// this value, then rounded to float.
constexpr double kInvTwoPiF = 0.15915493866300567;

// The light record and the instance are fixture members because pointers link them: a sample
// points at the instance, and the instance points at the record. Both therefore outlive every
// sample a test builds from them.
class EmitterTest : public korvel_test::MaterialFixture {
protected:
    // The unit is checked with EXPECT rather than ASSERT, since a fatal assertion can't be used in
    // a function that returns a value. After a refused unit the test still runs, with the failure
    // recorded.
    Node emitterNode(const char* unit = "luminance") {
        Node n = scene().createNode("emitter", "");
        EXPECT_TRUE(n.input("unit").setString(unit));
        return n;
    }
    // An instance whose light-list entry has the given surface area.
    void setArea(float area) {
        // One record is rewritten in place, so a second call changes the area seen through the
        // same instance. The call also attaches the record again after a test has set the pointer
        // to null.
        lightRecord.area = area;
        instance.lightRecord = &lightRecord;
    }
    // The light faces +z and the direction runs from the lit point to the light. {0, 0, -1} thus
    // means a point straight in front of the emitting side, and tilting the direction moves the
    // point off the light's axis.
    LightSample sampleToward(const float3& dirToLight) {
        LightSample s;
        s.instance = &instance;
        s.lightNormal = {0, 0, 1};
        s.direction = dirToLight;
        return s;
    }

    LightRecord lightRecord;
    Instance instance;
};

TEST_F(EmitterTest, UnitFactors) {
    Node n = emitterNode();
    // The efficacy is read back from the node's own default, so the watt-based expectations below
    // follow that default instead of repeating a number here.
    const double efficacy = n.input("efficacy").asReal();
    struct Case {
        const char* unit;
        uint8_t code;
        bool perLight;
    };
    // The upper-case "LUX" must be accepted and give code 1 like the lower-case names, which shows
    // that letter case doesn't matter. The last column is true for units that state a power for
    // the whole light, which is later divided by its area.
    const Case cases[] = {{"lumen", 0, true},      {"LUX", 1, false},      {"candela", 2, true},
                          {"luminance", 3, false}, {"watts", 4, true},     {"exitance", 5, false},
                          {"intensity", 6, true},  {"radiance", 7, false}, {"source", 8, false}};
    // Factors are stored under the unit's code so that units can be compared with one another once
    // the loop is done.
    float factors[9] = {};
    double whiteLuminance = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(n.input("unit").setString(c.unit));
        // The emitter is built anew after each change of the unit, because the constructor is what
        // reads the node here.
        EmitterArea e(n);
        EXPECT_EQ(e.unit, c.code) << c.unit;
        EXPECT_EQ((e.emitterFlags & Emitter::kPowerPerLight) != 0, c.perLight) << c.unit;
        factors[c.code] = e.unitFactor;
        whiteLuminance = e.whiteLuminance;
        EXPECT_NEAR(e.whitePower, e.whiteLuminance / efficacy, 1e-6 * e.whitePower) << c.unit;
    }
    // The white luminance is a divisor in the next checks, so a zero has to stop the test first.
    ASSERT_GT(whiteLuminance, 0);
    // With L the white luminance, lumen gives 1/(2 pi L) and candela 1/L. Lux and luminance repeat
    // these two factors exactly: within each pair only the per-light flag differs. The watt-based
    // units are the same factors times the efficacy, and "source" leaves the energy unscaled.
    EXPECT_FLOAT_EQ(factors[0], float(kInvTwoPiF / whiteLuminance));
    EXPECT_EQ(factors[1], factors[0]);
    EXPECT_FLOAT_EQ(factors[2], float(1.0 / whiteLuminance));
    EXPECT_EQ(factors[3], factors[2]);
    EXPECT_NEAR(factors[4], factors[0] * efficacy, 1e-5 * factors[4]);
    EXPECT_EQ(factors[5], factors[4]);
    EXPECT_NEAR(factors[6], factors[2] * efficacy, 1e-5 * factors[6]);
    EXPECT_EQ(factors[7], factors[6]);
    EXPECT_EQ(factors[8], 1.0f);

    // A unit outside the table behaves as luminance.
    EXPECT_EQ(emitterUnitFromString(hl::String("furlong")), kUnitLuminance);
    // A light node is luminance whatever it holds.
    EmitterArea light(scene().createNode("areaLight", ""));
    // This node is never given a unit, so the code and the factor must come from the emitter's own
    // fallback. The factor is compared exactly with the one found for "luminance" above.
    EXPECT_EQ(light.unit, kUnitLuminance);
    EXPECT_EQ(light.unitFactor, factors[3]);
}

TEST_F(EmitterTest, RampFlagsAndColour) {
    Node n = emitterNode();
    Node ramp = scene().createNode("rampInOut", "");
    // The ramp's distances are converted from its unit to metres: 10 mm becomes 0.01 and 2000 mm
    // becomes 2. The out start isn't set, yet reads 0.001, so the default of 1 is converted as
    // well.
    ASSERT_TRUE(ramp.input("unit").setString("millimeter"));
    ASSERT_TRUE(ramp.input("in").input("start").setReal(10));
    ASSERT_TRUE(ramp.input("out").input("end").setReal(2000));
    ASSERT_TRUE(n.input("radius").setNode(ramp));
    // Percentages become fractions with an upper limit of 1: 150 gives 1 and 50 gives 0.5. The
    // specular share below 1 is what raises kPartialFractions.
    ASSERT_TRUE(n.input("diffuse").setReal(150));
    ASSERT_TRUE(n.input("specular").setReal(50));
    ASSERT_TRUE(n.input("illumination").setBool(false));
    // The colour tests one-sided limiting. Red 2 is cut to 1, while blue -1 passes through, so a
    // negative channel can take light away.
    ASSERT_TRUE(n.input("color").setRgba({2, 0.5, -1, 1}));
    ASSERT_TRUE(n.input("falloff").setString("linear"));
    Node caustics = scene().createNode("filterCaustics", "");
    ASSERT_TRUE(caustics.input("indirect").setBool(false));
    ASSERT_TRUE(n.input("caustics").setNode(caustics));

    EmitterArea e(n);
    EXPECT_DOUBLE_EQ(e.rampInStart, 0.01);
    EXPECT_DOUBLE_EQ(e.rampInEnd, 0.0);
    EXPECT_DOUBLE_EQ(e.rampOutStart, 0.001);
    EXPECT_DOUBLE_EQ(e.rampOutEnd, 2.0);
    EXPECT_EQ(e.diffuse, 1.0f);
    EXPECT_EQ(e.specular, 0.5f);
    EXPECT_EQ(e.falloff, kFalloffLinear);
    // The whole mask is compared rather than single bits, so a flag raised by mistake fails the
    // test too.
    EXPECT_EQ(e.emitterFlags, Emitter::kNoIndirectCaustics | Emitter::kRamped |
                                  Emitter::kPartialFractions | Emitter::kIlluminationOff);
    EXPECT_EQ(e.colorR, 1.0f);
    EXPECT_EQ(e.colorG, 0.5f);
    EXPECT_EQ(e.colorB, -1.0f);
    EXPECT_EQ(e.priority, INT32_MIN);
    EXPECT_TRUE(e.isEmitter());
    EXPECT_TRUE(e.flags & Material::kNeedsSceneBounds);

    // The flags are rebuilt on every update; "source" without a spectral colour sets bit 5, a
    // connected colour bit 7.
    ASSERT_TRUE(n.input("illumination").setBool(true));
    // Diffuse still holds 150 percent at this point. kPartialFractions can clear only because that
    // value is limited to 1 before it is judged.
    ASSERT_TRUE(n.input("specular").setReal(100));
    ASSERT_TRUE(n.input("unit").setString("source"));
    // Assigning a null node disconnects the input. Without the ramp the out start returns to a
    // plain 1.0, with no unit conversion applied.
    n.input("radius").setNode(Node());
    n.input("caustics").setNode(Node());
    connectValue(n.input("color"), {0.1, 0.2, 0.3, 1});
    e.update();
    // The flags from the first half must be gone, not merely joined by the new ones, so equality
    // with exactly two bits is required.
    EXPECT_EQ(e.emitterFlags, Emitter::kSourceColor | Emitter::kVaryingEmission);
    EXPECT_EQ(e.rampOutStart, 1.0);
    EXPECT_TRUE(e.isColorConnected());
}

TEST_F(EmitterTest, RadiusOfAnotherTypeLogsOncePerUpdate) {
    Node n = emitterNode();
    Node other = scene().createNode("filterCaustics", "notARamp");
    // The case can be tested only if the input accepts a node of the wrong type, so a refusal
    // skips the test instead of failing it.
    if (!n.input("radius").setNode(other)) GTEST_SKIP() << "the input refuses other types";
    // The capture has to exist before the emitter, because the message is logged while the
    // constructor reads the node.
    korvel_test::LogCapture log;
    EmitterArea e(n);
    int errors = 0;
    for (const auto& m : log.messages()) {
        // The text is searched for within each message, so a prefix added by the logger doesn't
        // matter. The node's type, its name, the input and the expected type must all appear.
        if (m.text.find("Unexpected filterCaustics node (notARamp) found at emitter[\"radius\"] "
                        "(expected rampInOut).") != std::string::npos) {
            ++errors;
        }
    }
    EXPECT_EQ(errors, 1);
    // The wrong node is ignored as if nothing were connected: the ramp spans 0 to 1 and its flag
    // stays clear.
    EXPECT_EQ(e.rampInStart, 0.0);
    EXPECT_EQ(e.rampOutEnd, 1.0);
    EXPECT_FALSE(e.emitterFlags & Emitter::kRamped);
}

TEST_F(EmitterTest, HitSetUpNeedsTheViewerAboveTheSurface) {
    EmitterArea e(emitterNode());
    // A viewer exactly in the surface plane is refused as well, so the test on the local z is
    // strict: z = 0 fails just as z = -0.8 does.
    EXPECT_FALSE(setup(e, {1, 0, 0}));  // perpendicular to the normal
    EXPECT_FALSE(setup(e, {0, 0.6f, -0.8f}));
    ASSERT_TRUE(setup(e, {0, 0.6f, 0.8f}));
    EXPECT_FLOAT_EQ(sp().woLocal.y, 0.6f);
    EXPECT_FLOAT_EQ(sp().woLocal.z, 0.8f);

    // The opacity at a hit marks the transmittance as untinted.
    Spectral8 tint = Spectral8::splat(3.0f);
    // The result is a full 1, and the tint doubles as an output. Its first element is overwritten
    // with -1 as a marker while element 1 keeps the caller's 3, so a caller has to look at the
    // first element before using the rest.
    EXPECT_EQ(e.shadowTransmission(tint, 1, &record, &wavelengths(), nullptr, nullptr, 0, false),
              1.0f);
    EXPECT_EQ(tint[0], -1.0f);
    EXPECT_EQ(tint[1], 3.0f);
}

TEST_F(EmitterTest, ProjectorApertureAndEnergy) {
    Node n = emitterNode();
    Node projector = scene().createNode("emitterProjector", "");
    ASSERT_TRUE(n.input("projector").setNode(projector));
    struct Case {
        double aperture;
        double used;
    };
    // The aperture is a full angle in degrees, limited to 0.1 at the low end and 179.9999 at the
    // high end. Dividing by 360 halves it and converts to radians: 90 degrees gives cos 45, about
    // 0.7071.
    for (const Case c : {Case{180, 179.9999}, Case{0, 0.1}, Case{90, 90}}) {
        projector.input("aperture").setReal(c.aperture);
        EmitterArea e(n);
        EXPECT_EQ(e.projectorOn, 1);
        EXPECT_EQ(e.projectorCos, float(std::cos(c.used * M_PI / 360.0))) << c.aperture;
    }

    // "focus" at 90 degrees concentrates the radiance by 1 / (1 - cos 45); "waste" keeps it.
    ASSERT_TRUE(projector.input("aperture").setReal(90));
    for (const char* mode : {"focus", "waste"}) {
        ASSERT_TRUE(projector.input("energy").setString(mode));
        EmitterArea e(n);
        // The hit set-up comes first because it fills the payload that holds the emission, which
        // the radiance checks below use as their reference.
        ASSERT_TRUE(setup(e, {0, 0, 1}));
        const Spectral8 emission = sp().payloadAs<EmissionPayload>()->emission;
        Spectral8 inside, outside;
        // hitRadiance takes the direction of the ray travelling toward the surface, hence the
        // negative z. With a half-angle of 45 degrees, 26.6 lies inside the cone and 47.7 outside.
        e.hitRadiance(inside, sp(), normalize(float3{0.5f, 0, -1}));   // 26.6 degrees off
        e.hitRadiance(outside, sp(), normalize(float3{1.1f, 0, -1}));  // 47.7 degrees off
        // Narrowing the beam to the cone raises its radiance by 1 / (1 - 0.7071), about 3.414,
        // under "focus". Under "waste" the factor stays 1 and the light outside the cone is simply
        // lost.
        const double expected = std::string(mode) == "focus" ? 1.0 / (1.0 - std::sqrt(0.5)) : 1.0;
        for (int k = 0; k < 8; ++k) {
            EXPECT_NEAR(inside[k], emission[k] * expected, 1e-4 * emission[k]) << mode;
            EXPECT_EQ(outside[k], 0.0f) << mode;
        }
        // projectorFactor takes the cosine of the angle from the axis. Here 0.4 radians is about
        // 23 degrees, well inside the cone.
        EXPECT_NEAR(e.projectorFactor(std::cos(0.4)), expected, 1e-6 * expected);
    }

    // The emission cone is at most 0.994 (about 12.6 degrees wide).
    ASSERT_TRUE(projector.input("aperture").setReal(10));
    // An aperture of 10 degrees would give cos 5, about 0.9962, which is limited to 0.994. At 20
    // degrees, cos 10 is about 0.985 and passes unchanged. Without a projector the cosine is 0,
    // the whole hemisphere.
    EXPECT_EQ(EmitterArea(n).emissionConeCos(), 0.994f);
    ASSERT_TRUE(projector.input("aperture").setReal(20));
    EXPECT_FLOAT_EQ(EmitterArea(n).emissionConeCos(), float(std::cos(10 * M_PI / 180)));
    n.input("projector").setNode(Node());
    EXPECT_EQ(EmitterArea(n).emissionConeCos(), 0.0f);
}

// A Planck spectrum as (wavelength, value) pairs.
std::vector<math::Vec2d> planck(double kelvin) {
    std::vector<math::Vec2d> pairs;
    // The 95 pairs run from 360 to 830 nm, wider than the table's 380 to 725 nm, so both end bins
    // have source data on each side.
    for (double nm = 360; nm <= 830; nm += 5) {
        const double l = nm * 1e-9;
        const double v = 1.0 / (l * l * l * l * l * (std::exp(0.014387769 / (l * kelvin)) - 1.0));
        // The 1e-12 factor is part of the expected values: the unscaled check in the table test
        // repeats it, so the two must change together.
        pairs.push_back({nm, v * 1e-12});
    }
    return pairs;
}

TEST_F(EmitterTest, SpectralTableKeepsOrRescalesTheSource) {
    const std::vector<math::Vec2d> pairs = planck(3000);
    float raw[256], scaled[256];
    ASSERT_TRUE(buildEmissionTable(raw, pairs.data(), pairs.size(), true));
    ASSERT_TRUE(buildEmissionTable(scaled, pairs.data(), pairs.size(), false));

    // Unscaled: the source's own values at the bin wavelengths.
    for (int i : {0, 100, 255}) {
        // The 256 bins spread evenly over 380 to 725 nm with both ends included. Bin 100 falls at
        // about 515.3 nm, between two of the 5 nm pairs, which is why the tolerance is 2e-3 rather
        // than rounding error.
        const double nm = 380.0 + 345.0 * i / 255.0;
        const double l = nm * 1e-9;
        const double v = 1e-12 / (l * l * l * l * l * (std::exp(0.014387769 / (l * 3000)) - 1.0));
        EXPECT_NEAR(raw[i], v, 2e-3 * v) << i;
    }
    // Rescaled: the luminance of a white emitter's spectrum (the emission rows' sum, unclamped)
    // by the render's colour-matching y-bar.
    double y = 0, white = 0;
    for (int i = 0; i < 256; ++i) {
        const double ybar = colorMatching(float(380.0 + 345.0 * i / 255.0)).y;
        y += ybar * scaled[i];
        // The limit at zero applies to the sum of the three rows, not to each row, so a negative
        // part of one row may still cancel against another.
        white += ybar * std::max(kEmissionRed[i] + kEmissionGreen[i] + kEmissionBlue[i], 0.0f);
    }
    EXPECT_NEAR(y, white, 1e-4 * white);
    // Rescaling must multiply every bin by one common factor, so the ratio between two bins has to
    // match that of the unscaled table.
    EXPECT_NEAR(scaled[200] / scaled[50], raw[200] / raw[50], 1e-4 * raw[200] / raw[50]);

    float empty[256];
    // A value is planted so that a call which returns true without writing the table would be
    // caught. No pairs is a valid input and gives zeros.
    empty[7] = 5;
    ASSERT_TRUE(buildEmissionTable(empty, nullptr, 0, false));
    EXPECT_EQ(empty[7], 0.0f);
}

TEST_F(EmitterTest, PowerPerLightDividesByTheArea) {
    for (const char* unit : {"lumen", "luminance"}) {
        Node n = emitterNode(unit);
        ASSERT_TRUE(n.input("energy").setReal(1000));
        EmitterArea e(n);
        Spectral8 one, two;
        setArea(1);
        // Lumen is a power for the whole light, so doubling the area halves the radiance.
        // Luminance is already per area and must not change.
        e.sampleRadiance(one, wavelengths(), sampleToward({0, 0, -1}));
        setArea(2);
        e.sampleRadiance(two, wavelengths(), sampleToward({0, 0, -1}));
        const float ratio = std::string(unit) == "lumen" ? 0.5f : 1.0f;
        for (int k = 0; k < 8; ++k) {
            ASSERT_GT(one[k], 0.0f);
            EXPECT_FLOAT_EQ(two[k], one[k] * ratio) << unit;
        }
        // Without a light-list entry there is no area to divide by: the power stays finite.
        Spectral8 none;
        // The result without a record must equal the one for an area of 1. The next unit's pass
        // attaches the record again through setArea.
        instance.lightRecord = nullptr;
        e.sampleRadiance(none, wavelengths(), sampleToward({0, 0, -1}));
        for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(none[k], one[k]) << unit;
        // The spectrum is the emission rows' colour times energy x unit factor.
        const Spectral8 colour = Emitter::spectralColor(wavelengths(), 1, 1, 1);
        for (int k = 0; k < 8; ++k) {
            // The ratios above would also hold for a wrongly scaled light, so this pins the
            // absolute level at area 1.
            EXPECT_NEAR(one[k], colour[k] * e.unitFactor * 1000.0f, 1e-5 * one[k]) << unit;
        }
    }
}

// A sample's radiance is the plain light's, scaled by the projector toward the sample and by
// the opacity; a tabulated spectrum (here flat at 2) takes the place of the colour's.
TEST_F(EmitterTest, SampleRadianceTakesProjectorOpacityAndTable) {
    struct Case {
        const char* name;
        double opacity;  // percent
        bool projector, table;
        float3 toLight;
        // The sign carries the choice of reference. For example, -0.5 means half of the table's
        // radiance, while 0 still refers to the plain light and expects black.
        double scale;  // of the plain light's radiance; < 0: of the table's
    };
    const float3 straight{0, 0, -1}, wide = normalize(float3{1.1f, 0, -1});  // 47.7 degrees
    const Case cases[] = {
        {"plain", 100, false, false, wide, 1},
        {"half opaque", 50, false, false, straight, 0.5},
        {"transparent", 0, false, false, straight, 0},
        {"projector inside", 100, true, false, straight, 1 / (1 - std::sqrt(0.5))},
        {"projector outside", 100, true, false, wide, 0},
        {"table", 100, false, true, straight, -1},
        {"table, half opaque", 50, false, true, straight, -0.5},
    };
    setArea(1);
    const Spectral8 plain = Emitter::spectralColor(wavelengths(), 1, 1, 1);
    for (const Case& c : cases) {
        Node n = emitterNode();
        ASSERT_TRUE(n.input("energy").setReal(10));
        ASSERT_TRUE(n.input("opacity").setReal(c.opacity));
        if (c.projector) {
            Node projector = scene().createNode("emitterProjector", "");
            ASSERT_TRUE(projector.input("aperture").setReal(90));
            ASSERT_TRUE(projector.input("energy").setString("focus"));
            ASSERT_TRUE(n.input("projector").setNode(projector));
        }
        EmitterArea e(n);
        if (c.table) {
            // The table is written straight into the emitter after construction, so no spectral
            // source node is needed. The flag has to be set too, as it selects the table over the
            // colour.
            e.tabulatedSpectrum = true;
            std::fill(std::begin(e.spectralTable), std::end(e.spectralTable), 2.0f);
        }
        Spectral8 l;
        e.sampleRadiance(l, wavelengths(), sampleToward(c.toLight));
        const float power = e.unitFactor * 10.0f;
        for (int k = 0; k < 8; ++k) {
            const double expected =
                c.scale < 0 ? 2.0 * power * -c.scale : plain[k] * power * c.scale;
            // The tolerance is relative to the plain light, not to the expected value, because two
            // of the cases expect 0 and would otherwise leave no margin at all.
            EXPECT_NEAR(l[k], expected, 1e-5 * plain[k] * power) << c.name;
        }
    }
}

TEST_F(EmitterTest, SampleEmissionSwitchesAtTwiceTheSquaredRadius) {
    EmitterArea e(emitterNode());
    // The radius is set by hand. The distances compared with it are measured from the origin, so
    // the scene counts as a unit sphere around it.
    e.sceneRadius = 1;
    const Frame f(float3{0, 0, 1});
    const double u0 = 0.3, u1 = 0.7;
    struct Case {
        double3 point;
        bool towardDisk;
    };
    // (x, y, -0.5) with x^2 + y^2 + 0.25 = 2 exactly, then slightly closer.
    const Case cases[] = {{{1.0, std::sqrt(0.75), -0.5}, true}, {{1.0, 0.86, -0.5}, false}};
    // The first point has squared length 1 + 0.75 + 0.25 = 2 and the second 1 + 0.7396 + 0.25 =
    // 1.9896. Reaching the limit already selects the disk; anything closer uses the cosine
    // hemisphere.
    for (const Case& c : cases) {
        Spectral8 weight;
        double3 origin, dir;
        const double pdf = e.sampleEmission(weight, origin, c.point, dir, f, u0, u1);
        ASSERT_GT(pdf, 0) << c.towardDisk;
        if (c.towardDisk) {
            // The ray starts behind the disk point, 1.0005 r before it, and aims at the scene.
            EXPECT_GT(std::fabs(origin.x - c.point.x) + std::fabs(origin.y - c.point.y), 0.1);
            // The weight is the cosine divided by the density and contains no emitted colour. The
            // frame's normal is +z, so dir.z is that cosine.
            EXPECT_NEAR(weight[0], dir.z / pdf, 1e-5 * weight[0]);
        } else {
            EXPECT_EQ(origin.x, c.point.x);
            // The density is the cosine over pi, so cosine over density is pi for every direction.
            // With u0 = 0.3 the cosine is sqrt(0.7), about 0.837, and the density about 0.266.
            EXPECT_FLOAT_EQ(weight[0], float(M_PI));
            EXPECT_DOUBLE_EQ(pdf, std::sqrt(1 - u0) / M_PI);
            EXPECT_NEAR(dir.z, std::sqrt(1 - u0), 1e-7);
        }
    }
}

// Light tracing from far off aims at a uniform point of the disk the scene's tangent cone cuts:
// the returned densities are solid-angle densities (their reciprocals average to the cone's
// solid angle) and the emission pdf gives each sampled direction the same one. Between 1.01 and
// 2 squared radii the light samples its cosine hemisphere, and so does the pdf.
TEST_F(EmitterTest, FarEmissionDensityIsTheSolidAngleLawOfItsDisk) {
    EmitterArea e(emitterNode());
    e.sceneRadius = 1;
    // The tilt is small enough that the whole cone toward the scene stays above the light's
    // surface at both heights, so every sample must have a positive density.
    const Frame f(normalize(float3{0.2f, 0.1f, 1}));
    for (const double height : {2.0, 6.0}) {
        SCOPED_TRACE(height);
        const double3 x{0.3, -0.2, -height};
        const double q = 0.09 + 0.04 + height * height;
        // For a unit sphere the squared sine of the cone's half-angle is 1 / q, and the solid
        // angle is 2 pi (1 - cos). At height 2, q is 4.13 and the cone about 0.813 steradians.
        const double cone = 2 * M_PI * (1 - std::sqrt(1 - 1 / q));
        double inverseSum = 0;
        const int side = 64;
        for (int i = 0; i < side; ++i) {
            for (int j = 0; j < side; ++j) {
                const double u0 = (i + 0.5) / side, u1 = (j + 0.5) / side;
                Spectral8 w;
                double3 origin, dir;
                const double pdf = e.sampleEmission(w, origin, x, dir, f, u0, u1);
                ASSERT_GT(pdf, 0);
                // Averaging 1 / pdf over evenly spread samples estimates the solid angle they
                // cover. Cell midpoints on a 64 by 64 grid make the result repeatable and accurate
                // enough for the 2e-3 tolerance.
                inverseSum += 1 / pdf;
                // emissionPdf expects the direction in the light's own frame while sampleEmission
                // returns it in world space, so it is projected on the frame's axes first.
                const double3 local = {dot(f.tangent, dir), dot(f.bitangent, dir),
                                       dot(f.normal, dir)};
                EXPECT_NEAR(e.emissionPdf(local, x, f), pdf, 1e-6 * pdf);
                EXPECT_NEAR(w[0], local.z / pdf, 1e-5 * w[0]);
            }
        }
        EXPECT_NEAR(inverseSum / (side * side), cone, 2e-3 * cone);
    }
    // Beside the disk, and below the light, nothing is emitted.
    const double3 x{0, 0, -3};
    // From a distance of 3 the cone's half-angle is about 19.5 degrees, and this direction is 53
    // degrees off the axis. In the next check the direction does point at the scene, but from
    // behind the light, so the negative cosine alone must reject it.
    EXPECT_EQ(e.emissionPdf({0.8, 0, 0.6}, x, Frame(float3{0, 0, 1})), 0.0);
    EXPECT_EQ(e.emissionPdf({0, 0, -1}, x, Frame(float3{0, 0, -1})), 0.0);
    // Just inside 2 r^2 the cosine hemisphere serves both.
    const double3 near{1.0, 0.86, -0.5};
    Spectral8 w;
    double3 origin, dir;
    const double pdf = e.sampleEmission(w, origin, near, dir, f, 0.3, 0.7);
    const double3 local = {dot(f.tangent, dir), dot(f.bitangent, dir), dot(f.normal, dir)};
    EXPECT_NEAR(e.emissionPdf(local, near, f), pdf, 1e-6 * pdf);
}

TEST_F(EmitterTest, ProjectorDensityMatchesItsPdf) {
    Node n = emitterNode();
    Node projector = scene().createNode("emitterProjector", "");
    ASSERT_TRUE(projector.input("aperture").setReal(70));
    ASSERT_TRUE(n.input("projector").setNode(projector));
    EmitterArea e(n);
    const Frame f(normalize(float3{0.3f, -0.2f, 1}));
    for (double u0 : {0.05, 0.5, 0.95}) {
        Spectral8 w;
        double3 origin, dir;
        // The scene radius isn't set in this test, so only the projector's cone shapes the
        // directions. The three values of u0 probe it near both ends and in the middle.
        const double pdf = e.sampleEmission(w, origin, {1, 2, 3}, dir, f, u0, 0.3);
        ASSERT_GT(pdf, 0);
        const double3 local = {dot(f.tangent, dir), dot(f.bitangent, dir), dot(f.normal, dir)};
        EXPECT_NEAR(e.emissionPdf(local, {1, 2, 3}, f), pdf, 1e-9 * pdf);
        // The slack covers projectorCos being a float while the direction is in double precision.
        EXPECT_GE(local.z, e.projectorCos - 1e-6);
    }
    // The half-angle is 35 degrees, with cosine 0.819. This direction's cosine is 0.436, about 64
    // degrees off the axis, so its density must be exactly zero.
    EXPECT_EQ(e.emissionPdf({0.9, 0, std::sqrt(0.19)}, {0, 0, 0}, f), 0.0);
}

}  // namespace
}  // namespace hl::korvel
