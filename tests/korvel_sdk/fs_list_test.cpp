#include <algorithm>

#include "fs_test_util.h"
#include "hl/fs.h"
#include "hl/string_vector.h"

namespace {

using fstest::s;
using fstest::writeFile;

class FsList : public fstest::ScratchTest {};

std::vector<std::string> list(const hl::StringVector& v) {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < v.size(); ++i) out.push_back(s(v[i]));
    return out;
}

std::vector<std::string> sortedList(const hl::StringVector& v) {
    std::vector<std::string> out = list(v);
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(FsList, ListsFilesByExtensionAndFolders) {
    for (const char* name : {"x.png", "y.JPG", "README"}) writeFile(root / name, name);
    std::filesystem::create_directories(root / "sub" / "deeper");
    writeFile(root / "sub" / "z.png", "z");
    const std::string folder = path("");  // ends with a separator
    const hl::String dir = folder.c_str();
    const std::string x = path("x.png"), y = path("y.JPG"), readme = path("README");

    using V = std::vector<std::string>;
    EXPECT_EQ(sortedList(hl::fs::listFiles(dir, {})), (V{readme, x, y}));
    EXPECT_EQ(list(hl::fs::listFiles(dir, {"png"})), V{x});
    EXPECT_EQ(list(hl::fs::listFiles(dir, {".PNG"})), V{x});
    EXPECT_EQ(list(hl::fs::listFiles(dir, {"png", ".png"})), (V{x, x}));
    EXPECT_EQ(list(hl::fs::listFiles(dir, {"*.png"})), V{});
    EXPECT_EQ(list(hl::fs::listFiles(dir, {"jpg"})), V{y});
    EXPECT_EQ(list(hl::fs::listDirs(dir)), V{path("sub")});
    EXPECT_EQ(list(hl::fs::listDirs(path("missing").c_str())), V{});
    EXPECT_EQ(list(hl::fs::listFiles(path("x.png").c_str(), {})), V{});
}

TEST_F(FsList, ResolvePathProbeOrder) {
    const std::string scene = path("scene"), tex = path("tex");
    std::filesystem::create_directories(root / "scene" / "tex");
    std::filesystem::create_directories(root / "tex");
    writeFile(root / "scene" / "wood.png", "1");
    writeFile(root / "scene" / "tex" / "wood.png", "2");
    const hl::StringVector dirs{path("empty").c_str(), scene.c_str()};
    std::filesystem::create_directories(root / "empty");
    const hl::StringVector exts{".png", ".jpg", "*"};

    EXPECT_EQ(s(hl::fs::resolvePath("", dirs, exts)), "");
    // The name in the search folder comes before the relative folder below it.
    EXPECT_EQ(s(hl::fs::resolvePath("tex/wood.png", dirs, exts)), path("scene/wood.png"));
    std::filesystem::remove(root / "scene" / "wood.png");
    EXPECT_EQ(s(hl::fs::resolvePath("tex/wood.png", dirs, exts)), path("scene/tex/wood.png"));
    // An absolute path is looked for by name only, never below its folder inside the search one.
    EXPECT_EQ(s(hl::fs::resolvePath("/nowhere/tex/wood.png", dirs, exts)), "");
    // An existing path is itself the answer, in canonical form.
    EXPECT_EQ(s(hl::fs::resolvePath(path("scene/tex/../tex/wood.png").c_str(), dirs, exts)),
              path("scene/tex/wood.png"));

    // Missing everywhere: the whole name with each extension appended.
    writeFile(root / "scene" / "bark.png.jpg", "3");
    EXPECT_EQ(s(hl::fs::resolvePath("/nowhere/bark.png", dirs, exts)), path("scene/bark.png.jpg"));
    EXPECT_EQ(s(hl::fs::resolvePath("/nowhere/bark.png", dirs, {})), "");

    // "name.*": each extension in the path's own folder, then in the search folder, in
    // the order of the extensions; "*" is passed over.
    const std::string wild = tex + "/leaf.*";
    const hl::StringVector sceneOnly{scene.c_str()};
    writeFile(root / "tex" / "leaf.jpg", "4");
    EXPECT_EQ(s(hl::fs::resolvePath(wild.c_str(), sceneOnly, exts)), path("tex/leaf.jpg"));
    writeFile(root / "scene" / "leaf.png", "5");
    EXPECT_EQ(s(hl::fs::resolvePath(wild.c_str(), sceneOnly, exts)), path("scene/leaf.png"));
    writeFile(root / "tex" / "leaf.png", "6");
    EXPECT_EQ(s(hl::fs::resolvePath(wild.c_str(), sceneOnly, exts)), path("tex/leaf.png"));
    EXPECT_EQ(s(hl::fs::resolvePath(wild.c_str(), sceneOnly, {"*"})), "");

    // A name without an extension is found as it is.
    writeFile(root / "scene" / "LICENSE", "7");
    EXPECT_EQ(s(hl::fs::resolvePath("/nowhere/LICENSE", dirs, exts)), path("scene/LICENSE"));
}

}  // namespace
