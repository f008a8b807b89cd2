/*
 * Creates texture nodes, lets the host build viewport shaders for them through their registered
 * overrides, and inspects the result. Most tests go the same way: a helper makes the node and
 * registers its override, attributes are set, the shader is built, and parameters or texture
 * pixels are read back from the build. Others count the host's journal entries or its live
 * samplers and textures. Images are small files written to a folder that belongs to the process
 * and is emptied for each test.
 */
#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "korvel_sdk/color_config.h"
#include "node/compute_fixture.h"
#include "rara/MTextureManager.h"
#include "rara/MViewport2Renderer.h"
#include "rara/viewport_control.h"
#include "rara_node_types.h"

namespace compute_test {
namespace {

namespace fs = std::filesystem;

// Writes a 2 by 2 image with four float channels, 16 values in all. False means that the writer
// could not be created or opened, or that writing or closing failed.
bool writeGrey(const fs::path& file, float grey) {
    // The writer is chosen by extension, so ".targa" borrows the name of a .tga file to get the
    // TGA format. Nothing is written to x.tga; open receives the real path.
    auto out = OIIO::ImageOutput::create(file.extension() == ".targa" ? "x.tga" : file.string());
    if (!out) return false;
    OIIO::ImageSpec spec(2, 2, 4, OIIO::TypeDesc::FLOAT);
    if (!out->open(file.string(), spec)) return false;
    std::vector<float> pixels(16, grey);
    // Indices 3, 7, 11 and 15 are the alpha values, which stay opaque whatever the grey.
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 1.0f;
    const bool ok = out->write_image(OIIO::TypeDesc::FLOAT, pixels.data());
    // Close comes first so that it runs even after a failed write.
    return out->close() && ok;
}

class TextureOverridesTest : public ComputeTest {
protected:
    void SetUp() override {
        ComputeTest::SetUp();
        // Named without words a colour-space search could find in the path.
        folder = fs::path(testing::TempDir()) / ("korvel_overrides_" + std::to_string(::getpid()));
        // All tests of a process share this path, so leftovers must go or a test could find an
        // image it did not write.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Fixes the answer to the scene name query for each test. The test about the saved scene
        // replaces it later with a real path.
        rara_host::answer("file -q -sn", rara_host::CommandAnswer::ofString(""));
    }
    void TearDown() override {
        fs::remove_all(folder);
        ComputeTest::TearDown();
    }

    /// A node of the type whose override the host draws with.
    MObject drawn(const char* type, const char* name) {
        const MObject node = make(type, name);
        const NodeInfo& r = nodeInfo(nodeInfos(), type);
        // Registers the override on first use only, so a test may draw several nodes of one type.
        if (!rara_host::hasDrawOverride(r.drawClassification, r.registrantId)) {
            // Not an ASSERT, as those cannot be used in a function that returns a value.
            EXPECT_TRUE(MHWRender::MDrawRegistry::registerShadingNodeOverrideCreator(
                r.drawClassification, r.registrantId, r.shadingOverrideCreator));
        }
        return node;
    }

    // The image path is spread over three attributes, with the dot belonging to ext: "wood" and
    // ".png" in dir make wood.png. The file need not exist.
    MObject imageNode(const char* name, const fs::path& dir, const char* file, const char* ext,
                      const char* colorSpace) {
        const MObject node = drawn("korvelFileTexture", name);
        setText(node, "dir", dir.string().c_str());
        setText(node, "file", file);
        setText(node, "ext", ext);
        setText(node, "colorSpace", colorSpace);
        return node;
    }

    /// A parameter of the built shader by its fragment name.
    static const MHWRender::MShaderInstance::Parameter* parameter(
        const rara_host::ShaderBuild& build, const char* name) {
        // Looks up in two steps, because the built shader may know the parameter under another
        // name than the fragment does. Null if there is no such mapping or no shader.
        const MHWRender::MAttributeParameterMapping* m = build.mappings.findByParameterName(name);
        return m && build.shader ? build.shader->parameter(m->resolvedParameterName().str())
                                 : nullptr;
    }

    // Null both when the shader has no map parameter and when no texture is assigned to it.
    static const MHWRender::MTexture* texture(const rara_host::ShaderBuild& build) {
        const auto* p = parameter(build, "map");
        return p ? static_cast<const MHWRender::MTexture*>(p->object) : nullptr;
    }

    fs::path folder;
};

TEST_F(TextureOverridesTest, EachTypeRegistersItsDocumentsOnce) {
    struct Case {
        const char* type;
        const char* fragment;
        size_t fragments, graphs;
    };
    const Case cases[] = {
        {"korvelBumpMap", "korvelBumpMapShaderGraph", 2, 1},
        {"korvelDisplacementMap", "korvelDisplacementMapShaderGraph", 2, 1},
        {"korvelFileTexture", "korvelFileTextureShaderGraph", 2, 1},
        {"korvelNormalMap", "korvelNormalMapShaderGraph", 2, 1},
        {"korvelChecker", "korvelCheckerShaderGraph", 2, 1},
        {"korvelColor", "korvelColorShaderGraph", 2, 1},
        {"korvelGrid", "korvelGridShaderGraph", 2, 1},
        {"korvelRgbXform", "korvelRgbXformShaderGraph", 2, 1},
        {"korvelRaraTexform", "korvelRaraTexformShaderFragment", 1, 0},
        {"korvelTexform", "korvelTexformShaderFragment", 1, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each type is counted from zero, without the calls made for the types before it.
        rara_host::clearJournal();
        // The second node shows that documents are reused: adding them per node would give 4
        // fragments and 2 graphs where 2 and 1 are expected.
        for (int k = 0; k < 2; ++k) {
            // The counter runs on across the types, so every node gets a name of its own.
            const MObject node = drawn(c.type, ("n" + std::to_string(++n)).c_str());
            const rara_host::ShaderBuild build = rara_host::buildShader(node);
            EXPECT_TRUE(build.status) << c.type << " " << build.status;
            EXPECT_EQ(build.fragment, c.fragment) << c.type;
        }
        // Two fragments are the computing one and the structure its graph refers to. The UV
        // transforms have no graph and are built from their fragment directly.
        EXPECT_EQ(calls("MHWRender::MFragmentManager::addShadeFragmentFromBuffer").size(),
                  c.fragments)
            << c.type;
        EXPECT_EQ(calls("MHWRender::MFragmentManager::addFragmentGraphFromBuffer").size(), c.graphs)
            << c.type;
    }
}

TEST_F(TextureOverridesTest, WithoutARendererTheFragmentNameIsEmpty) {
    rara_host::setRendererAvailable(false);
    for (const char* type : {"korvelFileTexture", "korvelChecker", "korvelTexform"}) {
        // The override is created by hand and not through a shader build, so the node needs no
        // registration with the host. The pointer takes ownership of it.
        const MObject node = make(type, "");
        std::unique_ptr<MHWRender::MPxShadingNodeOverride> o(
            nodeInfo(nodeInfos(), type).shadingOverrideCreator(node));
        EXPECT_EQ(o->fragmentName().length(), 0u) << type;
        EXPECT_EQ(o->supportedDrawAPIs(), MHWRender::kAllDevices);
    }
    EXPECT_TRUE(calls("MHWRender::MFragmentManager::addShadeFragmentFromBuffer").empty());
}

TEST_F(TextureOverridesTest, AUvTransformFeedSetsTheTexformFlag) {
    const MObject plain = imageNode("plain", folder, "none", ".png", "linear");
    EXPECT_EQ(parameter(rara_host::buildShader(plain), "usesKorvelTexform")->value, "false");

    const MObject fed = imageNode("fed", folder, "none", ".png", "linear");
    const MObject uv = make("korvelRaraTexform", "uv");
    // The connection to uvCoord is the only difference that matters between the two nodes, so it
    // alone accounts for the changed flag.
    ASSERT_TRUE(connect(plug(uv, "outUV"), plug(fed, "uvCoord")));
    const rara_host::ShaderBuild build = rara_host::buildShader(fed);
    EXPECT_EQ(parameter(build, "usesKorvelTexform")->value, "true");
    // No file: an empty texture assignment.
    EXPECT_EQ(parameter(build, "map")->value, "none");
}

TEST_F(TextureOverridesTest, AFileRaraCannotFindIsSoughtBesideTheSavedScene) {
    ASSERT_TRUE(writeGrey(folder / "wood.png", 1.0f));
    // This folder is never created, so the path made from the node's attributes leads nowhere,
    // although wood.png lies one level up.
    const fs::path moved = folder / "moved";
    const MObject node = imageNode("wood", moved, "wood", ".png", "linear");
    EXPECT_EQ(texture(rara_host::buildShader(node)), nullptr);

    const fs::path scene = folder / "scene.ma";
    std::FILE* f = std::fopen(scene.string().c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // From now on the scene counts as saved in the folder that holds the image. The same node,
    // with unchanged attributes, then finds wood.png there.
    rara_host::answer("file -q -sn", rara_host::CommandAnswer::ofString(scene.string()));
    const rara_host::ShaderBuild build = rara_host::buildShader(node);
    ASSERT_NE(texture(build), nullptr);
    EXPECT_EQ(fs::path(texture(build)->path()), folder / "wood.png");
}

TEST_F(TextureOverridesTest, ColourSpacesConvertTheTextureToLinear) {
    const float encoded = 128 / 255.0f;
    // Adding 0.5 before the cut to int rounds to the nearest byte, in the scale of the pixels
    // compared below.
    const int converted = int(
        hl::korvel_sdk::ColorConfig::colorSpaceToLinear({encoded, 0, 0, 1}, "sRGB").r * 255 + 0.5);
    struct Case {
        const char* file;
        const char* ext;
        const char* colorSpace;
        int expected;
    };
    // Under "auto" the extension decides, in capitals or not: PNG, JPEG and TGA count as sRGB,
    // while EXR is taken as linear and keeps 128. An explicit "linear" leaves a PNG unconverted as
    // well.
    const Case cases[] = {{"A", ".PNG", "auto", converted},   {"b", ".jpeg", "auto", converted},
                          {"c", ".targa", "auto", converted}, {"d", ".exr", "auto", 128},
                          {"e", ".png", "", converted},       {"f", ".png", "linear", 128}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = std::string(c.file) + c.ext;
        ASSERT_TRUE(writeGrey(folder / name, encoded)) << name;
        const MObject node =
            imageNode(("t" + std::to_string(++n)).c_str(), folder, c.file, c.ext, c.colorSpace);
        const rara_host::ShaderBuild build = rara_host::buildShader(node);
        ASSERT_NE(texture(build), nullptr) << name;
        // The tolerance leaves room for rounding and for the lossy JPEG case.
        EXPECT_NEAR(texture(build)->pixels()[0], c.expected, 2) << name;
        // Alpha is not a colour and must come through the conversion unchanged.
        EXPECT_EQ(texture(build)->pixels()[3], 255) << name;
    }
}

TEST_F(TextureOverridesTest, ANewFileUnderTheSameColourSpaceIsConvertedToo) {
    const float encoded = 128 / 255.0f;
    const int converted = int(
        hl::korvel_sdk::ColorConfig::colorSpaceToLinear({encoded, 0, 0, 1}, "sRGB").r * 255 + 0.5);
    // White stays 255 with or without conversion, so the first image proves only that it was
    // loaded. The second, in mid grey, shows whether it was converted.
    ASSERT_TRUE(writeGrey(folder / "a.png", 1.0f));
    ASSERT_TRUE(writeGrey(folder / "b.png", encoded));
    const MObject node = imageNode("swap", folder, "a", ".png", "auto");
    rara_host::ShaderBuild build = rara_host::buildShader(node);
    ASSERT_NE(texture(build), nullptr);
    EXPECT_EQ(texture(build)->pixels()[0], 255);

    setText(node, "file", "b");
    // Updates the existing shader without building a new one. A conversion tied to a change of
    // colorSpace would be missed here, as only the file changed, and the pixel would stay near
    // 128.
    ASSERT_TRUE(rara_host::updateShader(build));
    ASSERT_NE(texture(build), nullptr);
    EXPECT_EQ(fs::path(texture(build)->path()).filename(), "b.png");
    EXPECT_NEAR(texture(build)->pixels()[0], converted, 2);
}

TEST_F(TextureOverridesTest, TheSamplerIsAnisotropicAndEverythingIsGivenBack) {
    ASSERT_TRUE(writeGrey(folder / "a.png", 1.0f));
    {
        // The inner block ends the life of the build, which must give back the sampler and the
        // texture it holds.
        const MObject node = imageNode("held", folder, "a", ".png", "linear");
        rara_host::ShaderBuild build = rara_host::buildShader(node);
        EXPECT_EQ(parameter(build, "textureSampler")->value, "filter 85 anisotropy 16");
        ASSERT_TRUE(rara_host::updateShader(build));
        // Still one of each after a build and an update, so the update must not keep a second
        // reference to what it acquires again.
        EXPECT_EQ(rara_host::liveSamplers(), 1);
        EXPECT_EQ(rara_host::liveTextures(), 1);
    }
    EXPECT_EQ(rara_host::liveSamplers(), 0);
    EXPECT_EQ(rara_host::liveTextures(), 0);
}

TEST_F(TextureOverridesTest, ColourSpaceBorderAndUvAskForARebuild) {
    const MObject node = imageNode("r", folder, "a", ".png", "linear");
    const rara_host::ShaderBuild build = rara_host::buildShader(node);
    for (const char* name : {"colorSpace", "borderColor", "uvCoord"}) {
        EXPECT_TRUE(rara_host::requiresRebuild(build, plug(node, name))) << name;
    }
    // These changes need no new shader. For the file, an update of the existing one is enough, as
    // the test with the swapped image shows.
    for (const char* name : {"file", "dir", "invert"}) {
        EXPECT_FALSE(rara_host::requiresRebuild(build, plug(node, name))) << name;
    }
}

TEST_F(TextureOverridesTest, OnlyDecalInSmallLettersSetsTheDecalMode) {
    struct Case {
        const char* mode;
        const char* expected;
    };
    // The comparison is exact, so "Decal" counts as any other word. The fragment's own default for
    // mode is -1, so both 0 and 1 prove that the override has set the value.
    const Case cases[] = {{"decal", "1"}, {"Decal", "0"}, {"standard", "0"}, {"usd", "0"}};
    int n = 0;
    for (const Case& c : cases) {
        const MObject node = drawn("korvelTexform", ("m" + std::to_string(++n)).c_str());
        setText(node, "mode", c.mode);
        const rara_host::ShaderBuild build = rara_host::buildShader(node);
        ASSERT_NE(parameter(build, "mode"), nullptr);
        EXPECT_EQ(parameter(build, "mode")->value, c.expected) << c.mode;
        // A mapping without an attribute name is not filled from the node by the host; the
        // override has to translate the text into a number itself.
        EXPECT_EQ(build.mappings.findByParameterName("mode")->attributeName().length(), 0u);
    }
}

}  // namespace
}  // namespace compute_test
