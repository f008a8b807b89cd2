/*
 * Builds a small folder tree and checks where a TextureResolver rooted at the model folder finds
 * names written with foreign separators, letter case, drives or parent steps. One resolver serves
 * the whole test and remembers a name it failed to find, so the order of lookups matters:
 * missing.png is asked for once in the table and again at the end, where the answer must be marked
 * as repeated.
 */
#include "korvel_sdk/importers/texture_resolver.h"

#include <filesystem>

#include "import_test_util.h"

namespace korvel_import_test {
namespace {

using hl::korvel_sdk::importers::TextureLookup;
using hl::korvel_sdk::importers::TextureResolver;

// A model folder with textures where other systems' files expect them, and the names those
// files give them.
TEST(TextureResolver, FindsTexturesAsOtherSystemsNameThem) {
    const std::string root = tempFolder("texture_resolver");
    const std::string model = root + "/model";
    for (const char* file : {"/model/sub/tex.png", "/model/textures/T2.png",
                             "/model/Maps/deep/m3.png", "/model/side.png", "/other/o.png",
                             "/up.png"}) {
        std::filesystem::create_directories(std::filesystem::path(root + file).parent_path());
        writeText(root + file, "x");
    }
    struct Case {
        const char* written;
        const char* found;  // below root; empty: not found
        bool fallback;
    } const cases[] = {
        {"sub/tex.png", "/model/sub/tex.png", false},
        {"SUB\\TEX.PNG", "/model/sub/tex.png", true},
        {"./sub/../sub/tex.png", "/model/sub/tex.png", false},
        {"maps/DEEP/M3.png", "/model/Maps/deep/m3.png", true},
        {"C:\\Users\\me\\Desktop\\t2.png", "/model/textures/T2.png", true},
        {"..\\..\\..\\Desktop\\SIDE.PNG", "/model/side.png", true},
        {"\\..\\other\\o.png", "/other/o.png", true},
        {"D:\\work\\scenes\\other\\O.png", "/other/o.png", true},
        {"//up.png", "/up.png", true},
        {"missing.png", "", false},
    };
    TextureResolver resolver{hl::String(model.c_str())};
    for (const Case& c : cases) {
        const TextureLookup got = resolver.find(hl::String(c.written));
        // canonical throws for a path that does not exist, so it is called just for rows that name
        // a file. It also removes symbolic links from the temporary folder's path, as the
        // resolver's own results are expected to have none.
        const std::string want =
            *c.found ? std::filesystem::canonical(root + c.found).string() : std::string();
        EXPECT_EQ(str(got.path), want) << c.written;
        if (!want.empty()) {
            EXPECT_EQ(got.byFallback, c.fallback) << c.written;
            EXPECT_TRUE(got.tried.empty()) << c.written;
        }
        EXPECT_FALSE(got.repeated) << c.written;
    }
    // A file below the model folder is shown relative to it, one outside it by its full path.
    EXPECT_EQ(str(resolver.shown(resolver.find(hl::String("SUB\\TEX.PNG")).path)), "sub/tex.png");
    EXPECT_EQ(str(resolver.shown(resolver.find(hl::String("\\..\\other\\o.png")).path)),
              std::filesystem::canonical(root + "/other/o.png").string());

    // A name that is nowhere lists every place looked at, and is answered once.
    const TextureLookup lost = resolver.find(hl::String("missing.png"));
    EXPECT_TRUE(lost.repeated);
    EXPECT_TRUE(lost.path.isEmpty());
    ASSERT_GE(lost.tried.size(), 7u);
    // The plain join of model folder and written name is tried before the usual texture folders.
    EXPECT_EQ(str(lost.tried[0]), std::filesystem::canonical(model).string() + "/missing.png");
    EXPECT_TRUE(lost.tried.contains(
        hl::String((std::filesystem::canonical(model).string() + "/images/missing.png").c_str())));
}

}  // namespace
}  // namespace korvel_import_test
