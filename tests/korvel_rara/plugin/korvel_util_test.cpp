/*
 * Runs the korvelUtil command in a scripted host and checks attribute queries, texture lookup and
 * scene export. The base fixture registers the node types and the command and gives the test a
 * scratch folder. The derived fixture adds two cameras, a scripted progress bar and a project
 * folder, so that exports land in the images subfolder of that scratch folder. Tests pass the
 * command line as a list of words, then compare status, answer kind, files on disk and captured
 * log lines. Render settings and scripted answers are host-wide state, so they must be set before
 * the command runs.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exporter/exporter_fixture.h"
#include "hl/os.h"
#include "korvel_sdk/scene.h"
#include "korvelutilcmd/korvel_util_command.h"
#include "korvelutilcmd/scene_export.h"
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
        // The test name keeps tests of one run apart. The same name can come back in a later run,
        // so leftovers are deleted before the folder is made.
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
        // The provider is found by its exported symbol name. Nothing checks the cast, so the
        // signature of Fill must match the provider's. A name that isn't found leaves the list
        // empty instead of failing here.
        auto fill = reinterpret_cast<Fill>(hl::os::dlSym(name, nullptr));
        hl::StringVector values;
        if (fill) fill(&values);
        Texts out;
        // This entry is put ahead of the provider's own values, and it is there even when the
        // provider isn't found.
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
    // Asked below on a plain transform, not on a Korvel node. The vectors are compared element by
    // element, so the order counts too.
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
    // The expected list above comes from the same provider as the answer. If the symbol were not
    // found, that list would be empty and an empty answer would match it.
    EXPECT_GT(provider("city_enumValues", false).size(), 1u);

    // These queries must answer nothing at all, not an empty array. The last case is the command
    // with no words.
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
        // The empty case has no words to index, so it is tested first. The other cases need at
        // least two words.
        SCOPED_TRACE(words.empty() ? "" : words[0] + " " + words[1]);
        const CommandRun run = util(words);
        EXPECT_EQ(run.status, MS::kUnknownParameter);
        EXPECT_EQ(run.result.kind, rara_host::CommandAnswer::None);
    }
    EXPECT_EQ(util({"-ev"}).status, MS::kInvalidParameter);  // a flag without its text
}

TEST_F(KorvelUtilTest, PbrPathsGiveFourteenMapsOrAnEmptyFailure) {
    // The folder is still empty. Unlike the failing queries above, this failure does carry an
    // answer, an array without entries.
    CommandRun run = util({"-pp", folder.string()});
    EXPECT_EQ(run.status, MS::kUnknownParameter);
    EXPECT_EQ(run.result.kind, rara_host::CommandAnswer::StringArray);
    EXPECT_TRUE(run.result.texts.empty());

    // Each file holds a single byte, so the lookup can't depend on image content. The temporary
    // stream closes at the end of its statement, so the file is complete before the command runs.
    for (const char* map : {"wood_color.png", "wood_roughness.png"})
        std::ofstream(folder / map) << "x";
    run = util({"-pp", (folder / "wood_color.png").string()});
    EXPECT_EQ(run.status, MS::kSuccess);
    // Must stop the test when it fails, because the checks below index into the list. Slots are
    // fixed by map kind: colour is at 1 and roughness at 3, and a map without a file keeps its
    // slot as an empty string.
    ASSERT_EQ(run.result.texts.size(), 14u);
    EXPECT_NE(run.result.texts[1].find("wood_color.png"), std::string::npos);
    EXPECT_NE(run.result.texts[3].find("wood_roughness.png"), std::string::npos);
    EXPECT_EQ(run.result.texts[0], "");
}

}  // namespace

namespace {

// Neither camera is renderable at first and the side view is active, so an export that finds no
// camera by name or flag falls back to sideShape.
class KorvelUtilExportTest : public KorvelUtilTest {
protected:
    void SetUp() override {
        KorvelUtilTest::SetUp();
        // The base SetUp must have run by now, since the folder and the registered node types come
        // from it.
        scriptProgressBar();
        noRenderCamera();
        rara_host::setProjectFolder(folder.string());
        rara_host::answer("file -q -sn -shn", rara_host::CommandAnswer::ofString("shot.ma"));
        persp = dag("camera", "perspShape", dag("transform", "persp"));
        side = dag("camera", "sideShape", dag("transform", "side"));
        for (const MObject& cam : {persp, side})
            ASSERT_EQ(plug(cam, "renderable").setValue(false), MS::kSuccess);
        rara_host::setActiveViewCamera(dagPath("|side|sideShape"));
    }
    /// The files written to the images folder, by name.
    Texts written() const {
        Texts names;
        // A missing folder counts as no files, as after a refused export. Iterating over it would
        // throw.
        if (!fs::exists(folder / "images")) return names;
        for (const auto& e : fs::directory_iterator(folder / "images"))
            names.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted before tests compare
        // them.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The end frame is included: 1 to 3 with step 1 exports three frames.
    static rara_host::RenderSettings frames(double start, double end, float step = 1) {
        rara_host::RenderSettings s;
        s.animated = true;
        s.start = start;
        s.end = end;
        s.step = step;
        return s;
    }
    // Tells how many scripted answers a run uses up, which the cancel test needs to place its
    // cancel.
    int cancelQueries() const {
        int n = 0;
        for (const std::string& c : commandTexts()) n += c == kCancelQuery;
        return n;
    }

    MObject persp, side;
};

// An export flag wins over a query flag in the same call, camera names match without regard to
// case, an unknown name falls back to the active view, and -ksz wins over -ksa.
TEST_F(KorvelUtilExportTest, CamerasAndFileTypesNameTheWrittenFiles) {
    // The render camera's files are labelled by its shape, a named camera's by its transform.
    const struct {
        Texts words;
        Texts files;
    } cases[] = {
        {{"-ex", "-ev", "camera1.korvelLensType"}, {"shot_sideShape.ksx"}},
        {{"-ex", "-rc", "all"}, {"shot_sideShape.ksx"}},
        {{"-ex", "-rc", "PERSP"}, {"shot_persp.ksx"}},
        {{"-ex", "-rc", "nosuch", "-ksa"}, {"shot_sideShape.ksa"}},
        {{"-ex", "-ksa", "-ksz", "-s"}, {"shot_sideShape.ksz"}},  // a still setting: one frame
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[1] + " " + c.words.back());
        fs::remove_all(folder / "images");
        // Dropping earlier log lines makes the count below cover this case alone.
        lines.clear();
        const CommandRun run = util(c.words);
        EXPECT_EQ(run.status, MS::kSuccess);
        EXPECT_EQ(run.result.kind, rara_host::CommandAnswer::None);
        EXPECT_EQ(written(), c.files);
        EXPECT_EQ(logged(hl::LogType::Info, "Finished exporting sequence."), 0);
    }
    // With both cameras renderable, "all" writes one file for each, and the side camera is now
    // labelled side instead of sideShape.
    ASSERT_EQ(plug(persp, "renderable").setValue(true), MS::kSuccess);
    ASSERT_EQ(plug(side, "renderable").setValue(true), MS::kSuccess);
    fs::remove_all(folder / "images");
    EXPECT_EQ(util({"-ex", "-rc", "all"}).status, MS::kSuccess);
    EXPECT_EQ(written(), (Texts{"shot_persp.ksx", "shot_side.ksx"}));

    // the written scene reads back through the SDK
    hl::korvel_sdk::Scene back;
    ASSERT_TRUE(back.loadDefs(""));
    EXPECT_TRUE(back.read((folder / "images" / "shot_persp.ksx").c_str()));
}

// Only a trailing .ma is cut, so drama.ma keeps its inner "ma". A .mb name stays whole, and an
// unnamed scene gets a default name.
TEST_F(KorvelUtilExportTest, SceneNamesDropOnlyTheTextExtension) {
    const struct {
        const char* shortName;
        const char* name;
    } cases[] = {
        {"shot.ma", "shot"}, {"drama.ma", "drama"}, {"shot.mb", "shot.mb"}, {"", "untitled"}};
    for (const auto& c : cases) {
        rara_host::answer("file -q -sn -shn", rara_host::CommandAnswer::ofString(c.shortName));
        EXPECT_EQ(std::string(hl::korvel_rara::exportSceneName().buf()), c.name) << c.shortName;
    }
}

TEST_F(KorvelUtilExportTest, OutputNameKeepsFrameNumbersInASequenceOnly) {
    const MObject settings = node("korvelSettings", "korvelSettings");
    ASSERT_EQ(plug(settings, "outputName").setValue(MString("final")), MS::kSuccess);
    EXPECT_EQ(util({"-ex"}).status, MS::kSuccess);
    EXPECT_EQ(written(), (Texts{"final.ksx"}));

    fs::remove_all(folder / "images");
    rara_host::RenderSettings s = frames(1, 3);
    // Set to show that outputName takes precedence: no file below starts with this prefix.
    s.prefix = "shot";
    rara_host::setRenderSettings(s);
    EXPECT_EQ(util({"-ex", "-s"}).status, MS::kSuccess);
    EXPECT_EQ(written(), (Texts{"final_sideShape.0001.ksx", "final_sideShape.0002.ksx",
                                "final_sideShape.0003.ksx"}));
    EXPECT_EQ(logged(hl::LogType::Info, "Finished exporting sequence."), 1);
}

TEST_F(KorvelUtilExportTest, CancelOnTheThirdFrameKeepsTheFilesWrittenBefore) {
    rara_host::setRenderSettings(frames(1, 2));
    ASSERT_EQ(util({"-ex", "-s"}).status, MS::kSuccess);
    // Measures how often two frames ask about cancelling. That many zeros followed by a one make
    // the longer run stop at its next question, after frames 1 and 2 are written.
    const int twoFrames = cancelQueries();
    ASSERT_GT(twoFrames, 0);
    fs::remove_all(folder / "images");

    std::vector<rara_host::CommandAnswer> answers(size_t(twoFrames),
                                                  rara_host::CommandAnswer::ofInt(0));
    answers.push_back(rara_host::CommandAnswer::ofInt(1));
    scriptProgressBar(answers);
    rara_host::setRenderSettings(frames(1, 5));
    lines.clear();
    EXPECT_EQ(util({"-ex", "-s"}).status, MS::kFailure);
    EXPECT_EQ(written(), (Texts{"shot_sideShape.0001.ksx", "shot_sideShape.0002.ksx"}));
    EXPECT_EQ(logged(hl::LogType::Info, "Export cancelled."), 1);
    EXPECT_EQ(logged(hl::LogType::Info, "Finished exporting sequence."), 0);
}

TEST_F(KorvelUtilExportTest, FrameStepOfZeroIsRefusedBeforeAnyFrame) {
    // Adding a step of 0 would never move past frame 1.
    rara_host::setRenderSettings(frames(1, 3, 0));
    EXPECT_EQ(util({"-ex", "-s"}).status, MS::kFailure);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(logged(hl::LogType::Error, "Invalid frame step 0: it must be above 0."), 1);
}

}  // namespace
