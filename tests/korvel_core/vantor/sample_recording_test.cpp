#include <gtest/gtest.h>

#include "korvel/core/ksi/ksi.h"
#include "korvel/core/runtime/half_float.h"

namespace hl::korvel::vantor::cpu {
namespace {

uint32_t packed(uint32_t column, uint32_t row) { return column | (row << 16); }

half3 halves(float x, float y, float z) {
    return {floatToHalf(x), floatToHalf(y), floatToHalf(z)};
}

TEST(KsiFeatures, AlbedoAndNormalAddAtTheirSubPixel) {
    ksi::Ksi k;
    ASSERT_TRUE(k.create({3, 2}, "", nullptr, 0, 0));
    ASSERT_EQ(k.albedoSums.width, 6u);
    // Two samples in the same sub-pixel add; the other image and the neighbours stay 0.
    k.addAlbedo(halves(0.25f, 0.5f, 1.0f), packed(5, 3));
    k.addAlbedo(halves(0.5f, 0.25f, -2.0f), packed(5, 3));
    k.addNormal(halves(0.0f, -1.0f, 0.5f), packed(1, 2));
    const half3& a = k.albedoSums.data[5 + 3 * 6];
    EXPECT_EQ(halfToFloat(a.x), 0.75f);
    EXPECT_EQ(halfToFloat(a.y), 0.75f);
    EXPECT_EQ(halfToFloat(a.z), -1.0f);
    const half3& n = k.normalSums.data[1 + 2 * 6];
    EXPECT_EQ(halfToFloat(n.y), -1.0f);
    EXPECT_EQ(halfToFloat(n.z), 0.5f);
    for (uint32_t i = 0; i < 6 * 4; ++i) {
        EXPECT_EQ(k.albedoSums.data[i].y, i == 5 + 3 * 6 ? a.y : 0) << i;
        EXPECT_EQ(k.normalSums.data[i].y, i == 1 + 2 * 6 ? n.y : 0) << i;
    }
}

TEST(KsiFeatures, SumsRoundToNearestEvenHalf) {
    // Halves are 2 apart above 2048: the ties go to the even neighbour.
    struct Case {
        float start, add, sum;
    } cases[] = {{2048, 1, 2048}, {2050, 1, 2052}, {2048, 1.5f, 2050}, {65504, 65504, INFINITY}};
    for (const Case& c : cases) {
        ksi::Ksi k;
        ASSERT_TRUE(k.create({1, 1}, "", nullptr, 0, 0));
        k.addAlbedo(halves(c.start, 0, 0), packed(1, 1));
        k.addAlbedo(halves(c.add, 0, 0), packed(1, 1));
        EXPECT_EQ(halfToFloat(k.albedoSums.data[3].x), c.sum) << c.start << " + " << c.add;
    }
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
