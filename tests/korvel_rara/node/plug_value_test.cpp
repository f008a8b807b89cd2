/*
 * Checks reading a string plug with a fallback and converting hl::String text to MString,
 * including UTF-8 text passed through a node and back.
 */
#include "node/plug_value.h"

#include "host_fixture.h"
#include "rara/MPlug.h"
#include "test_type.h"

namespace {

using hl::korvel_rara::getValue;
using hl::korvel_rara::toMString;

class PlugValueTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // The type must be registered before createNode can make a node of it.
        ASSERT_EQ(TestType::registerType(), MS::kSuccess);
        node = rara_host::createNode("testShader", "n");
        ASSERT_FALSE(node.isNull());
    }
    MObject node;
};

TEST_F(PlugValueTest, StringPlugOrDefault) {
    MFnDependencyNode fn(node);
    EXPECT_EQ(getValue(fn, "inName", "fallback"), "abc");
    EXPECT_EQ(getValue(fn, "noSuchPlug", "fallback"), "fallback");
    // An empty string is still a value: the fallback is for a plug that cannot be found, so ""
    // comes back.
    ASSERT_TRUE(fn.findPlug("inName", true).setValue(MString("")));
    EXPECT_EQ(getValue(fn, "inName", "fallback"), "");
}

TEST_F(PlugValueTest, NonAsciiFileNameRoundTrips) {
    // The escapes are UTF-8 sequences of two, three, three and four bytes, so a conversion that
    // handles only ASCII or short sequences would change the name.
    const hl::String name("/textures/caf\xC3\xA9_\xE6\x9C\xA8\xE7\x9B\xAE_\xF0\x9F\x8C\xB2.exr");
    MFnDependencyNode fn(node);
    ASSERT_TRUE(fn.findPlug("inName", true).setValue(toMString(name)));
    EXPECT_EQ(getValue(fn, "inName", ""), name);
    EXPECT_EQ(toMString(name), MString(name.buf()));
}

TEST(ToMString, EmptyTextIsEmpty) {
    const MString s = toMString("");
    EXPECT_EQ(s.length(), 0u);
    EXPECT_EQ(s, "");
}

}  // namespace
