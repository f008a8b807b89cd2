/*
 * Pins the contents of the constant name tables: how many keys they hold, a few sample entries,
 * and the agreement between tables that are read side by side. The hash tables are walked bucket
 * by bucket to count or compare their keys, so an entry added to or removed from a counted table
 * needs its number changed here.
 */
#include "tables/name_tables.h"

#include <gtest/gtest.h>

using namespace hl::korvel_rara;

namespace {

uint64_t keyCount(const NameListTable& table) {
    uint64_t n = 0;
    for (size_t b = 0; b < NameListTable::kBucketCount; ++b) n += table.bucket(b).size();
    return n;
}

}  // namespace

TEST(NameTables, EnumValuesAndLabelsPairUpPositionByPosition) {
    EXPECT_EQ(keyCount(EnumValueTable), 11u);
    EXPECT_EQ(keyCount(EnumLabelTable), 11u);
    for (size_t b = 0; b < NameListTable::kBucketCount; ++b) {
        // Each key must have as many labels as values, since a position in one list stands for the
        // same position in the other: for korvelDiffraction, index 1 is "atEnd" and "Enabled".
        for (const auto& e : EnumValueTable.bucket(b)) {
            const auto* labels = EnumLabelTable.find(e.key);
            ASSERT_NE(labels, nullptr) << e.key.buf();
            EXPECT_EQ(labels->value.size(), e.value.size()) << e.key.buf();
        }
    }
    const auto* diffraction = EnumValueTable.find("korvelDiffraction");
    ASSERT_NE(diffraction, nullptr);
    EXPECT_STREQ(diffraction->value[1].buf(), "atEnd");
    EXPECT_STREQ(EnumLabelTable.find("korvelDiffraction")->value[1].buf(), "Enabled");
}

TEST(NameTables, AcceptedTypesAndTypeLists) {
    EXPECT_EQ(keyCount(AcceptedTypeTable), 9u);
    const auto* tonemapping = AcceptedTypeTable.find("korvelTonemapping");
    ASSERT_NE(tonemapping, nullptr);
    // The size is asserted before indexing, so a shortened list ends the test instead of being
    // read past its end.
    ASSERT_EQ(tonemapping->value.size(), 5u);
    EXPECT_STREQ(tonemapping->value[0].buf(), "korvelAces");
    EXPECT_STREQ(tonemapping->value[4].buf(), "korvelReinhard");
    EXPECT_FALSE(AcceptedTypeTable.contains("korvelExposureMode"));
    ASSERT_EQ(devOnlyTypes.size(), 2u);
    EXPECT_STREQ(devOnlyTypes[1].buf(), "korvelComplexSheet");
    ASSERT_EQ(releasedTypes.size(), 2u);
    EXPECT_STREQ(releasedTypes[0].buf(), "korvelSun");
}

TEST(NameTables, ExporterRenamesAndFollowedInputs) {
    ASSERT_TRUE(exporterAttributeRenames.contains("lineColor"));
    EXPECT_STREQ(exporterAttributeRenames.find("lineColor")->value.buf(), "color");
    EXPECT_STREQ(exporterAttributeRenames.find("fillerColor")->value.buf(), "background");
    // Renaming goes one way: lineColor becomes color, but color is not itself a key.
    EXPECT_FALSE(exporterAttributeRenames.contains("color"));

    // keyCount takes a NameListTable, so the buckets of this NameTable are added up here.
    uint64_t n = 0;
    for (size_t b = 0; b < NameTable::kBucketCount; ++b)
        n += exporterFollowedInputs.bucket(b).size();
    EXPECT_EQ(n, 12u);
    ASSERT_TRUE(exporterFollowedInputs.contains("map"));
    // Several outputs share one string, separated by bars, so their order is part of the
    // comparison.
    EXPECT_STREQ(exporterFollowedInputs.find("map")->value.buf(), "outColor|outAverage|outVector");
    EXPECT_STREQ(exporterFollowedInputs.find("opacity")->value.buf(), "outAlpha");
}
