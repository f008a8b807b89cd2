/*
 * Checks how text settings change a solver's fields and how those fields show up in the suffix of
 * its output name. Settings go in through apply and the name comes back through suffix, both on a
 * ClockedReko whose clock stands still until a test moves it, so whole suffixes can be compared as
 * exact strings. The last test instead starts a plain Reko and follows the events it sends to a
 * subscriber.
 */
#include <gtest/gtest.h>

#include <string>

#include "../engine/engine_test_support.h"
#include "korvel/core/reko/reko.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel {
namespace {

// A solver whose render clock the test sets.
class ClockedReko : public Reko {
public:
    ClockedReko() : Reko(korvel_sdk::Node()) {}
    float elapsedSeconds() const override { return seconds; }
    float seconds = 0;
};

bool apply(Reko& r, const char* name, const char* value) {
    // Calls readSetting directly because its result shows whether the setting was taken; a refused
    // name or mode gives false.
    return r.readSetting(SolverSetting(name, String(value)));
}

std::string suffix(const Reko& r, int denoised = 0) { return r.nameSuffix(denoised).buf(); }

TEST(RekoSettings, ModesTable) {
    // "pt" and "ptmis" are two spellings of mode 2, and both are written as _ptmis.
    const struct {
        const char* value;
        uint32_t mode;
        const char* part;
    } cases[] = {{"ppt", 0, "_ppt"},     {"ptdl", 1, "_ptdl"}, {"pt", 2, "_ptmis"},
                 {"ptmis", 2, "_ptmis"}, {"lt", 3, "_lt"},     {"bpt", 4, "_bpt"}};
    for (const auto& c : cases) {
        ClockedReko r;
        ASSERT_TRUE(apply(r, "ptdl", "x") == false);  // an unknown name is the base's
        EXPECT_TRUE(apply(r, "rekoMode", c.value)) << c.value;
        EXPECT_EQ(r.mode, c.mode) << c.value;
        // The mode part runs straight into _Level because the default depth of 16 adds no depth
        // part.
        EXPECT_NE(suffix(r).find(std::string(c.part) + "_Level"), std::string::npos) << c.value;
    }
    ClockedReko r;
    ASSERT_TRUE(apply(r, "rekoMode", "lt"));
    // Mode names are case-sensitive, and a refused one leaves the mode set before it, here 3.
    EXPECT_FALSE(apply(r, "rekoMode", "PT"));
    EXPECT_FALSE(apply(r, "rekoMode", "path"));
    EXPECT_EQ(r.mode, 3u);
}

TEST(RekoSettings, DepthsAndFlags) {
    // The number is read as signed, held within 32 bits and stored unsigned. The floor of 3
    // applies to the unsigned value: "abc" reads as 0 and becomes 3, while "-1" becomes 0xFFFFFFFF
    // and stays. The name shows depths 3 to 8 but not 9 or the huge ones.
    const struct {
        const char* value;
        uint32_t depth;
        const char* part;  // null: no depth part
    } depths[] = {{"0", 3, "_depth3"},
                  {"1", 3, "_depth3"},
                  {"2", 3, "_depth3"},
                  {"3", 3, "_depth3"},
                  {"4", 4, "_depth4"},
                  {"8", 8, "_depth8"},
                  {"9", 9, nullptr},
                  {"-1", 0xFFFFFFFFu, nullptr},
                  {"6abc", 6, "_depth6"},
                  {"abc", 3, "_depth3"},
                  {"99999999999", 0x7FFFFFFFu, nullptr},
                  {"-99999999999", 0x80000000u, nullptr}};
    for (const auto& c : depths) {
        ClockedReko r;
        EXPECT_TRUE(apply(r, "maxPathDepth", c.value));
        EXPECT_EQ(r.maxPathDepth, c.depth) << c.value;
        const std::string s = suffix(r);
        if (c.part) {
            EXPECT_NE(s.find(std::string("_bpt") + c.part + "_Level"), std::string::npos) << s;
        } else {
            EXPECT_EQ(s.find("_depth"), std::string::npos) << s;
        }
    }

    ClockedReko r;
    // The setting is taken, yet only the exact lower-case word turns the flag on here.
    EXPECT_TRUE(apply(r, "usePureRandoms", "True"));
    EXPECT_FALSE(r.usePureRandoms);
    for (const char* name :
         {"useImportonsBSDF", "useImportonsDL", "disableMis", "usePureRandoms", "uniqueUnion"})
        EXPECT_TRUE(apply(r, name, "true")) << name;
    EXPECT_TRUE(r.useImportonsBSDF && r.useImportonsDL && r.disableMis && r.usePureRandoms &&
                r.uniqueUnion);
    EXPECT_TRUE(apply(r, "depthImportanceContribution", "3"));
    // Text without digits is still accepted and reads as 0.
    EXPECT_TRUE(apply(r, "depthRadianceContribution", "x"));
    EXPECT_EQ(r.depthImportanceContribution, 3u);
    EXPECT_EQ(r.depthRadianceContribution, 0u);
    // The shared settings are still the base's.
    r.applySetting(SolverSetting("bouncesDiffuse", String("5")));
    EXPECT_EQ(r.settings.bouncesDiffuse, 5);
}

TEST(RekoSettings, NewSolverAndSuffixParts) {
    ClockedReko r;
    EXPECT_EQ(r.mode, 4u);
    EXPECT_EQ(r.maxPathDepth, 16u);
    EXPECT_TRUE(r.canSaveKsi());
    EXPECT_EQ(suffix(r), "_KorvelId0_bpt_Level0.46_sec0");

    r.samplesPerPixel = 25;
    r.seconds = 12.7f;
    // Seconds are cut, not rounded: 12.7 gives sec12.
    EXPECT_EQ(suffix(r), "_KorvelId0_bpt_Level8.92_sec12");

    r.uniqueUnion = true;
    r.depthImportanceContribution = 2;
    r.depthRadianceContribution = 5;
    r.usePureRandoms = true;
    r.settings.renderId = 7;
    r.maxPathDepth = 5;
    r.mode = Reko::kModePtdl;
    EXPECT_EQ(suffix(r, 1), "_KorvelId7_ptdl_depth5_IR( 2-5 )_purernd_Level8.92_sec12_Denoised");
}

// A start whose set-up made no render threads ends at once rather than passing forever.
TEST(RekoSettings, AStartWithoutRenderThreadsEndsAtOnce) {
    korvel_sdk::Scene sdk;
    ASSERT_TRUE(sdk.loadDefs(""));
    const korvel_sdk::Node pass = sdk.createNode("beautyPass", "beauty");
    Reko r(pass);
    korvel_engine_test::Recorder recorder;
    r.subscribe(&recorder);
    korvel_test::LogCapture log;
    r.start();
    // Nothing waits between start and this check, so both events must have been sent before start
    // returned.
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"started beauty", "stopped beauty"}));
    EXPECT_TRUE(r.failed);
    EXPECT_TRUE(r.hasEnded());
    // The recorder is declared after the solver and so destroyed first; it must leave the solver's
    // subscribers before that.
    r.unsubscribe(&recorder);
}

}  // namespace
}  // namespace hl::korvel
