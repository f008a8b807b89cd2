/*
 * Tests the helpers around the file dialogs, which turn filters into text and patterns and split a
 * result into paths, and then the dialogs themselves with no display available.
 */
#include "fs_test_util.h"
#include "hl/fs.h"
#include "hl/string_vector.h"

namespace {

using fstest::s;

std::vector<std::string> list(const hl::StringVector& v) {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < v.size(); ++i) out.push_back(s(v[i]));
    return out;
}

class FileDialogsNoDisplay : public fstest::ScratchTest {};

TEST(FileDialogs, DescriptionAndPatterns) {
    // The three accepted spellings: bare extension, leading dot and full pattern. The description
    // repeats them as given, while dialogPatterns turns each into the form *.ext.
    const hl::StringVector patterns{"png", ".jpg", "*.tif"};
    EXPECT_EQ(s(hl::fs::dialogFilterDescription("Images", patterns)), "Images (png, .jpg, *.tif)");
    EXPECT_EQ(s(hl::fs::dialogFilterDescription("Images", {})), "Images");
    EXPECT_EQ(list(hl::fs::dialogPatterns(patterns)),
              (std::vector<std::string>{"*.png", "*.jpg", "*.tif"}));
    // Paths are separated by a bar, and the empty pieces at the end are dropped.
    EXPECT_EQ(list(hl::fs::dialogPaths("/a/x.png|/b/y.png||")),
              (std::vector<std::string>{"/a/x.png", "/b/y.png"}));
    EXPECT_TRUE(list(hl::fs::dialogPaths("")).empty());
}

TEST_F(FileDialogsNoDisplay, CancelResult) {
    // Both variables have to be gone before the first call, as either could lead to a display.
    setEnv("DISPLAY", nullptr);
    setEnv("WAYLAND_DISPLAY", nullptr);
    EXPECT_EQ(s(hl::fs::browseFile("Open", "", "Images", {"png"})), "");
    EXPECT_EQ(s(hl::fs::saveFile("Save", "", "Images", {"png"})), "");
    EXPECT_EQ(s(hl::fs::browseDir("Folder", "")), "");
    EXPECT_EQ(hl::fs::browseFiles("Open", "", "", {}).size(), 0u);
}

}  // namespace
