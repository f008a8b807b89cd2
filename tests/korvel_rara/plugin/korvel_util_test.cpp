#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exporter/exporter_fixture.h"
#include "hl/os.h"
#include "korvel_sdk/scene.h"
#include "korvelutilcmd/korvel_util_command.h"
#include "plugin/node_registration.h"

namespace fs = std::filesystem;

namespace {

using rara_host::CommandRun;
using Texts = std::vector<std::string>;

class KorvelUtilTest : public exporter_test::ExporterFixture {
protected:
    void SetUp() override {
        ExporterFixture::SetUp();
        rara_host::setStrictCommands(false);
        plugin = MFnPlugin(rara_host::pluginObject("/plugins"), "Korvel", "1", "Any");
        MStatus status;
        ASSERT_TRUE(hl::korvel_rara::registerNodeTypes(plugin, status));
        ASSERT_EQ(hl::korvel_rara::registerKorvelUtilCommand(plugin), MS::kSuccess);
        folder =
            fs::temp_directory_path() /
            ("korvel_util_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        fs::remove_all(folder);
        ExporterFixture::TearDown();
    }

    static CommandRun util(const Texts& words) {
        return rara_host::runCommand("korvelUtil", words);
    }

    /// The list of the SDK's exported provider of that name.
    static Texts provider(const char* name, bool displayFirst) {
        using Fill = void (*)(hl::StringVector*);
        auto fill = reinterpret_cast<Fill>(hl::os::dlSym(name, nullptr));
        hl::StringVector values;
        if (fill) fill(&values);
        Texts out;
        if (displayFirst) out.push_back("Rara Display Transform");
        for (const hl::String& v : values) out.push_back(v.buf());
        return out;
    }

    MFnPlugin plugin;
    fs::path folder;
};

TEST_F(KorvelUtilTest, QueriesAnswerFromRecordsTablesAndProviders) {
    node("korvelSettings", "korvelSettings1");
    node("korvelPlastic", "mat1");
    dag("transform", "transform1");
    dag("camera", "camera1", dag("transform", "cameraXf"));
    const Texts fileTypes = {".ksa", ".ksx", ".ksz", ".usd", ".usda", ".usdc", ".usdz",
                             ".abc", ".obj", ".fbx", ".3ds", ".dae",  ".stl",  ".blend"};
    const struct {
        Texts words;
        Texts result;
    } cases[] = {
        {{"-ev", "korvelSettings1.colorSpace"}, provider("settings_colorSpace_enumValues", true)},
        {{"-ev", "city_enumValues"}, provider("city_enumValues", false)},
        {{"-enumValues", "transform1.ext"}, fileTypes},
        {{"-ev", "camera1.korvelLensType"}, {"pinhole", "thin", "thick"}},
        {{"-el", "camera1.korvelLensType"}, {"Pinhole", "Thin", "Thick"}},
        {{"-ae", "camera1.korvelLens"}, {"korvelThinLens", "korvelThickLens"}},
        {{"-ae", "mat1.normal"}, {"korvelBumpMap", "korvelNormalMap"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1]);
        const CommandRun run = util(c.words);
        EXPECT_EQ(run.status, MS::kSuccess);
        EXPECT_EQ(run.result.kind, rara_host::CommandAnswer::StringArray);
        EXPECT_EQ(run.result.texts, c.result);
    }
    EXPECT_GT(provider("city_enumValues", false).size(), 1u);

    const Texts failing[] = {
        {"-ae", "nodot"},
        {"-el", "korvelSettings1.colorSpace"},  // no labels provider
        {"-ev", "initializePlugin"},
        // an exported provider is no labels provider
        {"-el", "settings_colorSpace_enumValues"},
        {"-ev", "nosuch1.colorSpace"},
        {},
    };
    for (const Texts& words : failing) {
        SCOPED_TRACE(words.empty() ? "" : words[0] + " " + words[1]);
        const CommandRun run = util(words);
        EXPECT_EQ(run.status, MS::kUnknownParameter);
        EXPECT_EQ(run.result.kind, rara_host::CommandAnswer::None);
    }
    EXPECT_EQ(util({"-ev"}).status, MS::kInvalidParameter);  // a flag without its text
}

TEST_F(KorvelUtilTest, PbrPathsGiveFourteenMapsOrAnEmptyFailure) {
    CommandRun run = util({"-pp", folder.string()});
    EXPECT_EQ(run.status, MS::kUnknownParameter);
    EXPECT_EQ(run.result.kind, rara_host::CommandAnswer::StringArray);
    EXPECT_TRUE(run.result.texts.empty());

    for (const char* map : {"wood_color.png", "wood_roughness.png"})
        std::ofstream(folder / map) << "x";
    run = util({"-pp", (folder / "wood_color.png").string()});
    EXPECT_EQ(run.status, MS::kSuccess);
    ASSERT_EQ(run.result.texts.size(), 14u);
    EXPECT_NE(run.result.texts[1].find("wood_color.png"), std::string::npos);
    EXPECT_NE(run.result.texts[3].find("wood_roughness.png"), std::string::npos);
    EXPECT_EQ(run.result.texts[0], "");
}

}  // namespace
