/*
 * Checks how the importer turns a model's materials and textures into scene nodes. The material
 * tests share a fixture that imports one OBJ before each test and looks up the resulting materials
 * by object name, so their expectations depend on that fixture file. Other tests import files that
 * carry no materials, call the colour helper directly, or hand a context an in-memory Assimp
 * scene. That last case follows embedded textures from lookup to files on disk, and then to their
 * removal once the scene handles are let go.
 */
#include <assimp/scene.h>
#include <assimp/texture.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "hl/fs.h"
#include "import_test_util.h"

namespace korvel_import_test {
namespace {

/// The material on the xform of each OBJ object, by the object's name.
std::map<std::string, Node> materialsByObject(Scene& scene) {
    std::map<std::string, Node> out;
    const NodeVector xforms = scene.nodes(hl::String("xform"));
    for (uint64_t k = 0; k < xforms.size(); ++k) {
        const Node mat = xforms[k]["material"].asNode(false, nullptr);
        // An xform without a material gets no entry, and if two objects share a display name the
        // later one wins.
        if (mat) out[str(xforms[k].displayName())] = mat;
    }
    return out;
}

// The log capture is a member, so it exists before SetUp runs the import and still holds those
// messages when a test body looks for them.
struct MaterialTest : ImportTest {
    std::map<std::string, Node> mats;
    LogCapture log;
    void SetUp() override {
        ImportTest::SetUp();
        Node root;
        AssimpImportContext context(hl::String(fixture("materials.obj").c_str()), scene, &root,
                                    nullptr, true);
        context.optimizeMeshes = nullptr;
        // A fatal failure here makes GoogleTest skip the test body, so no test goes on to look up
        // materials from a failed import.
        ASSERT_EQ(context.read(), 0);
        mats = materialsByObject(scene);
    }
    double real(const char* object, const char* input) {
        return mats[object][input].asReal(false, nullptr);
    }
    std::string type(const char* object) {
        return str(mats[object]["type"].asString(false, nullptr));
    }
};

TEST_F(MaterialTest, GlassMetalAndPlastic) {
    EXPECT_EQ(type("glassy"), "archGlass");
    EXPECT_NEAR(real("glassy", "archGlassIor"), 1.51, 1e-12);

    EXPECT_EQ(type("shiny"), "metal");
    EXPECT_NEAR(real("shiny", "roughness"), 25, 1e-9);

    // Opacity 0 is an exporter's inverted transparency: an opaque surface, not glass.
    EXPECT_EQ(type("hidden"), "plastic");

    EXPECT_EQ(type("plain"), "plastic");
    EXPECT_NEAR(real("plain", "roughness"), 100 * std::sqrt(2.0 / 3.0), 1e-9);
    EXPECT_EQ(real("plain", "specularity"), 0.5);

    const Rgba bright = mats["bright"]["color"].asRgba(false, nullptr);
    EXPECT_EQ(bright, (Rgba{1, 0.5, 0, 1}));
}

TEST_F(MaterialTest, TexturesAreSearchedBesideTheModel) {
    for (const char* object : {"textured", "otherCase"}) {
        Input color = mats[object]["color"];
        // Fatal, because the lines below follow the connection to its source node.
        ASSERT_TRUE(color.connected()) << object;
        const Node tex = color.output().node();
        EXPECT_EQ(str(tex.id()), str(mats[object].id()) + "_file");
        EXPECT_NE(str(tex.asPath()).find("/import/textures/brick"), std::string::npos)
            << str(tex.asPath());
    }
    EXPECT_TRUE(log.contains("Failed to find texture: nowhere.png"));
    EXPECT_EQ(type("lost"), "plastic");
    // A missing texture does not fail the import: SetUp has already required a result of 0, and
    // the colour is merely left unconnected.
    EXPECT_FALSE(mats["lost"]["color"].connected());
}

TEST_F(MaterialTest, OneNodePerMaterialReusedByALaterImport) {
    EXPECT_EQ(mats["plain"], mats["plainAgain"]);
    const uint64_t materialCount = scene.nodes(hl::String("quickMaterial")).size();
    // The tests here look up nine object names, but plain and plainAgain wear the same material,
    // which leaves eight nodes.
    EXPECT_EQ(materialCount, 8u);
    const uint64_t meshCount = scene.nodes(hl::String("mesh")).size();

    Node second;
    AssimpImportContext context(hl::String(fixture("materials.obj").c_str()), scene, &second,
                                nullptr, true);
    context.optimizeMeshes = nullptr;
    ASSERT_EQ(context.read(), 0);
    EXPECT_EQ(scene.nodes(hl::String("quickMaterial")).size(), materialCount);
    // Materials are reused but meshes are not: the second import adds a full set of its own.
    EXPECT_EQ(scene.nodes(hl::String("mesh")).size(), 2 * meshCount);
    // The same names were asked for again; the scene gave the second import the next numbers.
    const NodeVector meshes = scene.nodes(hl::String("mesh"));
    std::set<std::string> names;
    for (uint64_t k = 0; k < meshes.size(); ++k) names.insert(str(meshes[k].id()));
    EXPECT_EQ(names.size(), meshes.size());
}

TEST_F(ImportTest, FilesWithoutMaterialsGiveNoMaterialNode) {
    LogCapture quiet;
    for (const std::string& path : {fixture("tri_quad.obj"), model("STL/Spider_ascii.stl")}) {
        // A fresh scene for each file keeps the counts below to that file alone.
        Scene s;
        ASSERT_TRUE(s.loadDefs(""));
        Node root;
        AssimpImportContext context(hl::String(path.c_str()), s, &root, nullptr, true);
        context.optimizeMeshes = nullptr;
        ASSERT_EQ(context.read(), 0) << path;
        // Without this check, an import that produced nothing at all would pass the material check
        // below.
        EXPECT_GT(s.nodes(hl::String("mesh")).size(), 0u) << path;
        EXPECT_EQ(s.nodes(hl::String("quickMaterial")).size(), 0u) << path;
    }
}

TEST(ClampedRgba, ClampsEachChannelAndSetsAlpha) {
    EXPECT_EQ(importers::clampedRgba(2, 0.5, -1), (Rgba{1, 0.5, 0, 1}));
}

}  // namespace
}  // namespace korvel_import_test

namespace korvel_import_test {
namespace {

// Embedded textures are found by "*N" or by their own file name, and written once per import:
// compressed data as it is, raw texels as a TGA.
TEST_F(ImportTest, EmbeddedTexturesBecomeFiles) {
    // Allocated with new throughout, because aiScene's destructor deletes the texture array, the
    // textures and their texels.
    aiScene* s = new aiScene();
    s->mNumTextures = 2;
    s->mTextures = new aiTexture*[2];
    s->mTextures[0] = new aiTexture();
    s->mTextures[0]->mWidth = 4;  // compressed: the byte count
    // Height 0 is Assimp's mark for compressed data. One aiTexel is four bytes, so a single one
    // holds the whole payload.
    s->mTextures[0]->mHeight = 0;
    std::strcpy(s->mTextures[0]->achFormatHint, "png");
    s->mTextures[0]->pcData = new aiTexel[1];
    std::memcpy(s->mTextures[0]->pcData, "\x01\x02\x03\x04", 4);
    // A Windows path on purpose: the lookups below use another folder or none, so only the last
    // path component can match.
    s->mTextures[0]->mFilename = aiString("C:\\art\\paper.png");
    s->mTextures[1] = new aiTexture();
    s->mTextures[1]->mWidth = 2;
    s->mTextures[1]->mHeight = 1;
    s->mTextures[1]->pcData = new aiTexel[2]{{10, 20, 30, 255}, {40, 50, 60, 128}};
    std::unique_ptr<aiScene> owned(s);

    // Starts at a value neither lookup should give, so the checks show that the index is really
    // written.
    unsigned index = 99;
    EXPECT_EQ(importers::embeddedTextureOf(s, "*1", index), s->mTextures[1]);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(importers::embeddedTextureOf(s, "textures/paper.png", index), s->mTextures[0]);
    EXPECT_EQ(index, 0u);
    // In turn: one past the last texture, trailing text, no digits, a negative number, an unknown
    // name and an empty one.
    for (const char* none : {"*2", "*1x", "*", "*-1", "other.png", ""})
        EXPECT_EQ(importers::embeddedTextureOf(s, none, index), nullptr) << none;

    Node root;
    AssimpImportContext context(hl::String(fixture("materials.obj").c_str()), scene, &root,
                                nullptr, true);
    // Set by hand because read() is not called here; the context only borrows the scene, which the
    // unique_ptr above keeps alive.
    context.aiScene = s;
    // A folder of the user's own (or another process's) under the name a shared folder of the
    // import would have: never written into, never removed.
    const std::filesystem::path users =
        std::filesystem::path(str(hl::fs::tempDir())) /
        (str(context.stem) + str(context.ext) + "_" + str(context.importKey));
    std::filesystem::create_directories(users);
    { std::ofstream(users / "mine.txt") << "the user's"; }
    LogCapture log;
    const std::string compressed = str(context.embeddedTexture(hl::String("paper.png")));
    EXPECT_EQ(std::filesystem::path(compressed).filename().string(), "texture0_paper.png");
    std::ifstream one(compressed, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(one)), std::istreambuf_iterator<char>()),
              std::string("\x01\x02\x03\x04"));
    EXPECT_EQ(str(context.embeddedTexture(hl::String("*0"))), compressed);  // written once
    // One line for two requests: finding the same texture again as "*0" neither writes nor logs.
    EXPECT_EQ(log.lines.size(), 1u);

    const std::string raw = str(context.embeddedTexture(hl::String("*1")));
    ASSERT_EQ(raw.substr(raw.size() - 4), ".tga");
    std::ifstream two(raw, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string tga((std::istreambuf_iterator<char>(two)), std::istreambuf_iterator<char>());
    // An 18-byte TGA header and two texels of four bytes each, 26 in all. Fatal, since fixed
    // offsets are read next.
    ASSERT_EQ(tga.size(), 18u + 8u);
    // Header byte 2 is the image type, 2 being uncompressed true colour; 12 and 14 are the low
    // bytes of width and height, and 16 is the bits per pixel.
    EXPECT_EQ(tga[2], 2);
    EXPECT_EQ(static_cast<unsigned char>(tga[12]), 2);
    EXPECT_EQ(static_cast<unsigned char>(tga[14]), 1);
    EXPECT_EQ(static_cast<unsigned char>(tga[16]), 32);
    // aiTexel and TGA both order the channels blue, green, red, alpha, so {10, 20, 30, 255} comes
    // out as 0a 14 1e ff.
    EXPECT_EQ(tga.substr(18), std::string("\x0a\x14\x1e\xff\x28\x32\x3c\x80", 8));
    context.aiScene = nullptr;

    // The files go to a folder of the import's own, marked as this process's; the scene holds
    // it, and it goes with the last scene.
    const std::filesystem::path folder = std::filesystem::path(compressed).parent_path();
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_NE(folder, users);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / ".korvel-owner")) << folder;
    EXPECT_EQ(std::filesystem::path(raw).parent_path(), folder);
    // Both handles have to go, the context's and the fixture's, before the folder is expected to
    // disappear.
    context.scene = Scene();
    scene = Scene();
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(users),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_TRUE(std::filesystem::is_regular_file(users / "mine.txt"));
    std::filesystem::remove_all(users);
}

}  // namespace
}  // namespace korvel_import_test
