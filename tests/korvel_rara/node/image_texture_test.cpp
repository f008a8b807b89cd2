/*
 * Writes small pictures to a private folder and reads them back through the image texture nodes.
 * The tests cover pixel lookup and border, automatic colour conversion, how a failed load is
 * remembered, the search beside the saved scene, and a failing data block read. texture() sets the
 * naming inputs and a recognisable border colour, so a border result means that no pixel was used.
 */
#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compute_fixture.h"
#include "korvel_sdk/color_config.h"
#include "rara_node_types.h"

namespace compute_test {
namespace {

namespace fs = std::filesystem;

/// Writes a picture of 8-bit RGBA pixels (top row first), as float for EXR.
bool writeImage(const fs::path& file, int w, int h, const std::vector<unsigned char>& rgba) {
    // The writer is chosen from the file extension. Input is always four bytes per pixel; for
    // ".jpeg" every fourth byte is dropped, so indices 3, 7, 11 and so on are skipped. For ".exr"
    // the library converts the bytes to float, 255 becoming 1.0.
    auto out = OIIO::ImageOutput::create(file.string());
    if (!out) return false;
    const bool exr = file.extension() == ".exr";
    const int channels = file.extension() == ".jpeg" ? 3 : 4;
    OIIO::ImageSpec spec(w, h, channels, exr ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::UINT8);
    spec.attribute("oiio:UnassociatedAlpha", 1);  // the pixels are stored as given
    if (!out->open(file.string(), spec)) return false;
    std::vector<unsigned char> pixels;
    for (size_t i = 0; i < rgba.size(); ++i) {
        if (channels == 3 && i % 4 == 3) continue;
        pixels.push_back(rgba[i]);
    }
    bool ok = out->write_image(OIIO::TypeDesc::UINT8, pixels.data());
    // close() stands first so that it runs even when the write failed; both must succeed.
    return out->close() && ok;
}

std::vector<unsigned char> uniform(int w, int h, unsigned char grey) {
    // The width is widened first so the product is computed in size_t. Every byte starts as the
    // grey, then each fourth is set to 255, making the picture opaque.
    std::vector<unsigned char> p(size_t(w) * h * 4, grey);
    for (size_t i = 3; i < p.size(); i += 4) p[i] = 255;
    return p;
}

class ImageTextureTest : public ComputeTest {
protected:
    void SetUp() override {
        ComputeTest::SetUp();
        // Named without words a colour-space search could find in the path.
        folder =
            fs::path(testing::TempDir()) / ("korvel_image_texture_" + std::to_string(::getpid()));
        // The process id keeps parallel test processes apart. Ids are reused, so leftovers under
        // the same name are removed before the folder is created.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The default is an unsaved scene, so no test finds a file beside the scene unless it asks
        // for that.
        savedScene(false);
    }
    void TearDown() override {
        fs::remove_all(folder);
        ComputeTest::TearDown();
    }

    void savedScene(bool saved) {
        const fs::path scene = folder / "scene.ma";
        if (saved) {
            // An empty file is enough: only its path is given as the answer to the scene name
            // query, and its folder is where the pictures lie.
            std::FILE* f = std::fopen(scene.string().c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fclose(f);
        }
        rara_host::answer("file -q -sn", rara_host::CommandAnswer::ofString(saved ? scene.string()
                                                                                  : std::string()));
    }

    MObject texture(const char* type, const char* name, const fs::path& dir, const char* file,
                    const char* ext, const char* colorSpace) {
        const MObject node = make(type, name);
        setText(node, "dir", dir.string().c_str());
        setText(node, "file", file);
        setText(node, "ext", ext);
        setText(node, "colorSpace", colorSpace);
        // Must stay equal to kBorder, which the tests compare against.
        set3(node, "borderColor", {0.25f, 0.5f, 0.75f});
        return node;
    }

    static korvelFileTexture& cacheOf(const MObject& node) {
        // For korvelFileTexture nodes only; the cast of an unrelated type would give null and
        // leave nothing to refer to.
        return *dynamic_cast<korvelFileTexture*>(rara_host::userNode(node));
    }

    fs::path folder;
};

const MFloatVector kBorder(0.25f, 0.5f, 0.75f);

TEST_F(ImageTextureTest, OnePixelInsideTheUnitSquareAndTheBorderOutside) {
    // 3 x 3, every pixel its own: red = 10 * (column + 1), green = 10 * (row + 1).
    std::vector<unsigned char> pixels;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            pixels.insert(pixels.end(), {static_cast<unsigned char>(10 * (x + 1)),
                                         static_cast<unsigned char>(10 * (y + 1)), 200, 51});
        }
    }
    ASSERT_TRUE(writeImage(folder / "grid.png", 3, 3, pixels));
    struct Case {
        float u, v;
        bool border;
    };
    // Both corners count as outside, and so does v = 0.999995, which lies within the square but
    // only 0.000005 from its edge. At (0.5, 0.5) the position is 0.5 * 3 = 1.5, hence column 1 and
    // row 1.
    const Case cases[] = {{0.5f, 0.5f, false},
                          {0, 0, true},
                          {1, 1, true},
                          {0.5f, 0.999995f, true},
                          {-0.5f, 0.5f, true}};
    for (const Case& c : cases) {
        const MObject node = texture("korvelFileTexture", "", folder, "grid", ".png", "linear");
        set2(node, "uvCoord", c.u, c.v);
        const std::string what = std::to_string(c.u) + "," + std::to_string(c.v);
        if (c.border) {
            expectNear3(read3(node, "outColor"), kBorder, what);
            // The border is opaque, while the centre pixel has alpha 51/255 = 0.2, so the two
            // cases differ in alpha as well.
            EXPECT_FLOAT_EQ(plug(node, "outAlpha").asFloat(), 1.0f) << what;
        } else {
            // The centre pixel: column 1, row 1.
            expectNear3(read3(node, "outColor"), {20 / 255.0f, 20 / 255.0f, 200 / 255.0f}, what);
            expectNear3(read3(node, "outVector"), {20 / 255.0f, 20 / 255.0f, 200 / 255.0f}, what);
            EXPECT_NEAR(plug(node, "outAlpha").asFloat(), 51 / 255.0f, 1e-6) << what;
            EXPECT_EQ(cacheOf(node).imageWidth, 3u);
            EXPECT_EQ(cacheOf(node).imageHeight, 3u);
        }
    }
}

TEST_F(ImageTextureTest, AutoConvertsDisplayFormatsFromSrgb) {
    // By the standard sRGB curve 128/255, about 0.502, becomes about 0.216 in linear light. The
    // EXR case expects 0.502 unchanged.
    const float srgbGrey =
        float(hl::korvel_sdk::ColorConfig::colorSpaceToLinear({128 / 255.0, 0, 0, 1}, "sRGB").r);
    struct Case {
        const char* file;
        const char* ext;
        float expected;
    };
    const Case cases[] = {
        {"a", ".png", srgbGrey}, {"b", ".jpeg", srgbGrey}, {"c", ".exr", 128 / 255.0f}};
    for (const Case& c : cases) {
        const std::string name = std::string(c.file) + c.ext;
        // The EXR is first written black and then replaced below, so 0.502 can only come from the
        // float version.
        ASSERT_TRUE(
            writeImage(folder / name, 4, 4, uniform(4, 4, c.ext == std::string(".exr") ? 0 : 128)))
            << name;
        if (c.ext == std::string(".exr")) {
            // Half grey in float pixels reads back as the byte 128.
            auto out = OIIO::ImageOutput::create(name);
            OIIO::ImageSpec spec(4, 4, 4, OIIO::TypeDesc::FLOAT);
            ASSERT_TRUE(out->open((folder / name).string(), spec));
            // 4 x 4 pixels with 4 channels make 64 values.
            std::vector<float> half(64, 128 / 255.0f);
            ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, half.data()));
            ASSERT_TRUE(out->close());
        }
        const MObject node = texture("korvelFileTexture", "", folder, c.file, c.ext, "AUTO");
        set2(node, "uvCoord", 0.5f, 0.5f);
        // The margin of about 0.01 leaves room for JPEG loss, yet is far smaller than the gap of
        // about 0.29 between converted and unconverted grey.
        EXPECT_NEAR(plug(node, "outColorG").asFloat(), c.expected, 2.5f / 255) << name;
    }
}

TEST_F(ImageTextureTest, AFailedLoadIsRetriedOnlyWhenTheFileNamingChanges) {
    const MObject node = texture("korvelBumpMap", "bump", folder, "late", ".png", "linear");
    set2(node, "uvCoord", 0.5f, 0.5f);
    auto& cache = *dynamic_cast<korvelBumpMap*>(rara_host::userNode(node));
    expectNear3(read3(node, "outColor"), kBorder, "missing file");
    EXPECT_STREQ(cache.imagePath.asUTF8(), "invalid");

    ASSERT_TRUE(writeImage(folder / "late.png", 2, 2, uniform(2, 2, 255)));
    // The file now exists and is white. With a black border, the checks below can tell a
    // remembered failure (0) from a new load (1).
    set3(node, "borderColor", {0, 0, 0});
    expectNear3(read3(node, "outColor"), {0, 0, 0}, "border changed");
    set2(node, "uvCoord", 0.25f, 0.25f);
    expectNear3(read3(node, "outColor"), {0, 0, 0}, "uv changed");
    EXPECT_STREQ(cache.imagePath.asUTF8(), "invalid");

    // The text is the same as before; setting it is enough to dirty the plug, clear the "invalid"
    // marker and let the load run again.
    setText(node, "file", "late");
    expectNear3(read3(node, "outColor"), {1, 1, 1}, "file set again");
    EXPECT_EQ(fs::path(cache.imagePath.asUTF8()), folder / "late.png");
    // A request for a child of the colour is answered with the whole colour.
    ASSERT_TRUE(computeFor(node, "outColorR"));
    EXPECT_FALSE(rara_host::plugIsDirty(plug(node, "outColor")));
}

TEST_F(ImageTextureTest, AFileRaraCannotFindIsSoughtBesideTheSavedScene) {
    ASSERT_TRUE(writeImage(folder / "wood.png", 2, 2, uniform(2, 2, 255)));
    // This folder is never created, so the direct path fails and only the search beside the scene
    // can find the picture.
    const fs::path elsewhere = folder / "moved";
    const MObject unsaved =
        texture("korvelNormalMap", "unsaved", elsewhere, "wood", ".png", "linear");
    set2(unsaved, "uvCoord", 0.5f, 0.5f);
    expectNear3(read3(unsaved, "outColor"), kBorder, "unsaved scene");

    savedScene(true);
    // A second node is used because the first one has already failed to load, and a remembered
    // failure could decide the result.
    const MObject saved = texture("korvelNormalMap", "saved", elsewhere, "wood", ".png", "linear");
    set2(saved, "uvCoord", 0.5f, 0.5f);
    expectNear3(read3(saved, "outColor"), {1, 1, 1}, "beside the saved scene");
}

TEST_F(ImageTextureTest, AFailedDataBlockReadIsReportedWithoutWrites) {
    ASSERT_TRUE(writeImage(folder / "a.png", 2, 2, uniform(2, 2, 255)));
    const MObject node = texture("korvelFileTexture", "t", folder, "a", ".png", "linear");
    // Clears the calls recorded while the node was set up, so the count below belongs to this one
    // compute.
    rara_host::clearJournal();
    rara_host::failNext("MDataBlock::inputValue", 1, MS::kFailure);
    EXPECT_EQ(computeFor(node, "outColor").statusCode(), MS::kFailure);
    EXPECT_EQ(calls("MStatus::pAPIerror").size(), 1u);
    EXPECT_EQ(cacheOf(node).image.pixels(), nullptr);
    // The outputs must stay dirty: marking them clean after a failed read would present stale
    // values as computed ones.
    for (const char* out : {"outAlpha", "outVector", "outColor"}) {
        EXPECT_TRUE(rara_host::plugIsDirty(plug(node, out))) << out;
    }
}

}  // namespace
}  // namespace compute_test
