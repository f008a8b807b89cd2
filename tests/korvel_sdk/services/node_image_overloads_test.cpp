// The sun and colour services reached through SDK handles.
#include <gtest/gtest.h>

#include "korvel_sdk/color_config.h"
#include "korvel_sdk/korvel_sdk.h"
#include "korvel_sdk/sun.h"

namespace {

using namespace hl::korvel_sdk;

TEST(ServiceHandles, ImageConvertsInPlaceBothWays) {
    hl::math::RgbaT<unsigned char> px[2] = {{128, 128, 128, 77}, {255, 0, 10, 200}};
    Image image(2, 1, px, nullptr);
    ASSERT_TRUE(ColorConfig::colorSpaceToLinear(image, "sRGB"));
    EXPECT_NEAR(px[0].r, 55, 1);
    EXPECT_EQ(px[0].a, 77);
    EXPECT_EQ(px[1].a, 200);
    ASSERT_TRUE(ColorConfig::linearToColorSpace(image, "sRGB"));
    EXPECT_NEAR(px[0].r, 128, 2);

    EXPECT_FALSE(ColorConfig::transform(Image(), "sRGB", "linear"));
    EXPECT_FALSE(ColorConfig::transform(image, "sRGB", "bogus"));
}

TEST(ServiceHandles, SunAnglesFromTimeAndLocationNodes) {
    Scene s;
    Node when = s.createNode("timeOfDay", "when");
    Node where = s.createNode("place", "where");
    ASSERT_FALSE(when.isNull());
    ASSERT_FALSE(where.isNull());
    when.createInput("year", AttrType::Int).setInt(2024);
    when.createInput("month", AttrType::String).setString("June");
    when.createInput("day", AttrType::UInt).setUInt(21);
    when.createInput("hour", AttrType::UInt).setUInt(13);
    when.createInput("minute", AttrType::UInt).setUInt(30);
    when.createInput("second", AttrType::UInt).setUInt(0);
    Input dst = when.createInput("useDst", AttrType::Bool);
    where.createInput("latitude", AttrType::Real).setReal(52.0);
    where.createInput("longitude", AttrType::Real).setReal(4.5);

    // The location has no UTC offset output: it reads as 0.
    const auto expected = [](bool useDst) {
        return impl::sunAnglesAt(impl::localTimeRecord(2024, 6, 21, 13, 30, 0, 0, useDst), 52.0,
                                 4.5);
    };
    for (bool useDst : {false, true}) {
        dst.setBool(useDst);
        const hl::math::Vec2 angles = computeSunAngles(when, where);
        EXPECT_EQ(angles, expected(useDst)) << useDst;
        EXPECT_EQ(computeSunDirection(when, where), impl::sunRotation(angles));
    }
    // Midsummer early afternoon at 52 degrees north: the sun stands high.
    EXPECT_GT(computeSunAngles(when, where).x, 0.9);
}

}  // namespace
