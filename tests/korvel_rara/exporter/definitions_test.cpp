/*
 * Creates an xform and a mesh directly in the exporter's scene and checks the inputs, types and
 * default values their definitions give them. Nothing is exported here, so only the definitions
 * are put to the test.
 */
#include "exporter_fixture.h"

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Node;

namespace {

using DefinitionsTest = exporter_test::ExporterFixture;

}  // namespace

// The exporter writes these inputs by name; a mesh that never sets them renders as before.
TEST_F(DefinitionsTest, XformsAndMeshesCarryTheInputsTheExporterWrites) {
    const Node xform = scene().createNode("xform", "holder");
    for (const char* name : {"channels", "materials"})
        EXPECT_TRUE(xform.hasInput(name, AttrType::Array)) << name;
    // The inputs of an entry can be checked only on an entry, so one is appended to each array
    // first.
    EXPECT_TRUE(xform["channels"].appendElement().hasInput("texture"));
    EXPECT_TRUE(xform["materials"].appendElement().hasInput("indices"));

    const Node mesh = scene().createNode("mesh", "shape");
    EXPECT_STREQ(mesh["normals"].asString(false).buf(), "smooth");
    EXPECT_STREQ(mesh["terminator"].asString(false).buf(), "geometric");
    EXPECT_DOUBLE_EQ(mesh["smoothAngle"].asReal(false), 40.0);
    EXPECT_TRUE(mesh["displacement"].isVec3());
    EXPECT_EQ(mesh["channels"].arrayType(), AttrType::String);
}
