/*
 * Holds the colour configuration service to its rules for listing and finding spaces, choosing a
 * configuration, and converting single colours and pixel buffers. A test usually writes a
 * configuration into its temporary folder, makes it current with load or resetOcioConfig, and then
 * queries ColorConfig or builds a processor from the shared configuration. The current
 * configuration is state of the whole process, so each load affects what follows it. The later
 * tests give the same names and pixels to OpenImageIO and compare the answers, for pixels down to
 * the bit.
 */
#include "korvel_sdk/color_config.h"

#include <OpenImageIO/color.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// The fixture gives each test an empty user folder, no OCIO variable and the built-in
// configuration, and puts the process's back afterwards: the configuration is process-wide and
// later tests in the same process expect the built-in one.
class Color : public ::testing::Test {
protected:
    // The order matters: the variables are saved before they are changed, and the reset comes last
    // so that it runs with the cleaned environment.
    void SetUp() override {
        // mkdtemp writes the generated name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/korvel_color_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        for (const char* name : {"USERPROFILE", "OCIO", "KORVEL_TEST_OCIO"}) {
            const char* old = std::getenv(name);
            // An unset variable is stored as nullopt, apart from one set to an empty text, so that
            // TearDown can unset it again instead of leaving it defined.
            m_savedEnv.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        hl::os::setEnv("USERPROFILE", m_dir.c_str(), true);
        hl::os::unsetEnv("OCIO");
        impl::resetOcioConfig(String());
    }
    void TearDown() override {
        for (const auto& [name, value] : m_savedEnv) {
            if (value)
                hl::os::setEnv(String(name.c_str()), String(value->c_str()), true);
            else
                hl::os::unsetEnv(String(name.c_str()));
        }
        // Resetting before the folder is deleted means the configuration in use no longer depends
        // on a file in it.
        impl::resetOcioConfig(String());
        std::string cmd = "rm -rf '" + m_dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // Replaces the whole file when the name exists already, which is how a test edits a
    // configuration it has loaded. Returns the full path, ready to be passed to load.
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
    // The service's messages give resolved paths, so expected texts have to be resolved too;
    // otherwise they would differ wherever the temporary folder is reached through a link.
    static std::string canonical(const std::string& p) {
        return hl::Path::canonical(p.c_str()).buf();
    }
    std::string m_dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_savedEnv;
};

// Makes the configuration current and returns the message that says which one was chosen and why;
// most loading checks compare this text in full.
std::string load(const std::string& spec) {
    return ColorConfig::loadOcioConfig(spec.c_str()).buf();
}

}  // namespace

TEST_F(Color, BuiltInSpacesAreListedFirst) {
    const hl::StringVector spaces = ColorConfig::colorSpaces();
    // Stops the test before the indexing below could run past the end of a short list.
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
    // Three fixed names plus two: of the six in the file, "Linear" and "SRGB" repeat fixed names,
    // "default" and "rgb" are left out, and "Default" and "extra" remain.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[3], String("Default"));
    EXPECT_EQ(list[4], String("extra"));
}

TEST_F(Color, FindAndParseColorSpaces) {
    // Lookup ignores case and surrounding blanks and answers with the listed spelling, so "
    // LINEAR\t" gives "linear".
    struct Find {
        const char* name;
        const char* expected;
    } finds[] = {{"  LINEAR\t", "linear"}, {"srgb", "sRGB"}, {" acescg ", "ACEScg"},
                 {"rec709", "Rec709"},     {"nope", ""},     {"", ""}};
    for (const Find& f : finds) {
        EXPECT_EQ(ColorConfig::findColorSpace(f.name), String(f.expected)) << f.name;
    }

    // A space named in the text is found even without the fallback, as in "tex_ACEScg.exr". With
    // the fallback, the extension decides, whatever its case: jpg and bmp give sRGB, while exr,
    // and also jpeg and targa, give linear. In "dir.png/file" the dot belongs to a folder and does
    // not count as an extension.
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
    // The number of spaces tells which configuration is really in use: five for the odd file, six
    // for the built-in one. The message alone would not prove that the switch took place.
    EXPECT_EQ(ColorConfig::colorSpaces().size(), 5u);

    EXPECT_EQ(load("ocio://studio-config-latest"),
              "Using specified OCIO config: ocio://studio-config-latest");
    EXPECT_EQ(ColorConfig::colorSpaces().size(), 6u);
    // Has to come before the next load, whose failure writes to the log; up to here no load has
    // logged anything.
    EXPECT_TRUE(log.lines.empty());
    // A URI is reported as in use even when it cannot be loaded; the log says why.
    EXPECT_EQ(load("ocio://no-such-config"), "Using specified OCIO config: ocio://no-such-config");
    EXPECT_TRUE(log.contains("OIIO failed to reset OCIO: "));

    // A missing file ends with the message of the variable named like it.
    EXPECT_EQ(load("/no/such/config.ocio"),
              "'/no/such/config.ocio' env var not set, will use built-in color spaces.");
    // The message names the variable without its "$". The "$NAME" and "%NAME%" forms both look up
    // a variable.
    EXPECT_EQ(load("$KORVEL_TEST_NO_SUCH_VAR"),
              "'KORVEL_TEST_NO_SUCH_VAR' env var not set, will use built-in color spaces.");

    hl::os::setEnv("KORVEL_TEST_OCIO", odd.c_str(), true);
    EXPECT_EQ(load("%KORVEL_TEST_OCIO%"),
              "Using " + canonical(odd) + " according to the 'KORVEL_TEST_OCIO' env var.");
    // A variable that is set but leads nowhere has its own message, distinct from the one for an
    // unset variable, and quotes the path as it was written.
    hl::os::setEnv("KORVEL_TEST_OCIO", "/gone/x.ocio", true);
    EXPECT_EQ(load("$KORVEL_TEST_OCIO"),
              "Error: no OCIO config found at 'KORVEL_TEST_OCIO' env var path: /gone/x.ocio");

    // Set last because the cases above need OCIO to be unset; with it in place, their fallback
    // messages would be replaced by the one below.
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
    // Opened directly, since writeFile puts its files in the temporary folder itself, while this
    // one belongs in the user folder.
    FILE* f = std::fopen(txt.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The blanks and the newline around the path are there to be trimmed; the message expected
    // below has the bare path.
    std::fprintf(f, "  %s \n", odd.c_str());
    std::fclose(f);
    EXPECT_EQ(load(""),
              "Using OCIO config " + canonical(odd) + " according to " + canonical(txt) + ".");
    EXPECT_EQ(ColorConfig::colorSpaces().size(), 5u);

    f = std::fopen(txt.c_str(), "wb");
    std::fprintf(f, "/no/such.ocio");
    std::fclose(f);
    EXPECT_EQ(load(""), "Error: read " + canonical(txt) +
                            " but could not find the OCIO config it specifies: /no/such.ocio");
    EXPECT_EQ(ColorConfig::colorSpaces().size(), 6u);  // the built-in one is back

    if (geteuid() != 0) {  // root reads any file
        // With no permissions the file still exists but cannot be opened, which has to be told
        // apart from a missing user file and from one naming a missing configuration.
        ASSERT_EQ(chmod(txt.c_str(), 0), 0);
        EXPECT_EQ(load(""),
                  "Error: found " + canonical(txt) + " but failed to open it for reading.");
    }
}

// A reset to the configuration in use keeps it while its file is unchanged; every other reset
// reads its file, so an edited file is seen and a failing one is tried again.
TEST_F(Color, ResetReadsAgainOnlyWhatCouldHaveChanged) {
    LogCapture log;
    // Gives the address of the current state as its identity. The shared handle is released at
    // once, so the pointer is for comparing and must not be dereferenced.
    const auto current = [] { return impl::sharedColorConfig().get(); };
    const std::string builtin = impl::builtinOcioConfigPath().buf();
    const auto* first = current();
    for (const char* same : {"", "ocio://studio-config-latest", builtin.c_str()}) {
        impl::resetOcioConfig(same);
        EXPECT_EQ(current(), first) << same;
    }

    const std::string odd = writeFile("odd.ocio", kOddConfig);
    impl::resetOcioConfig(odd.c_str());
    // Taken after the first load, so that the second reset of the unchanged file can be seen to
    // keep this very object.
    const auto* oddState = current();
    EXPECT_NE(oddState, first);
    impl::resetOcioConfig(odd.c_str());
    EXPECT_EQ(current(), oddState);

    // The odd configuration ends inside its list of colour spaces, so the appended line becomes
    // one more entry. The file's length changes as well as its content.
    writeFile("odd.ocio", std::string(kOddConfig) + "  - !<ColorSpace> {name: added}\n");
    impl::resetOcioConfig(odd.c_str());
    EXPECT_NE(current(), oddState);
    EXPECT_EQ(ColorConfig::findColorSpace("added"), String("added"));

    const std::string missing = m_dir + "/missing.ocio";
    impl::resetOcioConfig(missing.c_str());
    // A configuration that fails to load still produces a state object. The next reset has to give
    // another one, which shows that the load was tried again and not remembered as failed.
    const auto* failed = current();
    impl::resetOcioConfig(missing.c_str());
    EXPECT_NE(current(), failed);
    EXPECT_EQ(ColorConfig::colorSpaces().size(), 3u);  // only the names known without one

    impl::resetOcioConfig("");
    EXPECT_NE(current(), first);  // read again after the others
    EXPECT_EQ(ColorConfig::findColorSpace("acescg"), String("ACEScg"));
}

TEST_F(Color, ColourTransforms) {
    using hl::math::Rgbad;
    // Red sits on the sRGB threshold and green on the Rec. 709 one, blue lies well inside the
    // power segment, and alpha differs from all three so that a converted alpha would show.
    const Rgbad c{0.04045, 0.081, 0.5, 0.25};
    // Names that differ just in case count as the same space, so the colour comes back exactly,
    // without rounding from a round trip.
    EXPECT_EQ(ColorConfig::transform(c, "sRGB", "SRGB"), c);

    const Rgbad lin = ColorConfig::colorSpaceToLinear(c, "sRGB");
    EXPECT_NEAR(lin.r, 0.04045 / 12.92, 1e-7);  // the linear segment at the threshold
    // From the power segment: ((0.5 + 0.055) / 1.055) ^ 2.4 = 0.214041.
    EXPECT_NEAR(lin.b, 0.214041, 1e-6);
    EXPECT_EQ(lin.a, 0.25);
    const Rgbad back = ColorConfig::linearToColorSpace(lin, "srgb");
    EXPECT_NEAR(back.b, 0.5, 1e-6);

    const Rgbad r709 = ColorConfig::transform(c, "Rec709", "linear");
    // The power segment gives about 0.01795 here, where the linear one would give 0.081 / 4.5 =
    // 0.018. Encoding 0.01795 again falls below 0.018 and takes the linear segment, giving about
    // 0.08075, hence the wide tolerance of the next check.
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
    // An unknown target is not reported through the result: the caller gets its own colour back,
    // bit for bit.
    EXPECT_EQ(ColorConfig::transform(c, "sRGB", "bogus"), c);
}

TEST_F(Color, ProcessorsTouchOnlyColourChannels) {
    const auto config = impl::sharedColorConfig();
    const auto toLinear = impl::createColorProcessor(*config, "SRGB", "Linear", "", "");
    ASSERT_TRUE(toLinear);
    // Another spelling of the same pair yields the same processor object, not merely an equal one.
    EXPECT_EQ(toLinear, impl::createColorProcessor(*config, "sRGB", "linear", "", ""));

    float one[2] = {0.5f, 0.5f};  // one channel of two pixels
    // The arguments are width, height and channels, then the distances in bytes between channels,
    // pixels and rows: 2 by 1 pixels of one 4-byte channel, with rows of 8 bytes.
    toLinear->apply(one, 2, 1, 1, 4, 4, 8);
    EXPECT_NEAR(one[0], 0.214041f, 1e-4);
    EXPECT_NEAR(one[1], 0.214041f, 1e-4);

    float rgba[4] = {0.5f, 1.0f, 0.0f, 0.5f};
    toLinear->apply(rgba, 1, 1, 4, 4, 16, 16);
    EXPECT_NEAR(rgba[0], 0.214041f, 1e-4);  // the fast power stays close
    EXPECT_NEAR(rgba[1], 1.0f, 1e-4);
    // Red held the same 0.5 and was changed, so this exact comparison shows that the fourth
    // channel is passed over.
    EXPECT_EQ(rgba[3], 0.5f);

    for (const char* to : {"Rec709", "sRGB"}) {
        const auto fromLinear = impl::createColorProcessor(*config, "linear", to, "", "");
        ASSERT_TRUE(fromLinear);
        // The first two values lie at the ends of the linear segments of Rec. 709 and sRGB; what
        // is checked here is the fourth, which has to survive either encoding exactly.
        float v[4] = {0.018f, 0.0031308f, 0.2f, 0.9f};
        fromLinear->apply(v, 1, 1, 4, 4, 16, 16);
        EXPECT_EQ(v[3], 0.9f);
    }
    // An unknown space gives an empty handle, so callers have to test it before applying.
    EXPECT_FALSE(impl::createColorProcessor(*config, "sRGB", "bogus", "", ""));
}

// Whole images go through the four-lane form (packed RGBA): it must give the bits of the
// one-value-at-a-time form (packed RGB) for every kind of value, alpha untouched.
TEST_F(Color, PackedRgbaEncodesToSrgbAsPackedRgbDoes) {
    const auto config = impl::sharedColorConfig();
    const auto toSrgb = impl::createColorProcessor(*config, "linear", "sRGB", "", "");
    ASSERT_TRUE(toSrgb);
    // The order counts at one place: 1.0f is at index 11, and the last check of the test finds it
    // by that index.
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 0.0031308f,
                                 std::nextafter(0.0031308f, 1.0f),
                                 std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(),
                                 -1.0f,
                                 1.0f};
    // Every 61st float from 0 to 2^7 (about 18 M values), then a few negatives.
    for (uint32_t bits = 0; bits < 0x43000000u; bits += 61) {
        float v;
        // Copies the bit pattern instead of converting the number. Positive floats sort like their
        // bit patterns, so even steps through the bits reach every exponent in the range, tiny
        // values included.
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
    }
    for (float v = -2.0f; v < 0.0f; v += 0.01f) values.push_back(v);
    while (values.size() % 3) values.push_back(0.5f);

    const int pixels = int(values.size() / 3);
    std::vector<float> rgb = values, rgba(size_t(pixels) * 4);
    for (int i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c) rgba[size_t(i) * 4 + c] = values[size_t(i) * 3 + c];
        // Alpha holds the pixel's index. With about 6 million pixels it stays below 2^24, where a
        // float still represents each integer exactly, so the later comparison needs no tolerance.
        rgba[size_t(i) * 4 + 3] = float(i);
    }
    toSrgb->apply(rgb.data(), pixels, 1, 3, 4, 12, std::ptrdiff_t(pixels) * 12);
    toSrgb->apply(rgba.data(), pixels, 1, 4, 4, 16, std::ptrdiff_t(pixels) * 16);
    size_t differ = 0, alphaChanged = 0;
    for (int i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c) {
            // Comparing bytes lets a NaN match the same NaN and tells 0 from -0, which == would
            // not. Differences are counted, so a failure prints one line instead of millions.
            differ += std::memcmp(&rgb[size_t(i) * 3 + c], &rgba[size_t(i) * 4 + c], 4) != 0;
        }
        alphaChanged += rgba[size_t(i) * 4 + 3] != float(i);
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(alphaChanged, 0u);
    // Index 11 is channel 2 of pixel 3, so the value is read at 3 * 4 + 2 = 14 in the RGBA layout.
    EXPECT_NEAR(rgba[size_t(11 / 3) * 4 + 11 % 3], 1.0f, 1e-4);  // the value 1 stays 1
}

TEST_F(Color, ImagePixelsConvertInPlace) {
    LogCapture log;
    // Two RGBA pixels; the alphas 77 and 200 have to come through the conversion as they are.
    unsigned char px[8] = {128, 128, 128, 77, 255, 0, 10, 200};
    EXPECT_FALSE(impl::transformRgba8(nullptr, 2, 1, "sRGB", "linear"));
    EXPECT_TRUE(impl::transformRgba8(px, 2, 1, "", ""));
    EXPECT_EQ(px[0], 128);

    ASSERT_TRUE(impl::transformRgba8(px, 2, 1, "sRGB", "linear"));
    // 128 / 255 is about 0.502, which decodes to about 0.216, and 0.216 * 255 is about 55.
    EXPECT_NEAR(px[0], 55, 1);
    EXPECT_EQ(px[3], 77);
    EXPECT_EQ(px[4], 255);
    EXPECT_EQ(px[7], 200);

    // Names compared exactly here: "sRGB" to "srgb" goes through the configuration.
    EXPECT_TRUE(impl::transformRgba8(px, 2, 1, "sRGB", "srgb"));
    // Both names mean the same space, so passing through the configuration must leave the value
    // where the previous conversion put it.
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
            // "linear" comes first in either configuration, so this holds whichever one the main
            // thread has just loaded. The results of the next two calls depend on that moment and
            // are not checked.
            EXPECT_EQ(spaces[0], String("linear"));
            ColorConfig::transform({0.5, 0.5, 0.5, 1}, "sRGB", "ACEScg");
            ColorConfig::findColorSpace("extra");
            ++rounds;
        }
    });
    // Alternates between two configurations so that each load really replaces the one the worker
    // may be reading.
    for (int i = 0; i < 20; ++i) load(i % 2 ? odd : std::string());
    while (rounds < 5) std::this_thread::yield();
    // The wait before this ensures that the worker has completed at least five rounds. It has to
    // be joined before the test returns, because it uses the flag and the counter by reference.
    stop = true;
    worker.join();
}

namespace {

// The service works on OpenColorIO directly; the tests below hold it to what OpenImageIO's colour
// configuration and conversion answer for the same configurations and pixels, so that names,
// processors and written images stay as they were.

// Lets the image library drive one of our processors.
class Adapter final : public OIIO::ColorProcessor {
public:
    // Keeps its own handle, so the processor lives as long as the adapter that the library calls
    // into.
    explicit Adapter(impl::ColorProcessorHandle p) : m_p(std::move(p)) {}
    void apply(float* data, int width, int height, int channels, OIIO::stride_t chanStride,
               OIIO::stride_t xStride, OIIO::stride_t yStride) const override {
        // Both interfaces take the same arguments in the same order, with strides in bytes, so
        // nothing needs converting.
        m_p->apply(data, width, height, channels, chanStride, xStride, yStride);
    }

private:
    impl::ColorProcessorHandle m_p;
};

// The listing rule applied to the image library's names.
std::vector<std::string> libraryList(const OIIO::ColorConfig& config) {
    std::vector<std::string> out = {"linear", "sRGB", "Rec709"};
    for (int i = 0; i < config.getNumColorSpaces(); ++i) {
        const std::string s = config.getColorSpaceNameByIndex(i);
        // Compared with case, unlike the duplicate test below: "default" is dropped, while
        // "Default" goes on to be listed.
        if (s == "default" || s == "rgb" || s == "RGB") continue;
        bool listed = false;
        // The first spelling wins: a configuration's "SRGB" is dropped because "sRGB" is in the
        // list from the start.
        for (const std::string& e : out) listed |= strcasecmp(e.c_str(), s.c_str()) == 0;
        if (!listed) out.push_back(s);
    }
    return out;
}

// Stricter than ==, since 0 and -0 differ, yet a NaN equals another with the same bits.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(Color, NamesParsingAndProcessorsMatchTheImageLibrary) {
    LogCapture log;  // the missing file logs its error
    const char* texts[] = {"foo_srgb.png", "a_linear_b",  "x_Rec709.tif",  "rgb.exr",
                           "nothing",      "sRGB_linear", "linear_sRGB",   "Default",
                           "extra_x",      "srgbx",       "tex_acescg.exr"};
    const char* pairs[][2] = {
        {"sRGB", "Rec709"},        {"Rec709", "sRGB"},    {"linear", "linear"},
        {"sRGB", "sRGB"},          {"SRGB", "srgb"},      {"linear", "extra"},
        {"scene_linear", "extra"}, {"Raw", "linear"},     {"linear", "ACEScg"},
        {"ACEScg", "ACES2065-1"},  {"default", "linear"}, {"rgb", "linear"},
        {"lnf", "linear"},         {"sRGB", "bogus"},     {"scene_linear", "sRGB"},
        {"rgb", "ACEScg"},         {"ACEScg", "RGB"},     {"default", "ACEScg"}};
    const std::string odd = writeFile("odd.ocio", kOddConfig);
    for (const std::string& file :
         {std::string(impl::builtinOcioConfigPath().buf()), odd, m_dir + "/missing.ocio"}) {
        SCOPED_TRACE(file);
        // The service and the library are given the same file in each round, including one that
        // does not exist, so their behaviour without a configuration is compared too.
        impl::resetOcioConfig(file.c_str());
        OIIO::ColorConfig library(file);
        library.geterror();

        const hl::StringVector ours = ColorConfig::colorSpaces();
        const std::vector<std::string> theirs = libraryList(library);
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < theirs.size(); ++i) EXPECT_EQ(ours[i], String(theirs[i].c_str()));

        for (const char* text : texts) {
            const std::string found = library.parseColorSpaceFromString(text);
            // The library may answer with a space called "default" in any case; the service treats
            // that as finding nothing, so the expected text becomes empty.
            const std::string expected = strcasecmp(found.c_str(), "default") == 0 ? "" : found;
            EXPECT_EQ(ColorConfig::parseColorSpace(text, false), String(expected.c_str())) << text;
        }

        const auto config = impl::sharedColorConfig();
        for (const auto& pair : pairs) {
            SCOPED_TRACE(std::string(pair[0]) + " -> " + pair[1]);
            const impl::ColorProcessorHandle mine =
                impl::createColorProcessor(*config, pair[0], pair[1], "", "");
            const OIIO::ColorProcessorHandle other = library.createColorProcessor(pair[0], pair[1]);
            // Both sides must agree on whether a pair can be converted at all; when neither can,
            // there are no pixels to compare.
            ASSERT_EQ(bool(mine), bool(other));
            if (!mine) continue;
            // Pairs the service serves itself are held to their formulas elsewhere.
            const bool builtin = (ColorConfig::findColorSpace(pair[0]) == "sRGB" ||
                                  ColorConfig::findColorSpace(pair[0]) == "Rec709" ||
                                  ColorConfig::findColorSpace(pair[1]) == "sRGB" ||
                                  ColorConfig::findColorSpace(pair[1]) == "Rec709") &&
                                 (ColorConfig::findColorSpace(pair[0]) == "linear" ||
                                  ColorConfig::findColorSpace(pair[1]) == "linear");
            // Skips pairs with linear on one side and sRGB or Rec709 on the other. "sRGB" to
            // "Rec709" is still compared, as neither end is linear.
            if (builtin) continue;
            // Two RGBA pixels with a value above 1, a negative one and a zero, so that clamping on
            // either side would show.
            float a[8] = {0.5f, 0.25f, 2.0f, 0.3f, -0.1f, 0.0f, 1.0f, 1.0f};
            float b[8];
            std::memcpy(b, a, sizeof a);
            mine->apply(a, 2, 1, 4, 4, 16, 32);
            other->apply(b, 2, 1, 4, 4, 16, 32);
            for (int i = 0; i < 8; ++i) EXPECT_TRUE(sameBits(a[i], b[i])) << i;
        }
    }
}

TEST_F(Color, ImageConversionsWriteTheImageLibrarysValues) {
    const auto config = impl::sharedColorConfig();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Every byte, then awkward floats: negatives, over-range, the linear segments, NaN, inf.
    const int width = 64, height = 5;
    std::vector<float> rgb(size_t(width) * height * 3);
    // The values climb from -0.1 to 1.1 in 256 steps and start over. As 256 is not a multiple of
    // 3, a value lands in a different channel on the next pass.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = float(i % 256) / 255.0f * 1.2f - 0.1f;
    const float awkward[] = {-inf,   -1.0f, -0.0f,  0.0f, 0.0031308f, 0.04045f, 0.018f, 0.081f,
                             0.999f, 1.0f,  1.002f, 7.5f, inf,        nan,      1e-30f, 0.5f};
    // Overwrites the first 16 floats, that is, pixels 0 to 4 and the red of pixel 5.
    for (size_t i = 0; i < std::size(awkward); ++i) rgb[i] = awkward[i];

    for (const char* space : {"sRGB", "Rec709", "ACEScg", "linear"}) {
        SCOPED_TRACE(space);
        const impl::ColorProcessorHandle proc =
            impl::createColorProcessor(*config, "linear", space, "", "");
        ASSERT_TRUE(proc);
        // The library runs the very processor that the service uses, so a difference can only come
        // from how pixels are read, clamped, rounded and written.
        const Adapter adapter(proc);

        // Float RGB to 8-bit RGBA, as the debug images are made. The library is asked for
        // three 8-bit channels: given four it reads a fourth source channel past each pixel.
        hl::korvel::Vector2d<hl::korvel::float3> src;
        ASSERT_TRUE(src.create({uint32_t(width), uint32_t(height)}));
        // Relies on float3 being three floats without padding, so that the packed values line up
        // with the pixels.
        std::memcpy(static_cast<void*>(src.data), rgb.data(), rgb.size() * sizeof(float));
        hl::korvel::Vector2d<hl::korvel::Rgba8> bytes;
        ASSERT_TRUE(impl::linearRgbToRgba8(src, bytes, space));
        // The image wraps the vector's memory instead of copying it, so rgb has to stay alive and
        // unchanged until the float comparison further down has used it too.
        OIIO::ImageBuf in(OIIO::ImageSpec(width, height, 3, OIIO::TypeDesc::FLOAT), rgb.data());
        std::vector<unsigned char> expected(size_t(width) * height * 3, 0);
        OIIO::ImageBuf out(OIIO::ImageSpec(width, height, 3, OIIO::TypeDesc::UINT8),
                           expected.data());
        ASSERT_TRUE(OIIO::ImageBufAlgo::colorconvert(out, in, &adapter, false));
        for (size_t p = 0; p < size_t(width) * height; ++p) {
            const auto* px = reinterpret_cast<const unsigned char*>(bytes.data + p);
            for (int c = 0; c < 3; ++c) ASSERT_EQ(px[c], expected[p * 3 + c]) << p << " " << c;
            ASSERT_EQ(px[3], 255);
        }

        // Float RGB into float RGB, as the display and file images are made.
        hl::korvel::Vector2d<hl::korvel::float3> dst;
        ASSERT_TRUE(dst.create({uint32_t(width), uint32_t(height)}));
        ASSERT_TRUE(impl::linearRgbToColorSpace(src, dst, space));
        std::vector<float> floats(rgb.size());
        OIIO::ImageBuf fout(OIIO::ImageSpec(width, height, 3, OIIO::TypeDesc::FLOAT),
                            floats.data());
        ASSERT_TRUE(OIIO::ImageBufAlgo::colorconvert(fout, in, &adapter, false));
        for (size_t i = 0; i < floats.size(); ++i) {
            ASSERT_TRUE(sameBits(reinterpret_cast<float*>(dst.data)[i], floats[i])) << i;
        }

        // 8-bit RGBA in place, every byte value in every channel.
        std::vector<unsigned char> mine(256 * 4), theirs(256 * 4);
        // Pixel p gets p, p + 61, p + 122 and p + 183, each modulo 256. Pixel 200, for example,
        // holds 200, 5, 66 and 127. Over 256 pixels each channel runs through all byte values.
        for (size_t i = 0; i < mine.size(); ++i)
            mine[i] = theirs[i] = (unsigned char)(i / 4 + i % 4 * 61);
        const impl::ColorProcessorHandle back =
            impl::createColorProcessor(*config, space, "linear", "", "");
        ASSERT_TRUE(back);
        // The last argument is true for 8-bit channels; the float test below passes false.
        impl::convertPixels(*back, mine.data(), 16, 16, 4, true);
        const Adapter backAdapter(back);
        OIIO::ImageBuf buf(OIIO::ImageSpec(16, 16, 4, OIIO::TypeDesc::UINT8), theirs.data());
        // Source and destination are the same image, matching the in-place call above. The false
        // keeps the library from dividing the colours by alpha first, which would change their
        // values.
        ASSERT_TRUE(OIIO::ImageBufAlgo::colorconvert(buf, buf, &backAdapter, false));
        EXPECT_EQ(mine, theirs);
    }
}

// Float images of three or four channels are converted on their own rows: the same bits as
// each pixel converted in the four-channel layout (a zero fourth channel for RGB), over many
// rows.
TEST_F(Color, PackedFloatRowsConvertAsFourChannelPixels) {
    const auto config = impl::sharedColorConfig();
    const float inf = std::numeric_limits<float>::infinity();
    const int width = 7, height = 41;
    const size_t count = size_t(width) * height;
    for (const char* space : {"sRGB", "Rec709", "ACEScg"}) {
        SCOPED_TRACE(space);
        const impl::ColorProcessorHandle proc =
            impl::createColorProcessor(*config, "linear", space, "", "");
        ASSERT_TRUE(proc);
        for (int channels : {3, 4}) {
            SCOPED_TRACE(channels);
            std::vector<float> image(count * channels);
            // The values run from -0.2 to 1.4 and repeat after 97 floats, which does not fit the
            // rows of 21 or 28 floats, so a row written to the wrong place would show.
            for (size_t i = 0; i < image.size(); ++i) image[i] = float(i % 97) / 60.0f - 0.2f;
            // The first pixel takes both infinities and the sRGB threshold, the cases where
            // separate code paths are most likely to part.
            image[0] = -inf;
            image[1] = 0.0031308f;
            image[2] = inf;
            std::vector<float> want(count * 4);
            for (size_t p = 0; p < count; ++p) {
                float* px = &want[p * 4];
                for (int c = 0; c < 4; ++c) px[c] = c < channels ? image[p * channels + c] : 0.0f;
                // The reference is made one pixel at a time from the original values, so this loop
                // has to finish before convertPixels overwrites the image.
                proc->apply(px, 1, 1, 4, 4, 16, 16);
            }
            impl::convertPixels(*proc, image.data(), width, height, channels, false);
            for (size_t p = 0; p < count; ++p) {
                for (int c = 0; c < channels; ++c) {
                    ASSERT_TRUE(sameBits(image[p * channels + c], want[p * 4 + c]))
                        << p << " " << c;
                }
            }
        }
    }
}

}  // namespace
