/*
 * Tests how display names are derived and how createCompoundInput makes a compound, runs a builder
 * callback to add its children and stores the result in an attribute table. The callback shares
 * the table, the node record and a call counter with the tests, which is how they see whether it
 * ran.
 */
#include "node/compound_input.h"

#include <string>

#include "factory_fixture.h"
#include "node/attribute_factory.h"

namespace factory_test {
namespace {

using namespace hl::korvel_rara::nodes;

TEST(NiceName, LabelElseWords) {
    struct Case {
        const char* label;
        const char* name;
        const char* nice;
    };
    // One trailing full stop is dropped from a label, so "Etc.." keeps one. Names are split before
    // a capital that follows a lower-case letter or digit: "layer2Mix" breaks once, while "UVW"
    // stays whole.
    const Case cases[] = {
        {"Diffuse Rough.", "diffuseRoughness", "Diffuse Rough"},
        {"Etc..", "x", "Etc."},
        {"UV Transform", "uvTransform", "UV Transform"},
        {"", "blendMode", "Blend Mode"},
        {"", "directionalLights", "Directional Lights"},
        {"", "orangePeel", "Orange Peel"},
        {"", "colorBurn", "Color Burn"},
        {"", "layer2Mix", "Layer2 Mix"},
        {"", "UVW", "UVW"},
        {"", "add", "Add"},
        {"", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(niceNameOf(c.label, c.name), c.nice) << c.name;
}

// A type local to these tests, giving them an attribute table of their own.
struct Tag {};
NodeInfo compoundInfo;
int builderCalls = 0;

// Passes fn.object() as the parent, so the compound must already exist when this runs.
void buildMaterials(MFnCompoundAttribute& fn) {
    ++builderCalls;
    typeAttribute<Tag>("materials_material") = createMessageAttr(
        compoundInfo, "materials_material", "Material", fn.object(), true, false, nullptr);
}

class CompoundInputTest : public FactoryTest {
protected:
    void SetUp() override {
        FactoryTest::SetUp();
        // The table outlives a single test, so handles from an earlier one must be cleared.
        attributeTable<Tag>().clear();
        builderCalls = 0;
    }
};

TEST_F(CompoundInputTest, BuildsFlagsAddsAndRecords) {
    MObject made;
    ASSERT_EQ(registerWith([&] {
                  made = createCompoundInput(compoundInfo, attributeTable<Tag>(), "materials",
                                             "Materials", true, buildMaterials);
              }),
              MS::kSuccess);
    MFnCompoundAttribute fn(made);
    EXPECT_EQ(fn.name(), "materials");
    EXPECT_EQ(fn.shortName(), "materials");
    EXPECT_EQ(fn.niceNameOverride(), "Materials");
    EXPECT_TRUE(fn.isArray() && fn.indexMatters() && fn.isKeyable());
    ASSERT_EQ(fn.numChildren(), 1u);
    EXPECT_EQ(fn.child(0), typeAttribute<Tag>("materials_material"));
    EXPECT_EQ(typeAttribute<Tag>("materials"), made);
    EXPECT_TRUE(fn.parent().isNull());
    const std::string s = schema();
    EXPECT_NE(s.find("\"materials\""), std::string::npos);
    EXPECT_NE(s.find("\"materials_material\""), std::string::npos);
    EXPECT_EQ(apiErrors(), 0);
}

TEST_F(CompoundInputTest, FailedCreateAddsNoChildren) {
    MObject made;
    ASSERT_EQ(registerWith([&] {
                  // Set inside the registration, just before the call, so the failure hits this
                  // compound's create.
                  rara_host::failNext("MFnCompoundAttribute::create", 1);
                  made = createCompoundInput(compoundInfo, attributeTable<Tag>(), "materials",
                                             "Materials", true, buildMaterials);
              }),
              MS::kSuccess);
    EXPECT_TRUE(made.isNull());
    EXPECT_EQ(builderCalls, 0);
    // The substring search also covers materials_material, so neither parent nor child may appear.
    EXPECT_EQ(schema().find("materials"), std::string::npos);
    EXPECT_GE(apiErrors(), 1);
}

}  // namespace
}  // namespace factory_test
