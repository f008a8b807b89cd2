/*
 * Evaluates texture and utility nodes one at a time and compares their outputs with values worked
 * out by hand. Most tests walk a table, make a new node for each row, set its inputs and read an
 * output plug, which triggers the evaluation. Others use computeFor to request one plug and get
 * the status back, then look at what was written with stored. The last three tests deal with the
 * compute protocol: plugs that are not outputs, requests for one child of an output, and data
 * block calls that fail.
 */
#include <cmath>
#include <string>

#include "compute_fixture.h"
#include "korvel_sdk/color_config.h"
#include "rara_node_types.h"

namespace compute_test {
namespace {

using hl::korvel_sdk::ColorConfig;

class TextureComputeTest : public ComputeTest {};

// Turns an sRGB-encoded grey level into its linear value. The three channels are equal, so reading
// one of them is enough.
float toLinear(double encoded) {
    return float(ColorConfig::colorSpaceToLinear({encoded, encoded, encoded, 1}, "sRGB").r);
}

// The hour is clamped to 0 to 24 while minute and second come from the fraction: 25.5 gives hour
// 24 but still minute 30, and -0.5 gives 0 for all three. Parts are cut, not rounded. As a float
// 13.5125 lies slightly below that value, so 0.5125 * 60 = 30.75 leaves just under 45 seconds and
// the expected second is 44.
TEST_F(TextureComputeTest, DecimalTimeSplitsHoursIntoClampedParts) {
    struct Case {
        float time;
        int hour, minute, second;
    };
    const Case cases[] = {
        {2.75f, 2, 45, 0}, {13.5125f, 13, 30, 44}, {25.5f, 24, 30, 0}, {-0.5f, 0, 0, 0}};
    // "time" stops at 0 and 24; times beyond arrive through a connection.
    ASSERT_TRUE(rara_host::addHostClass("timeFeed", MFn::kInvalid, {},
                                        {{"hours", "float", {0, 0, 0}, ""}}));
    int n = 0;
    for (const Case& c : cases) {
        const MObject node = make("korvelDecimalTime", ("t" + std::to_string(++n)).c_str());
        // A new source node per case, so each time value arrives over its own connection.
        const MObject feed = rara_host::createNode("timeFeed", "");
        set(feed, "hours", c.time);
        ASSERT_TRUE(connect(plug(feed, "hours"), plug(node, "time")));
        // One request for the minutes writes all three.
        ASSERT_TRUE(computeFor(node, "outMinute")) << c.time;
        EXPECT_EQ(stored(node, "outHour").asInt(), c.hour) << c.time;
        EXPECT_EQ(stored(node, "outMinute").asInt(), c.minute) << c.time;
        EXPECT_EQ(stored(node, "outSecond").asInt(), c.second) << c.time;
        // Reads the same output through its plug, which must agree with the stored value.
        EXPECT_EQ(plug(node, "outSecond").asInt(), c.second) << c.time;
    }
}

// u and v in the same half of the unit square give color2, in different halves color1, and invert
// swaps the two. The value 0.5 already belongs to the upper half. A negative coordinate repeats
// the pattern: -0.25 acts like 0.75, so (-0.25, 0.25) is red.
TEST_F(TextureComputeTest, CheckerQuartersTheUnitSquare) {
    const MFloatVector red(1, 0, 0), blue(0, 0, 1);
    struct Case {
        float u, v;
        bool invert;
        MFloatVector expected;
    };
    const Case cases[] = {{0.25f, 0.25f, false, blue}, {0.75f, 0.25f, false, red},
                          {-0.25f, 0.25f, false, red}, {0.5f, 0.25f, false, red},
                          {0.75f, 0.75f, false, blue}, {0.25f, 0.25f, true, red},
                          {0.75f, 0.25f, true, blue}};
    int n = 0;
    for (const Case& c : cases) {
        const MObject node = make("korvelChecker", ("c" + std::to_string(++n)).c_str());
        set3(node, "color1", red);
        set3(node, "color2", blue);
        set2(node, "uvCoord", c.u, c.v);
        setBool(node, "invert", c.invert);
        expectNear3(read3(node, "outColor"), c.expected,
                    std::to_string(c.u) + "," + std::to_string(c.v));
    }
}

// With a count of 4 the cell edges lie at multiples of 0.25. (0.01, 0.5) is next to one edge and
// on another, so it is line; (0.1, 0.1) is further from its edges than half the thickness of 0.1,
// so it is background. (-0.2, 0.1) is line although v = 0.1 is clear of the edges, so one
// direction is enough.
TEST_F(TextureComputeTest, GridLinesAreCentredOnTheCellEdges) {
    const MFloatVector line(1, 1, 1), background(0, 0, 0);
    struct Case {
        float u, v;
        bool invert;
        MFloatVector expected;
    };
    const Case cases[] = {{0.01f, 0.5f, false, line}, {0.1f, 0.1f, false, background},
                          {0.5f, 0.26f, false, line}, {-0.2f, 0.1f, false, line},
                          {0.1f, 0.1f, true, line},   {0.01f, 0.5f, true, background}};
    int n = 0;
    for (const Case& c : cases) {
        const MObject node = make("korvelGrid", ("g" + std::to_string(++n)).c_str());
        set3(node, "color", line);
        set3(node, "background", background);
        set2(node, "count", 4, 4);
        set2(node, "thickness", 0.1f, 0.1f);
        set2(node, "uvCoord", c.u, c.v);
        setBool(node, "invert", c.invert);
        expectNear3(read3(node, "outColor"), c.expected,
                    std::to_string(c.u) + "," + std::to_string(c.v));
    }
}

// The controls act on encoded values, so the expectations are built from encoded numbers and
// passed through toLinear. Inverting an encoded 0.25 gives 0.75, which differs from one minus its
// linear value.
TEST_F(TextureComputeTest, RgbXformWorksInSrgbEncoding) {
    struct Case {
        const char* what;
        MFloatVector map;
        // Null leaves all controls at their defaults; value is then ignored.
        const char* control;
        float value;
        MFloatVector expected;
    };
    const float e0 = toLinear(0.3086);     // red desaturated: its luminance weight
    // Turning (1, 0, 0) by 180 degrees about the grey axis gives (-1/3, 2/3, 2/3). Red is clamped
    // to 0, and turning the other way ends at the same colour.
    const float half = toLinear(2.0 / 3);  // red turned half way: 2/3 in green and blue
    const float grey = toLinear(0.25);
    // "neutral" also shows the upper clamp, 1.5 coming back as 1. Contrast 1 doubles the distance
    // from 0.5 in encoded values: 0.75 goes to 1, 0.25 to 0, and 0.5 stays.
    const Case cases[] = {
        {"neutral", {0.2f, 0.5f, 1.5f}, nullptr, 0, {0.2f, 0.5f, 1.0f}},
        {"negative clamps", {-0.5f, 0.5f, 0.5f}, nullptr, 0, {0, 0.5f, 0.5f}},
        {"hue 1 is half a turn", {1, 0, 0}, "hue", 1, {0, half, half}},
        {"hue -1 is half a turn back", {1, 0, 0}, "hue", -1, {0, half, half}},
        {"saturation -1", {1, 0, 0}, "saturation", -1, {e0, e0, e0}},
        {"brightness", {0, 0, 0}, "brightness", 0.25f, {grey, grey, grey}},
        {"contrast",
         {toLinear(0.75), toLinear(0.25), toLinear(0.5)},
         "contrast",
         1,
         {1, 0, toLinear(0.5)}},
        {"invert", {0, 1, toLinear(0.25)}, "invert", 1, {1, 0, toLinear(0.75)}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const MObject node = make("korvelRgbXform", ("x" + std::to_string(++n)).c_str());
        set3(node, "map", c.map);
        // invert is a boolean attribute and needs its own setter; the other controls are floats
        // named by the case itself.
        if (c.control && std::string(c.control) == "invert") {
            setBool(node, "invert", true);
        } else if (c.control) {
            set(node, c.control, c.value);
        }
        expectNear3(read3(node, "outColor"), c.expected, c.what, 1e-4f);
        expectNear3(read3(node, "outVector"), c.expected, c.what, 1e-4f);
        EXPECT_FLOAT_EQ(plug(node, "outAlpha").asFloat(), 1.0f) << c.what;
    }

    // The upper limit wins when the limits cross.
    const MObject node = make("korvelRgbXform", "crossed");
    set3(node, "map", {0.1f, 0.5f, 0.9f});
    set(node, "min", 0.6f);
    set(node, "max", 0.4f);
    // Lifting to min first and cutting to max last ends at 0.4 for every channel, where the
    // opposite order would end at 0.6. The limits are encoded values too, hence toLinear.
    const float limit = toLinear(0.4);
    expectNear3(read3(node, "outColor"), {limit, limit, limit}, "crossed limits", 1e-4f);
}

// One row of inputs and the UV expected from them. wrap drives both wrapU and wrapV, and repeatU
// stands alone because the test keeps the V repeat at 1.
struct TexformCase {
    const char* what;
    float u, v;
    const char* mode;
    float repeatU;
    bool wrap, mirrorU, mirrorV, stagger, flipU;
    float rotate;
    float expectedU, expectedV;
};

// Standard mode adds 1 to v, so 0.4 becomes 1.4. With repeat 2, u = 0.6 becomes 1.2 in odd column
// 1 and mirrors to 1 - 1.2 = -0.2, or 0.8 once wrapped. V mirrors on even rows instead: -0.25 + 1
// = 0.75 lies in row 0 and gives 0.25. Rotating (0.5, 0.4) by 90 degrees about (0.5, 0.5) gives
// (0.6, 0.5), then 1.5 in v. Mode names are case-sensitive, and "Decal" falls back to standard.
TEST_F(TextureComputeTest, TexformMapsTilesLikeTheEngine) {
    const TexformCase cases[] = {
        {"standard is v + 1", 0.3f, 0.4f, "standard", 1, false, false, false, false, false, 0, 0.3f,
         1.4f},
        {"decal centred", 0.3f, 0.4f, "decal", 1, false, false, false, false, false, 0, 0.3f, 0.4f},
        {"Decal is standard", 0.3f, 0.4f, "Decal", 1, false, false, false, false, false, 0, 0.3f,
         1.4f},
        {"flipU", 0.3f, 0.4f, "standard", 1, false, false, false, false, true, 0, 0.7f, 1.4f},
        {"mirror odd column", 0.6f, 0.4f, "standard", 2, false, true, false, false, false, 0, -0.2f,
         1.4f},
        {"mirror odd column wrapped", 0.6f, 0.4f, "standard", 2, true, true, false, false, false, 0,
         0.8f, 0.4f},
        {"mirrorV on an even row", 0.3f, -0.25f, "standard", 1, false, false, true, false, false, 0,
         0.3f, 0.25f},
        {"stagger", 0.3f, -0.25f, "standard", 1, false, false, false, true, false, 0, 0.8f, 0.75f},
        {"stagger mirrored odd column", 0.6f, -0.25f, "standard", 2, false, true, false, true,
         false, 0, -0.7f, 0.75f},
        {"stagger mirrored even column", 0.8f, -0.25f, "standard", 1, false, true, false, true,
         false, 0, 0.7f, 0.75f},
        {"rotate about the centre", 0.5f, 0.4f, "standard", 1, false, false, false, false, false,
         90, 0.6f, 1.5f},
    };
    int n = 0;
    for (const TexformCase& c : cases) {
        const MObject node = make("korvelTexform", ("f" + std::to_string(++n)).c_str());
        set2(node, "uvCoord", c.u, c.v);
        setText(node, "mode", c.mode);
        set2(node, "repeat", c.repeatU, 1);
        // Written for every row, false included, because the node does not start with wrapping
        // off.
        setBool(node, "wrapU", c.wrap);
        setBool(node, "wrapV", c.wrap);
        setBool(node, "mirrorU", c.mirrorU);
        setBool(node, "mirrorV", c.mirrorV);
        setBool(node, "stagger", c.stagger);
        setBool(node, "flipU", c.flipU);
        set(node, "rotate", c.rotate);
        const MPlug out = plug(node, "outUV");
        EXPECT_NEAR(out.child(0).asFloat(), c.expectedU, 1e-5) << c.what;
        EXPECT_NEAR(out.child(1).asFloat(), c.expectedV, 1e-5) << c.what;
    }

    // With wrapV alone, v comes back as its fractional part.
    const MObject node = make("korvelTexform", "wrapped");
    // v = -0.25 + 1 = 0.75 already lies within 0 to 1, and wrapping must leave it there.
    set2(node, "uvCoord", 0.3f, -0.25f);
    setBool(node, "wrapU", false);
    EXPECT_NEAR(plug(node, "outUV").child(1).asFloat(), 0.75f, 1e-6);
}

TEST_F(TextureComputeTest, ColoursAndTheBlendMaterialPreview) {
    const MObject colour = make("korvelColor", "colour");
    set3(colour, "color", {0.1f, 0.2f, 0.3f});
    expectNear3(read3(colour, "outColor"), {0.1f, 0.2f, 0.3f}, "color");

    // No input is set: the preview of a random colour is a fixed mid grey.
    const MObject random = make("korvelRandomColor", "random");
    expectNear3(read3(random, "outColor"), {0.5f, 0.5f, 0.5f}, "random colour");

    // Lambert under one ambient light of intensity 1 gives the base colour back.
    const MObject blend = make("korvelBlendMaterial", "blend");
    const SurfaceShaderAttrs& a = korvelBlendMaterial::surfaceAttrs();
    // Only the intensity and the ambient flag are written to this light. The expected 0.5 also
    // shows that the direction, left at its default, adds no diffuse part.
    const MPlug light = MPlug(blend, a.lightDataArray).elementByLogicalIndex(0);
    for (unsigned k = 0; k < 3; ++k) {
        ASSERT_TRUE(light.child(a.lightIntensity).child(k).setValue(1.0f));
    }
    ASSERT_TRUE(light.child(a.lightAmbient).setValue(true));
    expectNear3(read3(blend, "outColor"), {0.5f, 0.5f, 0.5f}, "grey without vpshader");

    const MObject source = make("korvelColor", "source");
    set3(source, "color", {1.0f, 0.25f, 0.0f});
    ASSERT_TRUE(connect(plug(source, "outColor"), plug(blend, "vpshader")));
    expectNear3(read3(blend, "outColor"), {1.0f, 0.25f, 0.0f}, "vpshader connected");
}

// Each row requests an input, which compute does not write. korvelRgbXform and korvelTexform
// answer with kSuccess, the others with kUnknownParameter, and neither answer may be reported as
// an error.
TEST_F(TextureComputeTest, UnansweredPlugsGiveTheTypesStatus) {
    struct Case {
        const char* type;
        const char* input;
        MStatus::MStatusCode expected;
    };
    const Case cases[] = {
        {"korvelRgbXform", "map", MS::kSuccess},
        {"korvelTexform", "uvCoord", MS::kSuccess},
        {"korvelChecker", "uvCoord", MS::kUnknownParameter},
        {"korvelGrid", "count", MS::kUnknownParameter},
        {"korvelColor", "color", MS::kUnknownParameter},
        {"korvelDecimalTime", "time", MS::kUnknownParameter},
        {"korvelRandomColor", "vpshader", MS::kUnknownParameter},
        {"korvelBlendMaterial", "vpshader", MS::kUnknownParameter},
        {"korvelFileTexture", "borderColor", MS::kUnknownParameter},
        {"korvelBumpMap", "uvCoord", MS::kUnknownParameter},
        {"korvelNormalMap", "colorSpace", MS::kUnknownParameter},
    };
    int n = 0;
    for (const Case& c : cases) {
        const MObject node = make(c.type, ("u" + std::to_string(++n)).c_str());
        // Cleared after the node is made, so that just the compute's own reports are counted.
        rara_host::clearJournal();
        EXPECT_EQ(computeFor(node, c.input).statusCode(), c.expected) << c.type;
        EXPECT_TRUE(calls("MStatus::pAPIerror").empty()) << c.type;
    }
}

// Only blue is requested. Red must be stored as well, since (0.75, 0.25) falls on color1 and gives
// (1, 0, 0).
TEST_F(TextureComputeTest, AChildOfTheOutputIsAnsweredWithTheWholeColour) {
    const MObject node = make("korvelChecker", "c");
    set3(node, "color1", {1, 0, 0});
    set3(node, "color2", {0, 0, 1});
    set2(node, "uvCoord", 0.75f, 0.25f);
    ASSERT_TRUE(computeFor(node, "outColorB"));
    EXPECT_FLOAT_EQ(stored(node, "outColorR").asFloat(), 1.0f);
    EXPECT_FLOAT_EQ(stored(node, "outColorB").asFloat(), 0.0f);
}

TEST_F(TextureComputeTest, AFailedDataBlockCallIsReportedAndEndsTheCompute) {
    for (const char* call :
         {"MDataBlock::inputValue", "MDataBlock::outputValue", "MDataBlock::setClean"}) {
        const MObject node = make("korvelDecimalTime", call);
        set(node, "time", 2.75f);
        rara_host::clearJournal();
        // Makes the next call of that name fail. The status must come back from compute unchanged
        // and be reported once.
        rara_host::failNext(call, 1, MS::kInsufficientMemory);
        EXPECT_EQ(computeFor(node, "outHour").statusCode(), MS::kInsufficientMemory) << call;
        EXPECT_EQ(calls("MStatus::pAPIerror").size(), 1u) << call;
        // No output after the failure was written or cleaned.
        EXPECT_TRUE(rara_host::plugIsDirty(plug(node, "outMinute"))) << call;
        EXPECT_TRUE(rara_host::plugIsDirty(plug(node, "outSecond"))) << call;
        // Removes any injected failure left over, so that it cannot hit the next round.
        rara_host::clearFailures();
    }
}

}  // namespace
}  // namespace compute_test
