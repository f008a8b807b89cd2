#include "korvel/core/ksi/image_file_output.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../runtime/log_capture.h"
#include "hl/log.h"
#include "hl/random.h"
#include "korvel/core/ksi/ksi.h"
#include "korvel/core/ksi/ksi_old.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel {
namespace {

namespace fs = std::filesystem;

class ImageFileOutput : public ::testing::Test {
protected:
    void SetUp() override {
        dir =
            fs::path(::testing::TempDir()) /
            ("img_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        ASSERT_TRUE(ksi.create({8, 4}, "none", nullptr, 0, 0));
        ASSERT_TRUE(old.create({8, 4}, 0.0f, nullptr));
        for (uint32_t i = 0; i < 32; ++i) {
            ksi.display.data[i] = old.output.data[i] = {0.25f, 0.5f, 0.75f};
        }
    }
    hl::String path(const std::string& name) const { return (dir / name).string().c_str(); }

    static bool logged(const korvel_test::LogCapture& log, const std::string& text) {
        for (const auto& m : log.messages()) {
            if (m.text == text) return true;
        }
        return false;
    }

    fs::path dir;
    ksi::Ksi ksi;
    KsiOld old;
};

struct Written {
    bool open = false;
    OIIO::TypeDesc format;
    int channels = 0;
    std::string software;
};

Written readBack(const hl::String& p) {
    Written w;
    auto in = OIIO::ImageInput::open(p.buf());
    if (!in) return w;
    w.open = true;
    w.format = in->spec().format;
    w.channels = in->spec().nchannels;
    w.software = in->spec().get_string_attribute("Software");
    return w;
}

TEST_F(ImageFileOutput, DepthIsForcedToWhatTheFormatHolds) {
    struct Case {
        const char* name;
        uint64_t depth;
        uint64_t written;
        OIIO::TypeDesc::BASETYPE format;
        const char* warning;  // null: none
    };
    const Case cases[] = {
        {"out.png", 32, 16, OIIO::TypeDesc::UINT16, "Forcing PNG output from 32 to 16 bit."},
        {"out.png", 8, 8, OIIO::TypeDesc::UINT8, nullptr},
        {"out.exr", 8, 16, OIIO::TypeDesc::HALF, "Forcing EXR output from 8 to 16 bit."},
        {"out.exr", 32, 32, OIIO::TypeDesc::FLOAT, nullptr},
        {"out.hdr", 16, 32, OIIO::TypeDesc::FLOAT, "Forcing HDR output from 16 to 32 bit."},
        {"out.jpg", 16, 8, OIIO::TypeDesc::UINT8, "Forcing JPG output from 16 to 8 bit."},
        {"out.tif", 16, 16, OIIO::TypeDesc::UINT16, nullptr},
    };
    for (const Case& c : cases) {
        for (const bool legacy : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (legacy ? " legacy" : " cpu"));
            fs::remove(dir / c.name);
            korvel_test::LogCapture log;
            const bool ok =
                legacy ? old.writeImageFile(path(c.name), c.depth, "", nullptr)
                       : ksi.writeImageFile(korvel_sdk::Node(), path(c.name), c.depth, "", nullptr);
            ASSERT_TRUE(ok);
            const Written w = readBack(path(c.name));
            ASSERT_TRUE(w.open);
            // OpenEXR stores 16-bit output as half floats.
            EXPECT_EQ(w.format.basetype, c.format);
            if (c.warning) {
                EXPECT_TRUE(logged(log, c.warning));
            }
            if (std::string(c.name) == "out.png" && c.depth == 8) {
                EXPECT_EQ(w.channels, 4);
            }
            if (std::string(c.name) == "out.tif") {
                EXPECT_EQ(w.software, "Korvel");
            }
        }
    }
    // Nothing is left beside the files.
    for (const auto& e : fs::directory_iterator(dir)) {
        EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
    }
}

TEST_F(ImageFileOutput, ColourSpaceDefaultsAreTheSameOnBothTwins) {
    struct Case {
        const char* name;
        uint64_t depth;
        const char* given;
        const char* expected;
    };
    // A float format is linear at every depth: its header (EXR, HDR) reads back as linear.
    const Case cases[] = {
        {"out.exr", 8, "auto", "linear"},      {"out.exr", 16, "", "linear"},
        {"out.hdr", 16, "", "linear"},         {"out.png", 32, "", "sRGB"},
        {"out.tif", 32, "AUTO", "linear"},     {"out.tif", 16, "", "linear"},
        {"shot_ACEScg.exr", 32, "", "ACEScg"}, {"out.exr", 32, "Rec709", "Rec709"},
    };
    for (const Case& c : cases) {
        for (const bool legacy : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (legacy ? " legacy" : " cpu"));
            korvel_test::LogCapture log;
            const bool ok = legacy ? old.writeImageFile(path(c.name), c.depth, c.given, nullptr)
                                   : ksi.writeImageFile(korvel_sdk::Node(), path(c.name), c.depth,
                                                        c.given, nullptr);
            ASSERT_TRUE(ok);
            const std::string ext = std::string(c.name).substr(std::string(c.name).size() - 3);
            std::string upper;
            for (char ch : ext) upper += char(std::toupper(ch));
            const uint64_t depth = upper == "EXR" && c.depth == 8    ? 16
                                   : upper == "HDR"                  ? 32
                                   : upper == "PNG" && c.depth == 32 ? 16
                                                                     : c.depth;
            const std::string line = "Saved " + upper + ": " + path(c.name).buf() + " [" +
                                     std::to_string(depth) + "-bit " + upper + ", " + c.expected +
                                     ", 8 x 4]";
            EXPECT_TRUE(logged(log, line)) << line;
        }
    }
}

TEST_F(ImageFileOutput, BadRequestsFailWithTheirMessage) {
    struct Case {
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        {"", "Cannot write image, output path is empty."},
        {"out.png", "Cannot write image, output dir is empty."},
        {(dir / "out").string(), "Cannot write image, output ext is empty."},
        {(dir / "none" / "out.png").string(), nullptr},  // OpenImageIO cannot open it
    };
    for (const Case& c : cases) {
        for (const bool legacy : {false, true}) {
            SCOPED_TRACE(c.path);
            hl::logInfo("%s writer", legacy ? "legacy" : "CPU");  // the log drops repeated lines
            korvel_test::LogCapture log;
            const hl::String p(c.path.c_str());
            EXPECT_FALSE(legacy ? old.writeImageFile(p, 8, "", nullptr)
                                : ksi.writeImageFile(korvel_sdk::Node(), p, 8, "", nullptr));
            if (c.message) {
                EXPECT_TRUE(logged(log, c.message));
            }
        }
    }
    ImageFloat3 empty;
    korvel_test::LogCapture log;
    EXPECT_FALSE(old.writeImageFile(path("x.png"), 8, "", &empty));
    EXPECT_TRUE(logged(log, "Cannot write image, Rgb buffer is not valid."));

    // An unknown extension warns and goes on to the image library, which has no writer for it.
    korvel_test::LogCapture unknown;
    EXPECT_FALSE(ksi.writeImageFile(korvel_sdk::Node(), path("out.xyz"), 32, "", nullptr));
    EXPECT_TRUE(logged(unknown, "Attempting to write unknown output format XYZ at 32 bit."));
    EXPECT_TRUE(logged(unknown,
                       "OIIO failed to create output file: " + std::string(path("out.xyz").buf())));
}

TEST_F(ImageFileOutput, EightBitLegacyOutputIsTheRegeneratedDisplayImage) {
    ASSERT_TRUE(old.writeImageFile(path("d.png"), 8, "linear", nullptr));
    auto in = OIIO::ImageInput::open(path("d.png").buf());
    ASSERT_TRUE(in);
    std::vector<unsigned char> px(8 * 4 * 4);
    ASSERT_TRUE(in->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT8, px.data()));
    for (uint32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(px[4 * i + 0], old.displayRgba8.data[i].r);
        EXPECT_EQ(px[4 * i + 3], 255);
    }
    EXPECT_NEAR(px[1], 128, 1);  // linear 0.5
}

TEST_F(ImageFileOutput, EmbeddedAlphaComesFromTheTransparencySums) {
    korvel_sdk::Scene sdk;
    ASSERT_TRUE(sdk.loadDefs(""));
    const korvel_sdk::Node beauty = sdk.createNode("beautyPass", "beauty");
    ASSERT_FALSE(beauty.isNull());
    ksi::Ksi k;
    ASSERT_TRUE(k.create({3, 1}, "embedded", nullptr, 0, 0));
    ASSERT_TRUE(k.sampleCounts.create({3, 1}));
    // Pixel 0: every sample transparent; 1: no samples; 2: half transparent.
    const float sums[3] = {4, 0, 2};
    const uint32_t counts[3] = {4, 0, 4};
    for (uint32_t i = 0; i < 3; ++i) {
        k.display.data[i] = {0.5f, 0.5f, 0.5f};
        k.transparency.data[i] = sums[i];
        k.sampleCounts.data[i] = counts[i];
    }
    auto pixels = [&](const char* name) {
        std::vector<float> px;
        auto in = OIIO::ImageInput::open(path(name).buf());
        if (!in) return px;
        px.resize(size_t(in->spec().nchannels) * 3);
        in->read_image(0, 0, 0, in->spec().nchannels, OIIO::TypeDesc::FLOAT, px.data());
        return px;
    };
    ASSERT_TRUE(k.writeImageFile(beauty, path("a.exr"), 32, "linear", nullptr));
    const std::vector<float> a = pixels("a.exr");
    ASSERT_EQ(a.size(), 12u);
    EXPECT_EQ(a[0], 0.0f);  // colour premultiplied by alpha 0
    EXPECT_EQ(a[3], 0.0f);
    EXPECT_EQ(a[4], 0.5f);
    EXPECT_EQ(a[7], 1.0f);
    EXPECT_EQ(a[8], 0.25f);
    EXPECT_EQ(a[11], 0.5f);

    k.alphaMode = "separate";
    ASSERT_TRUE(k.writeImageFile(beauty, path("s.exr"), 32, "linear", nullptr));
    EXPECT_EQ(pixels("s.exr").size(), 9u);
}

// A file of the image just shown takes the shown bytes only where converting again gives them.
TEST_F(ImageFileOutput, AFileOfTheShownImageHasThePixelsOfAConvertedOne) {
    korvel_sdk::Scene sdk;
    ASSERT_TRUE(sdk.loadDefs(""));
    const korvel_sdk::Node beauty = sdk.createNode("beautyPass", "beauty");
    const uint2 size{37, 29};
    struct Case {
        const char* shown;
        bool transformOn;
        const char* file;
        const char* alphaMode;
    };
    const Case cases[] = {
        {"sRGB", true, "sRGB", "none"},     {"Rec709", true, "Rec709", "none"},
        {"linear", true, "sRGB", "none"},   {"sRGB", false, "sRGB", "none"},
        {"sRGB", true, "sRGB", "embedded"},
    };
    hl::PcgRng rng(11, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.shown << " " << c.transformOn << " " << c.file << " " << c.alphaMode);
        bool transformOn = c.transformOn;
        ksi::Ksi k;
        ASSERT_TRUE(k.create(size, c.alphaMode, nullptr, 0, 0));
        ASSERT_TRUE(k.createPool(5));
        ASSERT_TRUE(k.sampleCounts.create(size));
        k.displayTransform = &transformOn;
        for (uint32_t i = 0; i < size.x * size.y; ++i) {
            k.display.data[i] = {1.2f * rng.uniformFloat(), rng.uniformFloat(),
                                 rng.uniformFloat() - 0.1f};
            k.sampleCounts.data[i] = 4;
            if (k.transparency.data) k.transparency.data[i] = float(i % 5);
        }
        k.display.data[3] = {std::nanf(""), 0.5f, 0.5f};
        k.finishDisplayImage(beauty, c.shown, true);
        ASSERT_TRUE(k.writeImageFile(beauty, path("shown.png"), 8, c.file, nullptr, true));
        ASSERT_TRUE(k.writeImageFile(beauty, path("converted.png"), 8, c.file, nullptr, false));
        auto pixels = [&](const char* name) {
            std::vector<unsigned char> px;
            auto in = OIIO::ImageInput::open(path(name).buf());
            if (!in) return px;
            px.resize(size_t(in->spec().nchannels) * size.x * size.y);
            in->read_image(0, 0, 0, in->spec().nchannels, OIIO::TypeDesc::UINT8, px.data());
            return px;
        };
        const std::vector<unsigned char> shown = pixels("shown.png");
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown, pixels("converted.png"));
    }
}

}  // namespace
}  // namespace hl::korvel
