/*
 * Checks how a full set of texture maps is gathered from one input, be it an image or a zip
 * archive, by matching file names. A file name is split into a stem, a keyword for the kind of map
 * and an optional tail such as "_2K"; files with the same stem and tail form a group. resolve
 * returns the number of maps it filled, and the accessors then give their paths. One set can be
 * resolved again and again, as each call replaces the earlier result. The tests go through the
 * public handle, and reach for the impl class for needsGreenFlip and the extension list.
 */
#include "../../../korvel_sdk/src/korvel_sdk/services/pbr_texture_set.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "convert_fixture.h"
#include "hl/fs.h"
#include "korvel_sdk/pbr_texture_set.h"
#include "texture_files.h"

namespace korvel_test {
namespace {

namespace fs = std::filesystem;
using hl::korvel_sdk::PbrTextureSet;

// Gives an empty string for an unset map and otherwise drops the folder, so a test can compare
// plain names whatever directory the files are in.
std::string fileOf(const hl::String& path) {
    return path.isEmpty() ? "" : fs::path(path.buf()).filename().string();
}

TEST(PbrTextureSet, WoodSetAt2KAnd4K) {
    TextureFolder dir;
    const std::string input = dir.add("wood_Color_2K.png");
    dir.add("wood_Normal_2K.png");
    dir.add("wood_Roughness_2K.png");
    PbrTextureSet set;
    EXPECT_EQ(set.resolve(hl::String(input.c_str())), 3u);
    EXPECT_EQ(fileOf(set.color()), "wood_Color_2K.png");
    EXPECT_EQ(fileOf(set.normal()), "wood_Normal_2K.png");
    EXPECT_EQ(fileOf(set.roughness()), "wood_Roughness_2K.png");
    EXPECT_FALSE(set.hasMetallic());
    EXPECT_EQ(set.resolvedPaths().size(), 3u);

    // Two 4K files against three 2K files: the larger group wins even for a 4K input.
    const std::string input4k = dir.add("wood_Color_4K.png");
    dir.add("wood_Normal_4K.png");
    EXPECT_EQ(set.resolve(hl::String(input4k.c_str())), 3u);
    EXPECT_EQ(fileOf(set.color()), "wood_Color_2K.png");
    EXPECT_EQ(fileOf(set.normal()), "wood_Normal_2K.png");
    // The input path still names the 4K file, although the maps chosen are the 2K ones.
    EXPECT_STREQ(set.inputPath().buf(), hl::Path::canonical(hl::String(input4k.c_str())).buf());
}

TEST(PbrTextureSet, UntailedFileJoinsEveryGroup) {
    TextureFolder dir;
    dir.add("wood_color.png");
    dir.add("wood_color_2K.png");
    const std::string input = dir.add("wood_normal_2K.png");
    PbrTextureSet set;
    // The untailed colour file joins the 2K group and is preferred there to the 2K one. Both
    // compete for one slot, so the count is 2 and not 3.
    EXPECT_EQ(set.resolve(hl::String(input.c_str())), 2u);
    EXPECT_EQ(fileOf(set.color()), "wood_color.png");
    EXPECT_EQ(fileOf(set.normal()), "wood_normal_2K.png");
}

TEST(PbrTextureSet, NoSetGivesZero) {
    TextureFolder dir;
    const std::string lone = dir.add("x_color.png");
    dir.add("y_normal.png");
    PbrTextureSet set;
    // The stems x and y differ, which leaves the colour map alone, and a single map is not a set.
    EXPECT_EQ(set.resolve(hl::String(lone.c_str())), 0u);
    EXPECT_TRUE(set.resolvedPaths().empty());
    // The input path tells two kinds of zero apart: it is kept for a real file without a set, but
    // cleared for a folder or a missing file.
    EXPECT_FALSE(set.inputPath().isEmpty());
    EXPECT_EQ(set.resolve(hl::String(dir.root.c_str())), 0u);
    EXPECT_TRUE(set.inputPath().isEmpty());
    EXPECT_EQ(set.resolve(hl::String(dir.path("missing_color.png").c_str())), 0u);
    EXPECT_TRUE(set.inputPath().isEmpty());

    // Tails that differ put each file in a group of its own.
    TextureFolder other;
    const std::string dx = other.add("x_normal_dx.png");
    other.add("x_normal_gl.png");
    EXPECT_EQ(set.resolve(hl::String(dx.c_str())), 0u);
}

TEST(PbrTextureSet, DirectXNormalStaysUnlessTheOpenGLMapIsTheInput) {
    TextureFolder dir;
    const std::string color = dir.add("x_color.png");
    dir.add("x_normaldx.png");
    const std::string gl = dir.add("x_normalgl.png");
    PbrTextureSet set;
    // Two normal maps compete for one slot, so three files give 2. Here "normaldx" and "normalgl"
    // are each read as one keyword, unlike "_dx" and "_gl" above, which are tails that split the
    // group.
    EXPECT_EQ(set.resolve(hl::String(color.c_str())), 2u);
    EXPECT_EQ(fileOf(set.normal()), "x_normaldx.png");
    EXPECT_EQ(set.resolve(hl::String(gl.c_str())), 2u);
    EXPECT_EQ(fileOf(set.normal()), "x_normalgl.png");

    // A glossiness map is no normal-map convention: it stays in the set.
    TextureFolder gloss;
    const std::string c2 = gloss.add("x_color.png");
    gloss.add("x_normaldx.png");
    gloss.add("x_glossiness.png");
    EXPECT_EQ(set.resolve(hl::String(c2.c_str())), 3u);
    EXPECT_EQ(fileOf(set.glossiness()), "x_glossiness.png");
    EXPECT_EQ(fileOf(set.normal()), "x_normaldx.png");

    // An unmarked name is treated like DirectX and flips, the OpenGL mark counts in either letter
    // case, and a name with both marks, such as x_directx_gl, still flips.
    struct Case {
        const char* name;
        bool flip;
    } cases[] = {{"x_normaldx.png", true},
                 {"x_normal.png", true},
                 {"x_normalgl.png", false},
                 {"x_NormalGL.png", false},
                 {"x_directx_gl.png", true}};
    for (const Case& c : cases)
        EXPECT_EQ(hl::korvel_sdk::impl::PbrTextureSet::needsGreenFlip(hl::String(c.name)), c.flip)
            << c.name;
}

TEST(PbrTextureSet, ReflectanceServesColourAndSpecular) {
    TextureFolder dir;
    const std::string input = dir.add("x_reflectance.PNG");
    dir.add("x_normal.png");
    PbrTextureSet set;
    // Two files fill three slots, because the reflectance map is used twice; the count is of
    // slots, not files. The upper-case extension is accepted as well.
    EXPECT_EQ(set.resolve(hl::String(input.c_str())), 3u);
    EXPECT_EQ(fileOf(set.color()), "x_reflectance.PNG");
    EXPECT_EQ(fileOf(set.specular()), "x_reflectance.PNG");
    const std::string summary = set.summary().buf();
    // One line per filled slot and no line break at the end; slots without a map are left out.
    EXPECT_EQ(summary, "color:\t\t" + std::string(set.color().buf()) + "\nspecular:\t" +
                           set.specular().buf() + "\nnormal:\t\t" + set.normal().buf());
}

TEST(PbrTextureSet, ZipIsExpandedOnceAndKeyedByContent) {
    TextureFolder dir;
    // Archives are expanded under the shared temporary directory in folders that begin with this
    // stem. The process id keeps parallel runs apart and lets the clean-up at the end find its own
    // folders.
    const std::string stem = "crate" + std::to_string(::getpid());
    const fs::path zip = dir.root / (stem + ".zip");
    writeStoredZip(zip, {{"crate_color.png", tinyPng(10)},
                         {"maps/crate_normal.png", tinyPng(20)},
                         {"../crate_escape_roughness.png", tinyPng(30)}});
    PbrTextureSet set;
    EXPECT_EQ(set.resolve(hl::String(zip.c_str())), 0u) << "the set lives in two folders";
    // Entries in one folder make a set.
    writeStoredZip(zip, {{"crate_color.png", tinyPng(10)},
                         {"crate_normal.png", tinyPng(20)},
                         {"../crate_roughness.png", tinyPng(30)}});
    // Three entries give two maps: the one whose name climbs out of the folder is skipped, so it
    // is neither in the set nor on disk one level up.
    EXPECT_EQ(set.resolve(hl::String(zip.c_str())), 2u);
    const fs::path extracted = fs::path(set.color().buf()).parent_path();
    // The maps are not unpacked beside the archive.
    EXPECT_NE(extracted, dir.root);
    EXPECT_EQ(fileOf(set.normal()), "crate_normal.png");
    EXPECT_FALSE(set.hasRoughness());
    EXPECT_FALSE(fs::exists(extracted.parent_path() / "crate_roughness.png"));
    EXPECT_STREQ(set.inputPath().buf(), hl::Path::canonical(hl::String(zip.c_str())).buf());

    // Read again: the maps already there are used as they are. The map is dated back a day
    // first: a rewrite within the same clock tick would keep the time stamp it had.
    fs::last_write_time(set.color().buf(),
                        fs::last_write_time(set.color().buf()) - std::chrono::hours(24));
    // Read back from the file instead of computed, so a time stamp rounded by the file system
    // still compares equal.
    const auto stamp = fs::last_write_time(set.color().buf());
    EXPECT_EQ(set.resolve(hl::String(zip.c_str())), 2u);
    EXPECT_EQ(fs::last_write_time(set.color().buf()), stamp);
    EXPECT_EQ(fs::path(set.color().buf()).parent_path(), extracted);

    // Another archive under the same name never meets the first one's maps.
    writeStoredZip(zip, {{"crate_color.png", tinyPng(99)}, {"crate_ao.png", tinyPng(98)}});
    EXPECT_EQ(set.resolve(hl::String(zip.c_str())), 2u);
    // The folder depends on the archive's content and not just its name; otherwise the first
    // archive's normal map would turn up in this set.
    EXPECT_NE(fs::path(set.color().buf()).parent_path(), extracted);
    EXPECT_TRUE(set.hasAO());
    EXPECT_FALSE(set.hasNormal());
    // The expanded folders lie outside dir, so they are removed here. The checks above are
    // EXPECTs, which let the test run on to this point even when one fails.
    for (const auto& entry : fs::directory_iterator(hl::fs::tempDir().buf()))
        if (entry.path().filename().string().rfind(stem + "_", 0) == 0)
            fs::remove_all(entry.path());
}

TEST(PbrTextureSet, HandleDefaultsAndKeywordLists) {
    PbrTextureSet set;
    EXPECT_EQ(set.numResolvedPaths(), 0u);
    EXPECT_FALSE(set.hasColor());
    EXPECT_EQ(set.getMatches(hl::String("color")).size(), 12u);
    // The kind of map is matched without regard to case, and an unknown kind gives an empty list.
    EXPECT_EQ(set.getMatches(hl::String("Normal")).size(), 10u);
    EXPECT_EQ(set.getMatches(hl::String("nothing")).size(), 0u);
    // The list handed out is the set's own.
    set.getMatches(hl::String("ao")).push_back(hl::String("occl"));
    EXPECT_EQ(set.getMatches(hl::String("ao")).size(), 6u);
    // setMatches replaces the whole list, leaving one word, while addMatch appends to it, making
    // two.
    set.setMatches(hl::String("bump"), hl::StringVector({"hgt"}));
    EXPECT_EQ(set.getMatches(hl::String("bump")).size(), 1u);
    set.addMatch(hl::String("bump"), hl::String("bmp"));
    EXPECT_EQ(set.getMatches(hl::String("bump")).size(), 2u);
    hl::RefersTo<hl::korvel_sdk::impl::PbrTextureSet> raw(
        new hl::korvel_sdk::impl::PbrTextureSet());
    EXPECT_TRUE(raw->extensions().contains(hl::String(".png")));
    EXPECT_TRUE(raw->extensions().contains(hl::String(".exr")));
    // An archive is no image type, so .zip is absent here even though resolve accepts one as its
    // input.
    EXPECT_FALSE(raw->extensions().contains(hl::String(".zip")));

    // The cast picks the constructor that takes an interface pointer. On such an empty handle each
    // call below returns zero, empty or false.
    PbrTextureSet null(static_cast<hl::korvel_sdk::interfaces::IPbrTextureSet*>(nullptr));
    EXPECT_EQ(null.resolve(hl::String("x")), 0u);
    EXPECT_TRUE(null.summary().isEmpty());
    EXPECT_TRUE(null.getMatches(hl::String("color")).empty());
    EXPECT_FALSE(null.applyTo(hl::korvel_sdk::Node()));
    EXPECT_FALSE(null.hasAO());
}

}  // namespace
}  // namespace korvel_test
