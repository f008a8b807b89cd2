/*
 * Pins the two lookups that address the BSDF tables: iorBin picks one of 16 index bins, and
 * bsdfTableIndex packs roughness (row) and cosine (column) into a 256 by 256 block.
 */
#include "korvel/core/materials/bsdf_tables.h"

#include <gtest/gtest.h>

namespace hl::korvel {
namespace {

TEST(BsdfTablesTest, IndexBinsFromOneToFour) {
    const float* b = iorBinBounds();
    EXPECT_NEAR(b[0], 1.090524f, 2e-5f);
    EXPECT_NEAR(b[7], 2.000234f, 5e-5f);
    EXPECT_NEAR(b[15], 4.000937f, 2e-4f);
    EXPECT_EQ(iorBin(1.02f), 0u);
    // 2.0 lies just below b[7] = 2.000234, so only b[0] to b[6] count.
    EXPECT_EQ(iorBin(1 / 0.5f), 7u);
    EXPECT_EQ(iorBin(4.5f), 15u);
    EXPECT_EQ(iorBin(1.0f), 0u);
    // Every bin is the count of bounds b_0..b_14 at or below eta.
    for (float eta = 1; eta < 4.6f; eta += 0.0007f) {
        uint32_t count = 0;
        for (int k = 0; k < 15; ++k) count += b[k] <= eta;
        ASSERT_EQ(iorBin(eta), count) << eta;
    }
}

TEST(BsdfTablesTest, RoughnessAndCosineSteps) {
    EXPECT_EQ(bsdfTableIndex(0, 1.0f), 255u);
    EXPECT_EQ(bsdfTableIndex(0, 0.999f), 255u);
    EXPECT_EQ(bsdfTableIndex(0, 0.5f), 128u);
    EXPECT_EQ(bsdfTableIndex(0.5f, 0.0f), 128u * 256);
    // A negative cosine lands in the last column, not the first.
    EXPECT_EQ(bsdfTableIndex(1.0f, -0.2f), 255u * 256 + 255);
    EXPECT_EQ(bsdfTableIndex(0.00390625f, 0.01f), 256u + 2);
}

}  // namespace
}  // namespace hl::korvel
