#include "korvel_sdk/color_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "../os_test_support.h"
#include "hl/fs.h"
#include "hl/os.h"
#include "hl/path.h"
#include "korvel_sdk/color_processing.h"

using hl::String;
using hl::korvel_sdk::ColorConfig;
namespace impl = hl::korvel_sdk::impl;

namespace {

// A small configuration whose names exercise the listing rules.
const char* kOddConfig = R"(ocio_profile_version: 2
strictparsing: true
roles:
  scene_linear: Linear
colorspaces:
  - !<ColorSpace> {name: Linear}
  - !<ColorSpace> {name: SRGB}
  - !<ColorSpace> {name: default}
  - !<ColorSpace> {name: Default}
  - !<ColorSpace> {name: rgb}
  - !<ColorSpace> {name: extra}
)";

// Each test runs in its own process; the fixture gives it an empty user folder, no OCIO
// variable and the built-in configuration.
class Color : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/korvel_color_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        hl::os::setEnv("USERPROFILE", m_dir.c_str(), true);
        hl::os::unsetEnv("OCIO");
        impl::resetOcioConfig(String());
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + m_dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string writeFile(const std::string& name, const std::string& text) {
        const std::string path = m_dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path;
    }
    std::string userFile(const std::string& name) {
        return std::string(hl::fs::korvelUserDir(true).buf()) + "/" + name;
    }
    static std::string canonical(const std::string& p) {
        return hl::Path::canonical(p.c_str()).buf();
    }
    std::string m_dir;
};

std::string load(const std::string& spec) { return ColorConfig::loadOcioConfig(spec.c_str()).buf(); }

}  // namespace

TEST_F(Color, BuiltInSpacesAreListedFirst) {
    const hl::StringVector spaces = ColorConfig::colorSpaces();
    ASSERT_GE(spaces.size(), 6u);
    EXPECT_EQ(spaces[0], String("linear"));
    EXPECT_EQ(spaces[1], String("sRGB"));
    EXPECT_EQ(spaces[2], String("Rec709"));
    EXPECT_EQ(spaces[3], String("ACEScg"));
    EXPECT_EQ(spaces[4], String("ACES2065-1"));
    EXPECT_EQ(spaces[5], String("Raw"));
    EXPECT_EQ(spaces.size(), 6u);

    // Other spellings of the first three are not listed again; "default" and "rgb" are left
    // out while "Default" stays.
    const std::string odd = writeFile("odd.ocio", kOddConfig);
    load(odd);
    const hl::StringVector list = ColorConfig::colorSpaces();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[3], String("Default"));
    EXPECT_EQ(list[4], String("extra"));
}

TEST_F(Color, FindAndParseColorSpaces) {
    struct Find {
        const char* name;
        const char* expected;
    } finds[] = {{"  LINEAR\t", "linear"}, {"srgb", "sRGB"}, {" acescg ", "ACEScg"},
                 {"rec709", "Rec709"},     {"nope", ""},     {"", ""}};
    for (const Find& f : finds) {
        EXPECT_EQ(ColorConfig::findColorSpace(f.name), String(f.expected)) << f.name;
    }

    struct Parse {
        const char* text;
        bool fallback;
        const char* expected;
    } parses[] = {
        {"photo.JPG", true, "sRGB"},      {"scan.exr", true, "linear"},
        {"photo.JPG", false, ""},         {"scan.exr", false, ""},
        {"photo.jpeg", true, "linear"},   {"photo.targa", true, "linear"},
        {"icon.bmp", true, "sRGB"},       {"tex_ACEScg.exr", false, "ACEScg"},
        {"dir.png/file", true, "linear"},
    };
    for (const Parse& p : parses) {
        EXPECT_EQ(ColorConfig::parseColorSpace(p.text, p.fallback), String(p.expected))
            << p.text << " " << p.fallback;
    }
}

TEST_F(Color, LoadOcioConfigFromSpecAndEnvironment) {
    LogCapture log;
    const std::string odd = writeFile("odd.ocio", kOddConfig);
    EXPECT_EQ(load(""), "No OCIO config found, will use built-in color spaces.");
    EXPECT_EQ(ColorConfig::colorSpaces().size(), 6u);

    EXPECT_EQ(load(odd), "Using specified OCIO config: " + canonical(odd));
    EXPECT_EQ(ColorConfig::colorSpaces().size(), 5u);

    EXPECT_EQ(load("ocio://studio-config-latest"),
              "Using specified OCIO config: ocio://studio-config-latest");
    EXPECT_EQ(ColorConfig::colorSpaces().size(), 6u);
    EXPECT_TRUE(log.lines.empty());
    // A URI is reported as in use even when it cannot be loaded; the log says why.
    EXPECT_EQ(load("ocio://no-such-config"), "Using specified OCIO config: ocio://no-such-config");
    EXPECT_TRUE(log.contains("OIIO failed to reset OCIO: "));

    // A missing file ends with the message of the variable named like it.
    EXPECT_EQ(load("/no/such/config.ocio"),
              "'/no/such/config.ocio' env var not set, will use built-in color spaces.");
    EXPECT_EQ(load("$KORVEL_TEST_NO_SUCH_VAR"),
              "'KORVEL_TEST_NO_SUCH_VAR' env var not set, will use built-in color spaces.");

    hl::os::setEnv("KORVEL_TEST_OCIO", odd.c_str(), true);
    EXPECT_EQ(load("%KORVEL_TEST_OCIO%"),
              "Using " + canonical(odd) + " according to the 'KORVEL_TEST_OCIO' env var.");
    hl::os::setEnv("KORVEL_TEST_OCIO", "/gone/x.ocio", true);
    EXPECT_EQ(load("$KORVEL_TEST_OCIO"),
              "Error: no OCIO config found at 'KORVEL_TEST_OCIO' env var path: /gone/x.ocio");

    hl::os::setEnv("OCIO", odd.c_str(), true);
    EXPECT_EQ(load(""), "Using " + canonical(odd) + " according to the 'OCIO' env var.");
    // The OCIO variable also rescues a failed step, whose message is then dropped.
    EXPECT_EQ(load("$KORVEL_TEST_NO_SUCH_VAR"),
              "Using " + canonical(odd) + " according to the 'OCIO' env var.");
}

TEST_F(Color, LoadOcioConfigFromUserFile) {
    const std::string odd = writeFile("odd.ocio", kOddConfig);
    const std::string txt = userFile("ocio.txt");
    writeFile("unused", "");
    FILE* f = std::fopen(txt.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "  %s \n", odd.c_str());
    std::fclose(f);
    EXPECT_EQ(load(""), "Using OCIO config " + canonical(odd) + " according to " +
                            canonical(txt) + ".");
    EXPECT_EQ(ColorConfig::colorSpaces().size(), 5u);

    f = std::fopen(txt.c_str(), "wb");
    std::fprintf(f, "/no/such.ocio");
    std::fclose(f);
    EXPECT_EQ(load(""), "Error: read " + canonical(txt) +
                            " but could not find the OCIO config it specifies: /no/such.ocio");
    EXPECT_EQ(ColorConfig::colorSpaces().size(), 6u);  // the built-in one is back

    if (geteuid() != 0) {  // root reads any file
        ASSERT_EQ(chmod(txt.c_str(), 0), 0);
        EXPECT_EQ(load(""), "Error: found " + canonical(txt) + " but failed to open it for reading.");
    }
}

TEST_F(Color, ColourTransforms) {
    using hl::math::Rgbad;
    const Rgbad c{0.04045, 0.081, 0.5, 0.25};
    EXPECT_EQ(ColorConfig::transform(c, "sRGB", "SRGB"), c);

    const Rgbad lin = ColorConfig::colorSpaceToLinear(c, "sRGB");
    EXPECT_NEAR(lin.r, 0.04045 / 12.92, 1e-7);  // the linear segment at the threshold
    EXPECT_NEAR(lin.b, 0.214041, 1e-6);
    EXPECT_EQ(lin.a, 0.25);
    const Rgbad back = ColorConfig::linearToColorSpace(lin, "srgb");
    EXPECT_NEAR(back.b, 0.5, 1e-6);

    const Rgbad r709 = ColorConfig::transform(c, "Rec709", "linear");
    EXPECT_NEAR(r709.g, std::pow((0.081 + 0.099) / 1.099, 1 / 0.45), 1e-6);  // power segment
    // The two published Rec. 709 curves meet only to about 3e-4 at the threshold.
    EXPECT_NEAR(ColorConfig::linearToColorSpace(r709, "REC709").g, 0.081, 5e-4);

    // Through the configuration: sRGB grey to ACEScg keeps its grey; unknown pairs change
    // nothing.
    const Rgbad aces = ColorConfig::transform({0.5, 0.5, 0.5, 0.7}, "sRGB", "ACEScg");
    EXPECT_NEAR(aces.r, 0.214041, 1e-4);
    EXPECT_NEAR(aces.g, 0.214041, 1e-4);
    EXPECT_EQ(aces.a, 0.7);
    const Rgbad red = ColorConfig::transform({1, 0, 0, 1}, "linear", "ACEScg");
    EXPECT_NEAR(red.r, 0.6131, 1e-3);  // Rec. 709 red in AP1
    EXPECT_EQ(ColorConfig::transform(c, "sRGB", "bogus"), c);
}

TEST_F(Color, ProcessorsTouchOnlyColourChannels) {
    const auto config = impl::sharedColorConfig();
    const auto toLinear = impl::createColorProcessor(*config, "SRGB", "Linear", "", "");
    ASSERT_TRUE(toLinear);
    EXPECT_EQ(toLinear, impl::createColorProcessor(*config, "sRGB", "linear", "", ""));

    float one[2] = {0.5f, 0.5f};  // one channel of two pixels
    toLinear->apply(one, 2, 1, 1, 4, 4, 8);
    EXPECT_NEAR(one[0], 0.214041f, 1e-4);
    EXPECT_NEAR(one[1], 0.214041f, 1e-4);

    float rgba[4] = {0.5f, 1.0f, 0.0f, 0.5f};
    toLinear->apply(rgba, 1, 1, 4, 4, 16, 16);
    EXPECT_NEAR(rgba[0], 0.214041f, 1e-4);  // the fast power stays close
    EXPECT_NEAR(rgba[1], 1.0f, 1e-4);
    EXPECT_EQ(rgba[3], 0.5f);

    for (const char* to : {"Rec709", "sRGB"}) {
        const auto fromLinear = impl::createColorProcessor(*config, "linear", to, "", "");
        ASSERT_TRUE(fromLinear);
        float v[4] = {0.018f, 0.0031308f, 0.2f, 0.9f};
        fromLinear->apply(v, 1, 1, 4, 4, 16, 16);
        EXPECT_EQ(v[3], 0.9f);
    }
    EXPECT_FALSE(impl::createColorProcessor(*config, "sRGB", "bogus", "", ""));
}

TEST_F(Color, ImagePixelsConvertInPlace) {
    LogCapture log;
    unsigned char px[8] = {128, 128, 128, 77, 255, 0, 10, 200};
    EXPECT_FALSE(impl::transformRgba8(nullptr, 2, 1, "sRGB", "linear"));
    EXPECT_TRUE(impl::transformRgba8(px, 2, 1, "", ""));
    EXPECT_EQ(px[0], 128);

    ASSERT_TRUE(impl::transformRgba8(px, 2, 1, "sRGB", "linear"));
    EXPECT_NEAR(px[0], 55, 1);
    EXPECT_EQ(px[3], 77);
    EXPECT_EQ(px[4], 255);
    EXPECT_EQ(px[7], 200);

    // Names compared exactly here: "sRGB" to "srgb" goes through the configuration.
    EXPECT_TRUE(impl::transformRgba8(px, 2, 1, "sRGB", "srgb"));
    EXPECT_NEAR(px[0], 55, 1);

    EXPECT_FALSE(impl::transformRgba8(px, 2, 1, "sRGB", "bogus"));
    EXPECT_TRUE(log.contains("Cannot convert from 'sRGB' to 'bogus'."));
}

TEST_F(Color, ReloadingWhileConvertingIsSafe) {
    const std::string odd = writeFile("odd.ocio", kOddConfig);
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread worker([&] {
        while (!stop) {
            const hl::StringVector spaces = ColorConfig::colorSpaces();
            EXPECT_EQ(spaces[0], String("linear"));
            ColorConfig::transform({0.5, 0.5, 0.5, 1}, "sRGB", "ACEScg");
            ColorConfig::findColorSpace("extra");
            ++rounds;
        }
    });
    for (int i = 0; i < 20; ++i) load(i % 2 ? odd : std::string());
    while (rounds < 5) std::this_thread::yield();
    stop = true;
    worker.join();
}
