// Camera presets, and the colour helpers.
#include <cmath>
#include <thread>

#include "hl/os.h"
#include "node_test_util.h"

namespace korvel_test {
namespace {

class CameraPresets : public NodeLibTest {
protected:
    ks::Vec2 resolution(const ks::Node& cam) { return cam.input("resolution").asVec2(false); }
    // Copies the characters into a std::string because the string returned by asString is a
    // temporary that is gone after this statement.
    std::string preset(const ks::Node& cam) { return cam.input("preset").asString(false).buf(); }
};

TEST_F(CameraPresets, EveryPresetSetsItsResolution) {
    uint64_t count = 0;
    const kn::CameraPreset* presets = kn::cameraPresets(&count);
    // An assert, not an expect: the lines below index the table directly and must not run if its
    // size is wrong.
    ASSERT_EQ(count, 29u);
    EXPECT_STREQ(presets[8].name, "4kDCI");
    EXPECT_EQ(presets[8].width, 4096);
    EXPECT_EQ(presets[8].height, 2160);
    ks::Node cam = make("camera", "cam");
    for (uint64_t k = 0; k < count; ++k) {
        SCOPED_TRACE(presets[k].name);
        // Starts each round from a size and preset other than the ones expected, so a preset that
        // wrote nothing would be noticed instead of passing on the previous round's values.
        ASSERT_TRUE(cam.input("resolution").setVec2({33, 33}));
        ASSERT_TRUE(cam.input("preset").setString("custom"));
        ASSERT_TRUE(cam.input("preset").setString(presets[k].name));
        EXPECT_EQ(resolution(cam), (ks::Vec2{presets[k].width, presets[k].height}));
        // Setting a resolution by hand turns the preset to "custom". The preset's own write to the
        // resolution must not count as such an edit, or the name just chosen would be lost.
        EXPECT_EQ(preset(cam), presets[k].name);  // the resolution edit did not undo it
    }
}

TEST_F(CameraPresets, CaseCustomUnknownAndHandEdits) {
    ks::Node cam = make("camera", "cam");
    const ks::Vec2 start = resolution(cam);
    // Names are matched without regard to case.
    ASSERT_TRUE(cam.input("preset").setString("4kdci"));
    EXPECT_EQ(resolution(cam), (ks::Vec2{4096, 2160}));
    EXPECT_EQ(preset(cam), "4kdci");  // the text itself stays
    // An edit by hand no longer matches the preset, so the preset becomes "custom" while the new
    // size stays.
    ASSERT_TRUE(cam.input("resolution").setVec2({1000, 1000}));
    EXPECT_EQ(preset(cam), "custom");
    EXPECT_EQ(resolution(cam), (ks::Vec2{1000, 1000}));
    ASSERT_TRUE(cam.input("resolution").setVec2({800, 600}));  // custom: nothing else moves
    EXPECT_EQ(preset(cam), "custom");
    // An unknown name is kept as typed and leaves the resolution at the last 800 by 600.
    ASSERT_TRUE(cam.input("preset").setString("notAPreset"));
    EXPECT_EQ(resolution(cam), (ks::Vec2{800, 600}));
    EXPECT_EQ(preset(cam), "notAPreset");
    (void)start;
}

// The preset and the resolution it sets are one step of the undo history.
TEST_F(CameraPresets, OneUndoRestoresPresetAndResolution) {
    ks::Node cam = make("camera", "cam");
    scene.enableUndo();
    // The camera is made before the history is switched on and cleared, so the single undo below
    // can concern nothing but the preset edit.
    scene.clearUndo();
    const ks::Vec2 before = resolution(cam);
    ASSERT_TRUE(cam.input("preset").setString("1080p"));
    ASSERT_EQ(resolution(cam), (ks::Vec2{1920, 1080}));
    ASSERT_TRUE(scene.undo(1));
    EXPECT_EQ(preset(cam), "custom");
    EXPECT_EQ(resolution(cam), before);
}

// The guard is per thread: two threads editing two cameras do not hold each other back.
TEST_F(CameraPresets, GuardsOfTwoThreadsAreTheirOwn) {
    // A second scene lets each thread edit a camera in a scene of its own, so the two share no
    // node.
    ks::Scene second;
    ASSERT_TRUE(second.loadDefs(""));
    ks::Node a = make("camera", "a");
    ks::Node b = second.createNode("camera", "b");
    // Reports through a plain bool per thread instead of a test macro. The two flags are separate
    // and are read after the joins, so they need no atomics.
    auto run = [](ks::Node cam, const char* name, ks::Vec2 want, bool* ok) {
        *ok = true;
        for (int k = 0; k < 200 && *ok; ++k) {
            // Going back to "custom" first makes the next line a real change of preset in every
            // round.
            cam.input("preset").setString("custom");
            cam.input("preset").setString(name);
            *ok = cam.input("resolution").asVec2(false) == want;
        }
    };
    bool okA = false, okB = false;
    std::thread ta(run, a, "720p", ks::Vec2{1280, 720}, &okA);
    std::thread tb(run, b, "Square2k", ks::Vec2{2048, 2048}, &okB);
    ta.join();
    tb.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
}

// The node callbacks are looked up by their plain names at run time, so they must stay exported
// and unmangled. Renaming one, or hiding it from the dynamic symbols, fails here although the code
// still compiles.
TEST(NodeLibraryEntryPoints, FoundByNameInTheSdkModule) {
    for (const char* name : {"numberInit", "numberEval", "cameraChanged", "ocioDisplayChanged",
                             "scalarOpFree", "compareFree", "impactInfoFree", "randomNumberEval"})
        EXPECT_NE(hl::os::dlSym(name, nullptr), nullptr) << name;
}

TEST(ColorHelpers, HueAndHsv) {
    struct Hue {
        double r, g, b, hue;
    };
    // Magenta has to come out as 300, not -60, and a grey, which has no hue, as 0.
    for (const Hue& h : {Hue{1, 0, 0, 0}, Hue{0, 1, 0, 120}, Hue{0, 0, 1, 240}, Hue{1, 0, 1, 300},
                         Hue{1, 1, 0, 60}, Hue{0.4, 0.4, 0.4, 0}}) {
        EXPECT_DOUBLE_EQ(kn::rgbHue(h.r, h.g, h.b), h.hue) << h.r << h.g << h.b;
    }
    // Black has a maximum of 0, so its saturation cannot be found by dividing and is defined as 0.
    // For the next colour it is (0.5 - 0.25) / 0.5 = 0.5.
    EXPECT_EQ(kn::rgbToHsv({0, 0, 0, 1}), (hl::math::HsvT<double>{0, 0, 0}));
    EXPECT_EQ(kn::rgbToHsv({0.5, 0.25, 0.25, 1}).s, 0.5);
    // Without saturation the hue of 200 plays no part, and the three channels equal the value.
    EXPECT_EQ(kn::hsvToRgba({200, 0, 0.3}), (ks::Rgba{0.3, 0.3, 0.3, 1}));
    EXPECT_EQ(kn::hsvToRgba({200, 1, 0}), (ks::Rgba{0, 0, 0, 1}));
    EXPECT_EQ(kn::hsvToRgba({0, 1, 1}), (ks::Rgba{1, 0, 0, 1}));
    // A hue of 360 is the same red as 0, so the top end of the range must wrap.
    EXPECT_EQ(kn::hsvToRgba({360, 1, 1}), (ks::Rgba{1, 0, 0, 1}));
    EXPECT_EQ(kn::hsvToRgba({120, 1, 1}), (ks::Rgba{0, 1, 0, 1}));
    EXPECT_EQ(kn::rgbaFromInts(0, 0, 0), (ks::Rgba{0, 0, 0, 1}));
}

TEST(ColorHelpers, BytesAndBlackBody) {
    struct Byte {
        double x;
        int b;
    };
    // Not rounding to nearest: a positive value goes to the next whole number above it, so 0.1
    // gives 1, 99.5 gives 100 and exactly 100 gives 101. Zero, negative values and NaN give 0.
    for (const Byte& c :
         {Byte{254.4, 255}, Byte{254.39, 255}, Byte{253.5, 254}, Byte{0.1, 1}, Byte{0, 0},
          Byte{-5, 0}, Byte{100, 101}, Byte{99.5, 100}, Byte{std::nan(""), 0}}) {
        EXPECT_EQ(int(kn::channelToByte(c.x)), c.b) << c.x;
    }
    struct Kelvin {
        uint16_t k;
        int r, g, b;
    };
    // The rows sit on both sides of the places where the result jumps: blue goes from 0 at 2000 to
    // 21 at 2001, and 6500 is pure white while its neighbours have a green of 251 and 252. The
    // input 0 still gives a defined colour, plain red.
    for (const Kelvin& k :
         {Kelvin{1000, 255, 59, 0}, Kelvin{2000, 255, 140, 0}, Kelvin{2001, 255, 140, 21},
          Kelvin{2700, 255, 171, 88}, Kelvin{4000, 255, 209, 165}, Kelvin{6499, 255, 251, 255},
          Kelvin{6500, 255, 255, 255}, Kelvin{6501, 255, 252, 255}, Kelvin{10000, 205, 221, 255},
          Kelvin{20000, 169, 198, 255}, Kelvin{0, 255, 0, 0}}) {
        const ks::Rgba c = kn::kelvinToRgb(k.k);
        EXPECT_EQ(int(std::lround(c.r * 255)), k.r) << k.k;
        EXPECT_EQ(int(std::lround(c.g * 255)), k.g) << k.k;
        EXPECT_EQ(int(std::lround(c.b * 255)), k.b) << k.k;
        EXPECT_EQ(c.a, 1);
    }
}

TEST(ColorHelpers, ColourVariation) {
    const ks::Rgba colour{0.6, 0.3, 0.2, 0.5};
    const ks::Rgba same = kn::applyColorVariation(colour, 0, 77);
    // With an amount of 0 the colour may differ by rounding but no more; alpha is compared
    // exactly.
    EXPECT_NEAR(same.r, colour.r, 1e-12);
    EXPECT_NEAR(same.g, colour.g, 1e-12);
    EXPECT_NEAR(same.b, colour.b, 1e-12);
    EXPECT_EQ(same.a, 0.5);
    // The variation depends on nothing but its arguments, so one seed gives one colour.
    EXPECT_EQ(kn::applyColorVariation(colour, 0.7, 12), kn::applyColorVariation(colour, 0.7, 12));
    const double hue = kn::rgbHue(colour.r, colour.g, colour.b);
    const double value = kn::rgbToHsv(colour).v;
    bool moved = false;
    for (uint64_t seed = 0; seed < 200; ++seed) {
        const ks::Rgba up = kn::applyColorVariation(colour, 1, seed);
        double d = std::fabs(kn::rgbHue(up.r, up.g, up.b) - hue);
        // Hues lie on a circle: 350 and 10 differ by 340 when subtracted, but by 20 the short way
        // round.
        d = std::min(d, 360 - d);
        EXPECT_LE(d, 144 + 1e-9) << seed;
        // The upper bound alone would also pass for a function that never changes the hue, so at
        // least one seed has to move it by more than a degree.
        moved = moved || d > 1;
        // A negative amount may darken the colour but not raise its value above the original.
        const ks::Rgba down = kn::applyColorVariation(colour, -0.8, seed);
        EXPECT_LE(kn::rgbToHsv(down).v, value + 1e-12) << seed;
    }
    EXPECT_TRUE(moved);
}

}  // namespace
}  // namespace korvel_test
