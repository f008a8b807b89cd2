// The colour space guessed for a texture node from its input and its file name.
#include "korvel_gui/windows/color_space_guess.h"

#include <gtest/gtest.h>

#include "korvel_sdk/input.h"
#include "korvel_sdk/scene.h"

namespace {

using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;

TEST(GuessColorSpace, FollowsTheInputTheFileNameAndTheExtension) {
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(hl::String()));
    struct Row {
        const char* file;
        const char* colorSpace;
        const char* expected;
    };
    const Row rows[] = {
        {"/maps/wood.PNG", "auto", "sRGB"},
        {"/maps/wood.exr", "Auto", "linear"},
        {"/maps/wood.jpg", "linear", "linear"},  // a known space is used as it is
        {"/maps/wood.exr", "sRGB", "sRGB"},
        {"/maps/wood_ACEScg.exr", "auto", "ACEScg"},  // named in the file name
        {"/maps/wood.tga", "noSuchSpace", "sRGB"},    // unknown: the extension decides
        {"/maps/wood.tif", "noSuchSpace", "linear"},
        {"/maps/wood.bmp", "", "sRGB"},
    };
    for (const Row& row : rows) {
        Node tex = scene.createNode("fileTexture", "", "");
        ASSERT_FALSE(tex.isNull());
        ASSERT_TRUE(tex.setPath(row.file));
        ASSERT_TRUE(tex.input("colorSpace").setString(row.colorSpace));
        EXPECT_STREQ(hl::gui::util::guessColorSpace(tex).buf(), row.expected)
            << row.file << " " << row.colorSpace;
    }
    EXPECT_STREQ(hl::gui::util::guessColorSpace(scene.createNode("lambert", "", "")).buf(),
                 "linear");
    EXPECT_STREQ(hl::gui::util::guessColorSpace(Node()).buf(), "linear");
}

}  // namespace
