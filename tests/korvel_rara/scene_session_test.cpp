/*
 * Exercises the host's session state: render settings and image names, texture lookup, time,
 * opening a scene, the active view, and above all the responder that answers script commands.
 * Tests that touch the disk get a project folder of their own from the first fixture. The
 * responder tests script answers first, then run commands through MGlobal, and then read the
 * journal, which records each command with its status, thread and flags. Commands without a
 * scripted answer fail, and in strict mode they also count as violations.
 */
#include <gtest/gtest-spi.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "rara/M3dView.h"
#include "rara/MAnimControl.h"
#include "rara/MFileIO.h"
#include "rara/MFnSet.h"
#include "rara/MGlobal.h"
#include "rara/MMessage.h"
#include "rara/MRenderUtil.h"
#include "scene_fixture.h"

namespace fs = std::filesystem;

namespace {

using rara_host::CommandAnswer;

// Gives each test an empty project folder on disk and removes it afterwards, so image and texture
// paths can be checked against real files.
class SessionTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // The process id and the test name keep test programs that run at the same time out of
        // each other's folders.
        project = fs::temp_directory_path() /
                  ("rara_session_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left a folder of the same name, and its files would
        // change what the lookups find.
        fs::remove_all(project);
        fs::create_directories(project);
        // Comes after the base set-up and tells the host which folder image and texture names are
        // resolved against.
        rara_host::setProjectFolder(project.string());
    }
    void TearDown() override {
        fs::remove_all(project);
        SceneTest::TearDown();
    }
    fs::path project;
};

TEST_F(SessionTest, AnimatedRangeAndImageNamesFollowTheRule) {
    rara_host::RenderSettings settings;
    settings.animated = true;
    settings.start = 1;
    settings.end = 7;
    settings.step = 2;
    rara_host::setRenderSettings(settings);
    MCommonRenderSettingsData data;
    ASSERT_EQ(MRenderUtil::getCommonRenderSettings(data), MS::kSuccess);
    EXPECT_TRUE(data.isAnimated());
    std::vector<double> frames;
    // The end frame is part of the range, hence <=. Steps of 2 from 1 give 1, 3, 5 and 7, all
    // exact as doubles.
    for (double f = data.frameStart.value(); f <= data.frameEnd.value(); f += data.frameBy)
        frames.push_back(f);
    EXPECT_EQ(frames, (std::vector<double>{1, 3, 5, 7}));

    const MObject layer = MFnRenderLayer::currentLayer();
    MStatus status;
    // The name is built as scene, underscore, camera, frame number padded to four digits, and
    // extension, below the project's "images" folder. The true argument asks for the folder to be
    // made, which the is_directory check confirms.
    const MString name = data.getImageName(MCommonRenderSettingsData::kFullPathImage, MTime(3.0),
                                           "shot", "persp", "png", layer, true, &status);
    ASSERT_EQ(status, MS::kSuccess);
    EXPECT_EQ(name.str(), (project / "images" / "shot_persp.0003.png").generic_string());
    EXPECT_TRUE(fs::is_directory(project / "images"));
    // The temporary form adds "tmp" below "images" and keeps the rest of the rule.
    EXPECT_EQ(data.getImageName(MCommonRenderSettingsData::kFullPathTmp, MTime(3.0), "shot",
                                "persp", "exr", layer)
                  .str(),
              (project / "images" / "tmp" / "shot_persp.0003.exr").generic_string());

    // Without animation the frame number drops out of the name, even though a time of 3 is still
    // passed in. The prefix takes the place of the scene name, so "shot" becomes "beauty".
    settings.animated = false;
    settings.prefix = "beauty";
    rara_host::setRenderSettings(settings);
    ASSERT_EQ(MRenderUtil::getCommonRenderSettings(data), MS::kSuccess);
    EXPECT_EQ(data.name, "beauty");
    // A relative path leaves out the project and "images" folders.
    EXPECT_EQ(data.getImageName(MCommonRenderSettingsData::kRelativePath, MTime(3.0), "shot",
                                "persp", "png", layer)
                  .str(),
              "beauty_persp.png");
}

TEST_F(SessionTest, TextureNamesResolveAsGivenOrInTheProject) {
    fs::create_directories(project / "sourceimages");
    std::ofstream(project / "sourceimages" / "wood.png") << "x";
    // The marker text shows whether the call wrote to its result.
    MString exact("unchanged");
    // A relative name is looked up in the project folder, and the result is the full path.
    EXPECT_TRUE(MRenderUtil::exactFileTextureName("sourceimages/wood.png", false, "", "", exact));
    EXPECT_EQ(exact.str(), (project / "sourceimages" / "wood.png").generic_string());
    const std::string absolute = (project / "sourceimages" / "wood.png").string();
    EXPECT_TRUE(MRenderUtil::exactFileTextureName(absolute.c_str(), false, "", "", exact));
    exact = "unchanged";
    // A failed lookup returns false and leaves the result as it was.
    EXPECT_FALSE(
        MRenderUtil::exactFileTextureName("sourceimages/missing.png", false, "", "", exact));
    EXPECT_EQ(exact, "unchanged");
    // The folder exists, but a texture must be a file, so existence alone is not enough.
    EXPECT_FALSE(MRenderUtil::exactFileTextureName("sourceimages", false, "", "", exact));
}

// Lives at namespace scope because the callback captures nothing. It starts at -1, a time the test
// does not set, so 12 can only come from the callback.
double seenTime = -1;

TEST_F(SessionTest, ViewFrameSetsTheTimeAndTellsTheCallbacks) {
    MDGMessage::addTimeChangeCallback([](double t, void*) { seenTime = t; });
    ASSERT_EQ(MGlobal::viewFrame(MTime(12.0)), MS::kSuccess);
    EXPECT_EQ(seenTime, 12.0);
    EXPECT_EQ(MAnimControl::currentTime().value(), 12.0);
    EXPECT_EQ(MAnimControl::currentTime().unit(), MTime::kFilm);
    // One second is stored as 24 in film frames: the time is converted to the current unit, not
    // kept in the unit it was given in.
    ASSERT_EQ(MGlobal::viewFrame(MTime(1.0, MTime::kSeconds)), MS::kSuccess);
    EXPECT_EQ(MAnimControl::currentTime().value(), 24.0);
    // 48 film frames last two seconds, which are 60 frames at 30 per second.
    EXPECT_DOUBLE_EQ(MTime(48.0).as(MTime::kNTSCFrame), 60.0);
}

// Collects what the callbacks and the scene builder report, in the order they run.
std::vector<std::string> opening;

TEST_F(SessionTest, OpeningASceneSwitchesTheFlagBetweenTheMessages) {
    // The list outlives the test, so a repeated run in the same process would otherwise add to the
    // old entries.
    opening.clear();
    // The label arrives through the user pointer, so one function serves both messages. It adds "
    // opening" when the flag is set at that moment.
    auto note = [](void* text) {
        opening.push_back(std::string(static_cast<const char*>(text)) +
                          (MFileIO::isOpeningFile() ? " opening" : ""));
    };
    static const char* before = "beforeOpen";
    static const char* after = "afterOpen";
    // The user pointer is a plain void*, so the const has to be cast away; the callback only reads
    // the text.
    MSceneMessage::addCallback(MSceneMessage::kBeforeOpen, note, const_cast<char*>(before));
    MSceneMessage::addCallback(MSceneMessage::kAfterOpen, note, const_cast<char*>(after));
    // The function passed in builds the new scene between the two messages. The flag is set only
    // while it runs: the message before comes too early to see it, and the one after comes when it
    // is already cleared.
    rara_host::openScene([] {
        opening.push_back(MFileIO::isOpeningFile() ? "build opening" : "build");
        rara_host::createDagNode("transform", "t1");
    });
    EXPECT_EQ(opening, (std::vector<std::string>{"beforeOpen", "build opening", "afterOpen"}));
    EXPECT_FALSE(MFileIO::isOpeningFile());
}

TEST_F(SessionTest, ActiveViewCameraAndItsFailures) {
    MStatus status;
    M3dView view = M3dView::active3dView(&status);
    ASSERT_EQ(status, MS::kSuccess);
    MDagPath camera;
    EXPECT_EQ(view.getCamera(camera), MS::kFailure);  // none set
    MObject shape = dag("camera", "perspShape", dag("transform", "persp"));
    MDagPath path;
    ASSERT_EQ(MDagPath::getAPathTo(shape, path), MS::kSuccess);
    // The view was fetched before the camera was set and still finds it, so a view reads the
    // host's current state.
    rara_host::setActiveViewCamera(path);
    ASSERT_EQ(view.getCamera(camera), MS::kSuccess);
    EXPECT_EQ(camera.fullPathName(), "|persp|perspShape");
    // Makes the next one call by that name fail, whatever the real state is.
    rara_host::failNext("M3dView::active3dView", 1);
    M3dView::active3dView(&status);
    EXPECT_EQ(status, MS::kFailure);
    // The camera is set by now, so this failure comes from the injection alone.
    rara_host::failNext("M3dView::getCamera", 1);
    EXPECT_EQ(view.getCamera(camera), MS::kFailure);

    ::setenv("RARA_SESSION_TEST_VALUE", "on", 1);
    EXPECT_EQ(MCommonSystemUtils::getEnv("RARA_SESSION_TEST_VALUE"), "on");
    EXPECT_EQ(MCommonSystemUtils::getEnv("RARA_SESSION_TEST_UNSET"), "");
}

// Adds nothing to the scene fixture but a suite name; these tests need no project folder.
class ResponderTest : public SceneTest {};

TEST_F(ResponderTest, ExactAndMatchedAnswersOfEveryResultType) {
    rara_host::answer("currentUnit -query -time -fullName", CommandAnswer::ofString("ntscf"));
    rara_host::answer("optionVar -query renderViewTestResolution;", CommandAnswer::ofInt(3));
    rara_host::answer("getAttr persp.fl", CommandAnswer::ofDouble(35.5));
    rara_host::answer("fileInfo -q korvelVersion;", CommandAnswer::ofStrings({"20200620"}));
    rara_host::answer("registerKorvelRara();", CommandAnswer::ok());
    // rfind with position 0 can match only at the start, so this answers each command that begins
    // with the text, whatever options follow.
    rara_host::answerMatching(
        [](const std::string& t) { return t.rfind("colorManagementPrefs -query", 0) == 0; },
        CommandAnswer::ofInt(1));

    MString text;
    // The type of the second argument selects the overload, and with it the kind of result the
    // command is asked for.
    EXPECT_EQ(MGlobal::executeCommand("currentUnit -query -time -fullName", text), MS::kSuccess);
    EXPECT_EQ(text, "ntscf");
    int i = 0;
    EXPECT_EQ(MGlobal::executeCommand("optionVar -query renderViewTestResolution;", i),
              MS::kSuccess);
    EXPECT_EQ(i, 3);
    double d = 0;
    EXPECT_EQ(MGlobal::executeCommand("getAttr persp.fl", d), MS::kSuccess);
    EXPECT_EQ(d, 35.5);
    MStringArray texts;
    EXPECT_EQ(MGlobal::executeCommand("fileInfo -q korvelVersion;", texts), MS::kSuccess);
    ASSERT_EQ(texts.length(), 1u);
    EXPECT_EQ(texts[0], "20200620");
    // Runs a command for its effect alone. The two flags, display and undo, show up in the journal
    // entry checked below.
    EXPECT_EQ(MGlobal::executeCommand("registerKorvelRara();", false, true), MS::kSuccess);
    EXPECT_EQ(MGlobal::executeCommand("colorManagementPrefs -query -cmEnabled", i), MS::kSuccess);
    EXPECT_EQ(i, 1);
    MStatus status;
    EXPECT_EQ(MGlobal::executeCommandStringResult("currentUnit -query -time -fullName", false,
                                                  false, &status),
              "ntscf");
    EXPECT_EQ(status, MS::kSuccess);
    // A result of another type than the one asked for fails and leaves the result alone.
    i = 7;
    // The scripted answer is a double and an int is asked for, so the call fails without
    // converting 35.5.
    EXPECT_EQ(MGlobal::executeCommand("getAttr persp.fl", i), MS::kInvalidParameter);
    EXPECT_EQ(i, 7);

    const auto journal = rara_host::commands();
    // Eight calls were made, and the one that failed on its result type is journalled like the
    // rest. The entries follow call order, so index 4 is the registration and index 7 the failed
    // getAttr.
    ASSERT_EQ(journal.size(), 8u);
    EXPECT_EQ(journal[4].text, "registerKorvelRara();");
    EXPECT_FALSE(journal[4].display);
    EXPECT_TRUE(journal[4].undo);
    EXPECT_EQ(journal[1].wanted, CommandAnswer::Int);
    EXPECT_EQ(journal[1].result, "3");
    // An answer found by a matcher counts as scripted, just like one for an exact text.
    EXPECT_TRUE(journal[5].scripted);
    EXPECT_EQ(journal[6].entry, "executeCommandStringResult");
    EXPECT_EQ(journal[7].status, MS::kInvalidParameter);
    EXPECT_TRUE(journal[0].mainThread);
}

TEST_F(ResponderTest, SequenceAnswersRepeatedCallsAndKeepsItsLast) {
    // Three answers serve four calls: the last one stays in force once the others are used up, as
    // a cancelled progress bar would go on reporting 1.
    rara_host::answerSequence(
        "progressBar -q -isCancelled $gMainProgressBar",
        {CommandAnswer::ofInt(0), CommandAnswer::failure(), CommandAnswer::ofInt(1)});
    std::vector<std::pair<int, int>> seen;
    for (int k = 0; k < 4; ++k) {
        // Set back each time, so that a call which fails without writing shows up as -1.
        int value = -1;
        const MStatus s =
            MGlobal::executeCommand("progressBar -q -isCancelled $gMainProgressBar", value);
        seen.emplace_back(s.statusCode(), value);
    }
    // Pairs of status code and value. The second call fails with code 1 and leaves the value at
    // -1, and the fourth repeats the third.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {1, -1}, {0, 1}, {0, 1}}));
    // A matcher may answer its family with a sequence too.
    rara_host::answerMatching(
        [](const std::string& t) { return t.rfind("progressBar -e -progress ", 0) == 0; },
        std::vector<CommandAnswer>{CommandAnswer::ok(), CommandAnswer::failure()});
    // The two texts differ but share one matcher, so they draw on the same sequence: 10 takes the
    // first answer and 20 the second.
    EXPECT_EQ(MGlobal::executeCommand("progressBar -e -progress 10 $gMainProgressBar"),
              MS::kSuccess);
    EXPECT_EQ(MGlobal::executeCommand("progressBar -e -progress 20 $gMainProgressBar"),
              MS::kFailure);
    // Tells a scripted failure from a command that nobody scripted, which has the same status.
    EXPECT_TRUE(rara_host::commands().back().scripted);
    // A later script for the text starts afresh.
    rara_host::answer("progressBar -q -isCancelled $gMainProgressBar", CommandAnswer::ofInt(5));
    int value = 0;
    MGlobal::executeCommand("progressBar -q -isCancelled $gMainProgressBar", value);
    EXPECT_EQ(value, 5);
}

TEST_F(ResponderTest, UnscriptedCommandFailsAndIsJournalled) {
    MString text("kept");
    // A query without a scripted answer fails and keeps the caller's text, so code that ignores
    // the status goes on with its old value.
    EXPECT_EQ(MGlobal::executeCommand("file -q -sn", text), MS::kFailure);
    EXPECT_EQ(text, "kept");
    const auto journal = rara_host::commands();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_FALSE(journal[0].scripted);
    EXPECT_EQ(journal[0].status, MS::kFailure);
    // The command is also entered in the general journal of host calls, under the name of the
    // entry point.
    EXPECT_EQ(calls("MGlobal::executeCommand").size(), 1u);
    EXPECT_TRUE(rara_host::violations().empty());  // not strict
}

TEST_F(ResponderTest, StrictModeFailsTheTestOnAnUnscriptedCommand) {
    rara_host::setStrictCommands(true);
    rara_host::answer("ls", CommandAnswer::ofStrings({"a"}));
    // A scripted command is no violation in strict mode, even though no result is asked for here.
    MGlobal::executeCommand("ls");
    EXPECT_TRUE(rara_host::violations().empty());
    // The call only records a violation; the test fails when somebody reports it.
    MGlobal::executeCommand("polyCube;");
    // Catches the failure raised inside and passes only if there is exactly one and its message
    // contains the given text. The violation is thus reported without failing this test.
    EXPECT_NONFATAL_FAILURE(
        {
            for (const std::string& v : rara_host::violations()) ADD_FAILURE() << v;
        },
        "unscripted command: polyCube;");
    rara_host::reset();  // the violation was the point of this test
}

TEST_F(ResponderTest, CommandsOffTheMainThreadAreViolations) {
    rara_host::answer("ls", CommandAnswer::ok());
    // Joined at once, so the journal is read only after the command has finished.
    std::thread([] { MGlobal::executeCommand("ls"); }).join();
    const auto journal = rara_host::commands();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_FALSE(journal[0].mainThread);
    EXPECT_NE(journal[0].thread, std::this_thread::get_id());
    // The command was scripted and strict mode is off, so the thread alone makes it a violation.
    ASSERT_EQ(rara_host::violations().size(), 1u);
    rara_host::reset();
}

TEST_F(ResponderTest, IdleCommandsRunThroughTheResponder) {
    rara_host::answer("korvelRefresh();", CommandAnswer::ok());
    // Queuing succeeds for both commands, the unknown one included, because no answer is looked up
    // yet.
    ASSERT_EQ(MGlobal::executeCommandOnIdle("korvelRefresh();"), MS::kSuccess);
    ASSERT_EQ(MGlobal::executeCommandOnIdle("unknownProc();"), MS::kSuccess);
    EXPECT_TRUE(rara_host::commands().empty());  // queued, not run
    // Runs the queue in the order it was filled and returns the texts. The missing answer shows
    // only now, in the journal, where the caller of executeCommandOnIdle does not see it.
    EXPECT_EQ(rara_host::runIdle(),
              (std::vector<std::string>{"korvelRefresh();", "unknownProc();"}));
    const auto journal = rara_host::commands();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].entry, "idle");
    EXPECT_EQ(journal[0].status, MS::kSuccess);
    EXPECT_EQ(journal[1].status, MS::kFailure);
}

TEST_F(ResponderTest, SourceFileSucceedsUnlessInjectedOrScripted) {
    // Unlike other commands, sourcing a file needs no scripted answer to succeed.
    EXPECT_EQ(MGlobal::sourceFile("korvel_rara.mel"), MS::kSuccess);
    rara_host::failNext("MGlobal::sourceFile", 1);
    EXPECT_EQ(MGlobal::sourceFile("korvel_rara.mel"), MS::kFailure);
    // sourceFile goes through the responder as a source command with the name in quotes, so the
    // scripted text must match that form exactly.
    rara_host::answer("source \"korvel_sdk.mel\"", CommandAnswer::failure(MS::kNotFound));
    EXPECT_EQ(MGlobal::sourceFile("korvel_sdk.mel"), MS::kNotFound);
    const auto journal = rara_host::commands();
    // The call that failed by injection is journalled too, as the second entry.
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[1].text, "source \"korvel_rara.mel\"");
    EXPECT_EQ(journal[1].status, MS::kFailure);
    // An injected failure reaches executeCommand too.
    rara_host::answer("ls", CommandAnswer::ok());
    // The injected status comes before the scripted answer and is used up by one call, so the next
    // "ls" succeeds again.
    rara_host::failNext("MGlobal::executeCommand", 1, MS::kInsufficientMemory);
    EXPECT_EQ(MGlobal::executeCommand("ls"), MS::kInsufficientMemory);
    EXPECT_EQ(MGlobal::executeCommand("ls"), MS::kSuccess);
}

TEST_F(ResponderTest, StandardSessionAnswersWhatAPlugInAsksAtStart) {
    rara_host::standardSession();
    // With strict mode on, a question the standard session does not cover would be recorded as a
    // violation.
    rara_host::setStrictCommands(true);
    MString text;
    EXPECT_EQ(MGlobal::executeCommand("currentUnit -query -linear -fullName", text), MS::kSuccess);
    EXPECT_EQ(text, "centimeter");
    EXPECT_EQ(MGlobal::executeCommand("currentUnit -query -time -fullName", text), MS::kSuccess);
    EXPECT_EQ(text, "film");
    EXPECT_EQ(MGlobal::executeCommand("file -q -sn", text), MS::kSuccess);
    EXPECT_EQ(text, "");
    // Starts at -1, so the 0 expected below must have been written by the call.
    int i = -1;
    EXPECT_EQ(MGlobal::executeCommand("optionVar -query renderViewTestResolution;", i),
              MS::kSuccess);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(MGlobal::executeCommand("colorManagementPrefs -query -cmEnabled", i), MS::kSuccess);
    EXPECT_EQ(i, 0);
    MStringArray texts;
    // Filled beforehand, so a length of 0 shows that the call emptied the array and did not just
    // leave it alone.
    texts.append("x");
    EXPECT_EQ(MGlobal::executeCommand("fileInfo -q korvelVersion;", texts), MS::kSuccess);
    EXPECT_EQ(texts.length(), 0u);
}

}  // namespace
