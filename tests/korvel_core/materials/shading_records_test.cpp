/*
 * Checks the memory layout of shading points and the fixed capacity of the contribution lists. A
 * slot places its payload right behind a 160-byte header, and a full list refuses entries by
 * returning null while counting an assertion.
 */
#include "korvel/core/materials/shading_records.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "../runtime/log_capture.h"
#include "korvel/core/runtime/assertions.h"

namespace hl::korvel {
namespace {

TEST(ShadingRecords, HeaderAndPayload) {
    static_assert(sizeof(ShadingPoint) == ShadingPoint::kHeaderSize);
    static_assert(offsetof(ShadingPoint, flags) < ShadingPoint::kHeaderSize);
    ShadingPointSlot<64> slot{};
    EXPECT_EQ(slot.point.payload(), reinterpret_cast<unsigned char*>(&slot) + 160);
    // 160 is a multiple of 32, so the payload keeps the slot's 32-byte alignment.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(slot.point.payload()) % 32, 0u);
    EXPECT_GE(sizeof(slot), 160u + 64u);
    EXPECT_EQ(sizeof(ShadingPointSlot<>), 160u + 65536u);
}

TEST(ShadingRecords, ContributionListsStopAtSixteen) {
    // Clears counts left by earlier tests, since the report at the end depends on the number of
    // failures.
    resetAssertions();
    korvel_test::LogCapture log;
    MaterialEvaluate list;
    for (uint32_t i = 0; i < MaterialEvaluate::kCapacity; ++i) {
        Contribution* c = list.append();
        ASSERT_NE(c, nullptr);
        // Each entry stores its own index, so the last one can be checked for damage after the
        // refused append.
        c->pdf = float(i);
    }
    EXPECT_EQ(list.numContributions(), 16u);
    // Full: no entry, one counted assertion each, nothing written past the end.
    EXPECT_EQ(list.append(), nullptr);
    EXPECT_EQ(list.numContributions(), 16u);
    BidirEvaluate bidir;
    for (uint32_t i = 0; i < BidirEvaluate::kCapacity; ++i) ASSERT_NE(bidir.append(), nullptr);
    EXPECT_EQ(bidir.append(), nullptr);
    EXPECT_EQ(bidir.append(), nullptr);
    EXPECT_EQ(bidir.numContributions(), 16u);
    EXPECT_EQ(list.contributions[15].pdf, 15.0f);
    // Three failed checks make the record report.
    EXPECT_TRUE(reportAssertions());
    resetAssertions();
}

}  // namespace
}  // namespace hl::korvel
