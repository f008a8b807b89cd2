/*
 * Checks the readers that fetch attribute values by name or through a plug, and how the array
 * vectors grow. The fixture registers a host class with a range of attribute types and makes one
 * node of it, which the reader tests share as their source. Reads by name have three outcomes: the
 * value, the caller's default when the attribute does not exist, and the default plus a counted
 * API error when a string is read as a number.
 */
#include "util/plug_readers.h"

#include "rara/MFnData.h"
#include "shell_fixture.h"

using namespace hl::korvel_rara;

namespace {

class PlugReadersTest : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Each row holds a name, a type, the numeric defaults and the string default. A new node
        // starts with these values, so the tests read them without setting anything first. If this
        // assertion fails, the test body is not run.
        ASSERT_EQ(rara_host::addHostClass("readerTest", MFn::kDependencyNode, {},
                                          {{"count", "int", {7}, ""},
                                           {"label", "string", {}, "hello"},
                                           {"weight", "float", {0.5}, ""},
                                           {"pair", "float2", {1, 2}, ""},
                                           {"triple", "float3", {3, 4, 5}, ""},
                                           {"dpair", "double2", {6, 7}, ""},
                                           {"tint", "color", {2, 0.5, 0.5}, ""},
                                           {"unit", "color", {0.25, 0.5, 1}, ""}}),
                  MS::kSuccess);
        object = node("readerTest", "reader");
    }
    MObject object;
};

}  // namespace

TEST_F(PlugReadersTest, NamedReadsGiveTheDefaultWhenMissingAndReportAFailedRead) {
    MFnDependencyNode fn(object);
    EXPECT_EQ(getValue(fn, "count", 1), 7);
    // The type of the default chooses the type that is read, so one float attribute serves both
    // float and double callers.
    EXPECT_FLOAT_EQ(getValue(fn, "weight", 0.0f), 0.5f);
    EXPECT_DOUBLE_EQ(getValue(fn, "weight", 0.0), 0.5);
    EXPECT_EQ(getValue(fn, "missing", 3), 3);
    EXPECT_EQ(getValue(fn, "missing", true), true);
    EXPECT_EQ(apiErrors(), 0);
    // The attribute exists but holds text. The caller still gets its default, and unlike a missing
    // attribute this is counted as an error.
    EXPECT_EQ(getValue(fn, "label", 42), 42);
    EXPECT_EQ(apiErrors(), 1);

    const hl::math::Vec2d pair = getValue(fn, "pair", hl::math::Vec2d{9, 9});
    EXPECT_EQ(pair, (hl::math::Vec2d{1, 2}));
    // A single float cannot supply two components, so the whole default comes back rather than a
    // half-filled vector.
    EXPECT_EQ(getValue(fn, "weight", hl::math::Vec2d{9, 8}), (hl::math::Vec2d{9, 8}));

    int count = 0;
    EXPECT_EQ(getPlugValue(fn, "count", count), MS::kSuccess);
    EXPECT_EQ(count, 7);
    // A value other than the 7 just read shows that the two failing calls leave the output
    // argument alone.
    count = 5;
    EXPECT_NE(getPlugValue(fn, "missing", count), MS::kSuccess);
    EXPECT_NE(getPlugValue(fn, "label", count), MS::kSuccess);
    EXPECT_EQ(count, 5);
    // Three reads have failed since the count was 1, yet it rises by only one. An unsuccessful
    // status does not imply a counted error.
    EXPECT_EQ(apiErrors(), 2);
    EXPECT_STREQ(getStringAttr(fn, "label", "x").buf(), "hello");
    EXPECT_STREQ(getStringAttr(fn, "count", "x").buf(), "x");
    EXPECT_STREQ(getStringAttr(fn, "missing", "x").buf(), "x");
}

TEST_F(PlugReadersTest, VectorsTakeTheComponentsThePlugHas) {
    hl::math::Vec3d v{-1, -1, -1};
    EXPECT_EQ(getPlugVector(plug(object, "triple"), v), MS::kSuccess);
    EXPECT_EQ(v, (hl::math::Vec3d{3, 4, 5}));
    v = {-1, -1, -1};
    EXPECT_EQ(getPlugVector(plug(object, "pair"), v), MS::kSuccess);
    // The plug has two components, so the third keeps the -1 it held before. Callers must
    // initialise the vector they pass in.
    EXPECT_EQ(v, (hl::math::Vec3d{1, 2, -1}));
    hl::math::Vec2d two{-1, -1};
    EXPECT_EQ(getPlugVector(plug(object, "triple"), two), MS::kSuccess);
    // Surplus components are dropped and the call still succeeds.
    EXPECT_EQ(two, (hl::math::Vec2d{3, 4}));
    EXPECT_EQ(getPlugVector(plug(object, "dpair"), two), MS::kSuccess);
    EXPECT_EQ(two, (hl::math::Vec2d{6, 7}));
    // Distinct values show that a failed read changes none of the components.
    v = {-1, -2, -3};
    EXPECT_EQ(getPlugVector(plug(object, "weight"), v), MS::kFailure);
    EXPECT_EQ(v, (hl::math::Vec3d{-1, -2, -3}));
    EXPECT_EQ(getPlugVector(plug(object, "label"), v), MS::kFailure);
    EXPECT_EQ(v, (hl::math::Vec3d{-1, -2, -3}));
}

TEST_F(PlugReadersTest, FourDoublesFillAFourComponentVector) {
    MFnNumericData data;
    const MObject value = data.create(MFnNumericData::k4Double);
    ASSERT_EQ(data.setData(1.0, 2.0, 3.0, 4.0), MS::kSuccess);
    double a = 0, b = 0, c = 0, d = 0;
    // A second function set attached to the same data object reads back what the first one wrote.
    ASSERT_EQ(MFnNumericData(value).getData(a, b, c, d), MS::kSuccess);
    EXPECT_EQ(d, 4.0);
    MFnNumericData three;
    three.create(MFnNumericData::k3Double);
    // Data created with three doubles refuses a read of four, and reports it through the status.
    EXPECT_NE(three.getData(a, b, c, d), MS::kSuccess);
}

TEST_F(PlugReadersTest, ColoursKeepOrScaleTheirAlpha) {
    MFnDependencyNode fn(object);
    const auto missing = getColorValue(fn, "missing", {0.1, 0.2, 0.3, 0.4});
    // The default's own alpha survives. The tolerance leaves room for values that pass through
    // single precision.
    EXPECT_NEAR(missing.a, 0.4, 1e-7);
    EXPECT_NEAR(missing.r, 0.1, 1e-7);
    const auto unit = getColorValue(fn, "unit", {0, 0, 0, 0.4});
    // Existing colour attributes come back opaque, ignoring the default's alpha of 0.4. These
    // channel values are exact in binary, so equality can be used.
    EXPECT_EQ(unit, (hl::math::RgbaT<double>{0.25, 0.5, 1, 1}));
    const auto tint = getColorValue(fn, "tint", {0, 0, 0, 0});
    // The red channel of 2 is above 1, so all three channels are taken as 0 to 255 and divided: 2
    // becomes about 0.0078. Alpha stays 1.
    EXPECT_NEAR(tint.r, 2 / 255.0, 1e-9);
    EXPECT_NEAR(tint.g, 0.5 / 255.0, 1e-9);
    EXPECT_NEAR(tint.b, 0.5 / 255.0, 1e-9);
    EXPECT_EQ(tint.a, 1.0);

    // One channel above 1, alpha included, scales the colour by 255. In the second case alpha
    // stays 1, while in the third it is 255 itself and is divided down to 1.
    const struct {
        MColor in;
        hl::math::RgbaT<double> out;
    } cases[] = {
        {MColor(1, 1, 1, 1), {1, 1, 1, 1}},
        {MColor(255, 128, 0, 1), {1, 128 / 255.0, 0, 1}},
        {MColor(0.5, 0.5, 0.5, 255), {0.5 / 255, 0.5 / 255, 0.5 / 255, 1}},
    };
    for (const auto& c : cases) {
        const auto got = fromMColor(c.in);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.out[i], 1e-7) << c.in.r << " " << i;
    }
}

TEST(PlugVectors, CapacityFollowsSizeThenDoubles) {
    MFloatArray channel;
    channel.append(1.5f);
    FloatArrayVector channels(3, true, channel);
    // Construction allocates exactly the requested size, so the next push finds the vector full
    // and doubles 3 to 6.
    EXPECT_EQ(channels.capacity(), 3u);
    EXPECT_EQ(channels[2].length(), 1u);
    channels.push_back(MFloatArray());
    EXPECT_EQ(channels.capacity(), 6u);
    const FloatArrayVector copy(channels);
    // A copy is sized by the 4 elements held, not by the source's capacity of 6.
    EXPECT_EQ(copy.capacity(), 4u);
    EXPECT_EQ(copy[0][0], 1.5f);

    HandleVector handles;
    handles.push_back(MObjectHandle());
    // The first push into an empty vector reserves 2 places, and the third push doubles that to 4.
    EXPECT_EQ(handles.capacity(), 2u);
    handles.push_back(MObjectHandle());
    handles.push_back(MObjectHandle());
    EXPECT_EQ(handles.capacity(), 4u);
    PlugVector plugs;
    plugs.push_back(MPlug());
    EXPECT_EQ(plugs.capacity(), 2u);
    IntArrayVector ints(2, true);
    FloatVectorArrayVector vectors(0, true);
    EXPECT_EQ(ints.capacity(), 2u);
    EXPECT_EQ(vectors.capacity(), 0u);
}
