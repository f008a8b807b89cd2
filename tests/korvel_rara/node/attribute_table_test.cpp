/*
 * Checks that the table kept for a type maps a name to the same attribute object that a created
 * node reports, and that two types sharing a name keep separate entries.
 */
#include "shader_types.h"

namespace shader_test {
namespace {

class AttributeTableTest : public ShaderTest {};

TEST_F(AttributeTableTest, StoredNamesGiveTheTypesAttributes) {
    const MObject node = create("testShader", "n");
    for (const char* name : {"vpshader", "reflectance", "inFloat", "outColor"}) {
        const MObject stored = typeAttribute<ReflectanceType>(name);
        EXPECT_FALSE(stored.isNull()) << name;
        EXPECT_EQ(stored, MFnDependencyNode(node).attribute(name)) << name;
    }
}

TEST_F(AttributeTableTest, MissingNameAddsOneNullEntry) {
    const MObject node = create("testShader", "n");
    AttributeTable& table = attributeTable<ReflectanceType>();
    // Sizes are compared with this starting count, so the test holds however many entries the
    // table already has.
    const uint64_t before = table.size();
    EXPECT_TRUE(typeAttribute<ReflectanceType>("noSuchAttribute").isNull());
    EXPECT_EQ(table.size(), before + 1);
    // The second lookup finds the null entry that the first one inserted, so the size stays at
    // before + 1.
    EXPECT_TRUE(typeAttribute<ReflectanceType>("noSuchAttribute").isNull());
    EXPECT_EQ(table.size(), before + 1);
    EXPECT_NE(typeAttribute<ReflectanceType>("noSuchAttribute"), plug(node, "inFloat").attribute());
}

TEST_F(AttributeTableTest, SameNameInTwoTypesIsTwoEntries) {
    const MObject shaderNode = create("testShader", "s");
    const MObject plainNode = create("testPlain", "p");
    const MObject a = typeAttribute<ReflectanceType>("vpshader");
    const MObject b = typeAttribute<PlainType>("vpshader");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, MFnDependencyNode(shaderNode).attribute("vpshader"));
    EXPECT_EQ(b, MFnDependencyNode(plainNode).attribute("vpshader"));
    // A name one type lacks stays absent from the other's table.
    EXPECT_FALSE(attributeTable<PlainType>().contains(hl::String("reflectance")));
}

}  // namespace
}  // namespace shader_test
