/*
 * Checks the solver's decisions without running a render: how setting texts become values, which
 * notifications go out, what progress reports contain and when files are due for saving. The
 * fixture creates a beauty pass with just the inputs these tests need and subscribes a recorder to
 * the solver. Tests set solver fields directly, call one decision method and compare its answer or
 * the recorded events. Time-dependent tests put in a counter they move by hand, and it is taken
 * out again after each test. Many steps build on the state left by earlier ones, so their order
 * matters.
 */
#include "korvel/core/engine/solver_old.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <memory>

#include "../runtime/log_capture.h"
#include "engine_test_support.h"
#include "korvel_sdk/korvel_sdk.h"

namespace korvel_engine_test {
namespace {

using hl::korvel::SolverOld;
using hl::korvel::SolverSetting;
using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Node;

// Stands in for the clock, in microseconds. It is a global because the timer clock takes a plain
// function, which cannot carry state of its own.
int64_t g_ticks = 0;
int64_t fakeCounter() { return g_ticks; }

class SolverOldTest : public ::testing::Test {
protected:
    void SetUp() override {
        pass = sdkScene.createNode("beautyPass", "beauty");
        ASSERT_FALSE(pass.isNull());
        // No definitions are loaded in this fixture, so the inputs that the save and denoise
        // decisions read are created by hand.
        for (const char* name : {"saveImage", "saveKsi"})
            ASSERT_FALSE(pass.createInput(name, AttrType::Int).isNull());
        ASSERT_FALSE(pass.createInput("denoiseImage", AttrType::String).isNull());
        solver = std::make_unique<TestSolver>(pass);
        solver->subscribe(&recorder);
    }
    // The clock is set for the timers as a whole, not for one solver, so it must be reset or later
    // tests would read the frozen counter.
    void TearDown() override { hl::korvel::setTimerClock(nullptr, 0); }

    // Passes a setting the way it arrives in practice, as a name and a text, so parsing and
    // clamping are part of what is tested.
    void apply(const char* name, const char* value) {
        solver->applySetting(SolverSetting(name, String(value)));
    }
    // Timers read a counter in microseconds that the test moves.
    static void fakeClock() {
        // Starts at 1 s and not at 0. From here time stands still until a test adds to g_ticks.
        g_ticks = 1000000;
        hl::korvel::setTimerClock(&fakeCounter, 1000000);
    }

    // The solver is declared last and so destroyed first, while the recorder and the pass it uses
    // still exist.
    hl::korvel_sdk::Scene sdkScene;
    Node pass;
    Recorder recorder;
    std::unique_ptr<TestSolver> solver;
};

// Level -1 gives the largest 32-bit value, meaning no limit, and levels from 100 up stay at
// 1000001. In the other direction 1 sample is level 1 and 1000000 samples are level 100.
TEST(SolverLevels, SamplesAtLevel) {
    const std::pair<int32_t, uint32_t> cases[] = {
        {-1, 0xFFFFFFFFu}, {0, 0},    {1, 1},       {2, 4},         {5, 11},
        {10, 31},          {20, 125}, {99, 895026}, {100, 1000001}, {250, 1000001}};
    for (auto [level, samples] : cases) EXPECT_EQ(hl::korvel::samplesAtLevel(level), samples);
    EXPECT_NEAR(hl::korvel::levelFromSamples(1), 1.0, 1e-12);
    EXPECT_NEAR(hl::korvel::levelFromSamples(1000000), 100.0, 1e-9);
}

TEST_F(SolverOldTest, SettingsTexts) {
    const SolverOld::Settings defaults;
    EXPECT_EQ(solver->settings.endingMode, 1u);
    EXPECT_EQ(solver->settings.targetSamples, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(solver->settings.causticsComplexity, 0.25f);
    // The largest count keeps sample-based ksi saves from falling due until a real threshold is
    // set.
    EXPECT_EQ(solver->nextKsiSave, 0xFFFFFFFFu);
    EXPECT_EQ(solver->threadCount, 1u);

    struct Case {
        const char* name;
        const char* value;
        // A member pointer lets one loop check different fields of the settings.
        uint32_t SolverOld::Settings::*field;
        uint32_t expected;
    };
    // renderLevel 100 means no sample limit, and level 0 still asks for 1 sample, unlike
    // samplesAtLevel(0). In "20x" the leading number counts, giving the 125 samples of level 20.
    // The last row leaves caustics at 1, which the end of this test relies on.
    const Case levels[] = {{"renderLevel", "100", &SolverOld::Settings::targetSamples, ~0u},
                           {"renderLevel", "0", &SolverOld::Settings::targetSamples, 1},
                           {"renderLevel", "1", &SolverOld::Settings::targetSamples, 1},
                           {"renderLevel", "2", &SolverOld::Settings::targetSamples, 4},
                           {"renderLevel", "20x", &SolverOld::Settings::targetSamples, 125},
                           {"caustics", "onlyDirect", &SolverOld::Settings::caustics, 3},
                           {"caustics", "complexityBased", &SolverOld::Settings::caustics, 0},
                           {"caustics", "none", &SolverOld::Settings::caustics, 4},
                           {"caustics", "all", &SolverOld::Settings::caustics, 1}};
    for (const Case& c : levels) {
        apply(c.name, c.value);
        EXPECT_EQ(solver->settings.*(c.field), c.expected) << c.name << " " << c.value;
    }

    // Negative values and values above 1024 both end at 1024, so -5 means the most bounces and not
    // none. Text without a number counts as 0.
    const std::pair<const char*, int32_t> bounces[] = {
        {"-5", 1024}, {"0", 0}, {"5000", 1024}, {"1023", 1023}, {"abc", 0}};
    for (auto [value, expected] : bounces) {
        apply("bouncesDiffuse", value);
        apply("bouncesSpecular", value);
        EXPECT_EQ(solver->settings.bouncesDiffuse, expected) << value;
        EXPECT_EQ(solver->settings.bouncesSpecular, expected) << value;
    }

    // The text is a percentage, kept between 1 and 100: "40" becomes 0.4, "0" is raised to 0.01
    // and "250" is cut to 1.
    const std::pair<const char*, float> complexity[] = {{"0", 0.01f}, {"250", 1.0f}, {"40", 0.4f}};
    for (auto [value, expected] : complexity) {
        apply("causticsComplexity", value);
        EXPECT_FLOAT_EQ(solver->settings.causticsComplexity, expected) << value;
    }

    // As with "20x", the text after the number is ignored.
    apply("renderSeconds", "12.5s");
    EXPECT_FLOAT_EQ(solver->settings.renderSeconds, 12.5f);
    apply("dlGuiding", "off");
    apply("rrGuiding", "on");
    EXPECT_FALSE(solver->settings.dlGuiding);
    EXPECT_TRUE(solver->settings.rrGuiding);
    apply("includeRenderInfo", "true");
    apply("interactive", "true");
    EXPECT_TRUE(solver->settings.includeRenderInfo);
    EXPECT_TRUE(solver->interactive);

    // The subclass takes its own settings first; unknown names change nothing.
    apply("own", "mine");
    EXPECT_EQ(solver->ownValue, "mine");
    // Names are case-sensitive: had "Caustics" matched, the value would now be 4 instead of 1.
    apply("Caustics", "none");
    EXPECT_EQ(solver->settings.caustics, 1u);
}

TEST_F(SolverOldTest, EndingModes) {
    korvel_test::LogCapture log;
    struct Case {
        const char* value;
        uint32_t mode;
        bool onLevel, onTime;
    };
    // Mode 1 ends on level, 2 on time and 3 on whichever is first. Older and newer spellings share
    // a mode; "quality" falls back to level with a warning, and an unknown text gives 3 with an
    // error.
    const Case cases[] = {{"timeLimit", 2, false, true},
                          {"time", 2, false, true},
                          {"whicheverComesFirst", 3, true, true},
                          {"level", 1, true, false},
                          {"targetNoiseOrLevel", 1, true, false},
                          {"first", 3, true, true},
                          {"quality", 1, true, false},
                          {"bogus", 3, true, true}};
    EXPECT_FALSE(solver->endsNever());
    for (const Case& c : cases) {
        apply("endingMode", c.value);
        EXPECT_EQ(solver->settings.endingMode, c.mode) << c.value;
        EXPECT_EQ(solver->endsOnLevel(), c.onLevel) << c.value;
        EXPECT_EQ(solver->endsOnTime(), c.onTime) << c.value;
        EXPECT_FALSE(solver->endsNever()) << c.value;
    }
    // Unlike endingMode, an unknown caustics text changes nothing: the value stays at its default
    // of 1.
    apply("caustics", "some");
    // Three messages from nine settings: "quality", "bogus" and "some". The accepted spellings log
    // nothing.
    ASSERT_EQ(log.messages().size(), 3u);
    EXPECT_EQ(log.messages()[0].type, hl::LogType::Warning);
    EXPECT_EQ(log.messages()[0].text, "quality target not supported yet");
    EXPECT_EQ(log.messages()[1].type, hl::LogType::Error);
    EXPECT_EQ(log.messages()[1].text, "Invalid 'stopAt' parameter: bogus");
    EXPECT_EQ(log.messages()[2].text, "Invalid 'caustics' parameter: some");
    EXPECT_EQ(solver->settings.caustics, 1u);
}

// A repeated request is sent once, while an abort after a stop is still sent, since the two are
// tracked separately.
TEST_F(SolverOldTest, NotificationRules) {
    solver->notifyStart();
    solver->stopRequest();
    solver->stopRequest();
    solver->abortRequest();
    solver->abortRequest();
    solver->error(String("broken"));
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"started beauty", "stopping beauty",
                                                         "abort beauty", "error beauty broken"}));
    EXPECT_TRUE(solver->stopRequested);
    EXPECT_TRUE(solver->abortRequested);

    // Once ended, requests send nothing; an interactive end sends no onStopped.
    TestSolver ended(pass), interactive(pass);
    // Both solvers report to the same recorder, so the single "stopped beauty" at the end shows
    // that the interactive one stayed silent.
    ended.subscribe(&recorder);
    interactive.subscribe(&recorder);
    ended.notifyEnd();
    ended.stopRequest();
    ended.abortRequest();
    EXPECT_TRUE(ended.hasEnded());
    // A request after the end does not even set the flag.
    EXPECT_FALSE(ended.stopRequested);
    interactive.interactive = true;
    interactive.notifyEnd();
    EXPECT_TRUE(interactive.hasEnded());
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"stopped beauty"}));

    // The pass name is read when the observers are called.
    solver->pass = sdkScene.createNode("beautyPass", "second");
    solver->notifyStart();
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"started second"}));
}

// An observer may request a stop from inside a notification of the same solver.
TEST_F(SolverOldTest, ObserverMayStopTheSolverFromItsCallback) {
    // Records the start before it asks for the stop, so the list shows the true order. The stop
    // notifies this same observer while onStarted is still running; a non-recursive lock held
    // during the callbacks would hang here.
    struct Stopper : Recorder {
        SolverOld* solver = nullptr;
        void onStarted(const String& pass) override {
            Recorder::onStarted(pass);
            solver->stopRequest();
        }
    } stopper;
    stopper.solver = solver.get();
    // The fixture's recorder is taken off so that the stopper is the one observer of this solver.
    solver->unsubscribe(&recorder);
    solver->subscribe(&stopper);
    solver->notifyStart();
    EXPECT_EQ(stopper.take(), (std::vector<std::string>{"started beauty", "stopping beauty"}));
}

TEST_F(SolverOldTest, ProgressRecords) {
    // The part counter is appended when there is more than one part: 0 of 1 gives the plain text,
    // 2 of 3 adds "2/3".
    solver->notifyProgressKsi(0.5f, 0, 1);
    solver->notifyProgressKsi(0.25f, 2, 3);
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"progress beauty Post-process",
                                                         "progress beauty Post-process 2/3"}));
    EXPECT_EQ(recorder.progresses[0].type(), hl::korvel_sdk::Progress::Basic);
    EXPECT_DOUBLE_EQ(recorder.progresses[1].progress(), 0.25);

    fakeClock();
    solver->renderTimer.start();
    // 7.5 s pass on the fake clock; elapsed times are cut to whole seconds, so the report says 7.
    g_ticks += 7500000;
    solver->showVantorProgress(0.5f, 12, 3);
    const hl::korvel_sdk::Progress vantor = recorder.progresses.back();
    EXPECT_EQ(vantor.type(), hl::korvel_sdk::Progress::Continuous);
    EXPECT_EQ(std::string(vantor.info().buf()), "Vantor");
    EXPECT_EQ(vantor.elapsed(), 7u);
    EXPECT_EQ(vantor.benchmark(), 12u);
    EXPECT_EQ(vantor.targetNoise(), 3);

    // Right after the start (less than one sample done) both remaining times are unknown...
    solver->loadedSeconds = 100;
    solver->showProgress();
    hl::korvel_sdk::Progress p = recorder.progresses.back();
    EXPECT_EQ(p.type(), hl::korvel_sdk::Progress::Levels);
    EXPECT_EQ(std::string(p.info().buf()), "Corin");
    EXPECT_EQ(p.remainingEnd(), 4294967295u);
    EXPECT_EQ(p.remainingLevel(), 4294967295u);
    EXPECT_EQ(p.elapsed(), 107u);
    EXPECT_EQ(p.targetNoise(), -1);
    // ...unless the render ends by time.
    apply("endingMode", "timeLimit");
    apply("renderSeconds", "60");
    solver->showProgress();
    p = recorder.progresses.back();
    EXPECT_EQ(p.remainingEnd(), 53u);  // 60 - 7.5, rounded
    EXPECT_DOUBLE_EQ(p.progress(), 7.5 / 60.0);

    // 10 samples per pixel after 100 s towards level 20 (125 samples); no camera: one pixel.
    apply("endingMode", "level");
    apply("renderLevel", "20");
    solver->samplesPerPixel = 10;
    // Brings the render timer to exactly 100 s, so 10 samples mean one sample per 10 s. Elapsed
    // becomes 200 with the loaded seconds.
    g_ticks += 92500000;
    solver->showProgress();
    p = recorder.progresses.back();
    EXPECT_EQ(p.level(), 4u);  // 10 samples: level 4.82
    EXPECT_DOUBLE_EQ(p.progress(), 10.0 / 125.0);
    EXPECT_EQ(p.remainingEnd(), 1150u);  // 125 * 100 / 10 - 100
    EXPECT_EQ(p.remainingLevel(), 5u);   // level 5 at 10.52 samples: 5.2 s
    EXPECT_EQ(p.benchmark(), 0u);        // 0.001 / 100 * 10
    EXPECT_EQ(p.elapsed(), 200u);
    solver->totalSamples = 4000;  // counted samples win over samplesPerPixel
    // Without a camera the total is divided by one pixel, so 4000 counted samples are 4000 per
    // pixel.
    solver->showProgress();
    EXPECT_EQ(recorder.progresses.back().level(), 50u);  // 4000 samples: level 50.2
    // After an abort there is no end to estimate, so the remaining time is unknown again.
    solver->abortRequested = true;
    solver->showProgress();
    EXPECT_EQ(recorder.progresses.back().remainingEnd(), 4294967295u);
}

// A progress shown before the render clock has started (the driver shows one as it begins) has
// no rate yet: the benchmark is 0 and nothing divides by the zero time.
TEST_F(SolverOldTest, ProgressBeforeTheClockStarts) {
    // The count must not be 0: 10 divided by zero time raises the divide-by-zero flag tested
    // below, whereas 0 / 0 would raise a different one.
    solver->samplesPerPixel = 10;
    // Floating-point flags stay set until cleared, so traces of earlier arithmetic would otherwise
    // fail the check.
    std::feclearexcept(FE_ALL_EXCEPT);
    solver->showProgress();
    EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW));
    ASSERT_FALSE(recorder.progresses.empty());
    EXPECT_EQ(recorder.progresses.back().benchmark(), 0u);
    EXPECT_EQ(recorder.progresses.back().elapsed(), 0u);
}

TEST_F(SolverOldTest, SaveDecisions) {
    fakeClock();
    // All three timers start on the same tick, so each later move of the counter ages them
    // equally.
    solver->ksiSaveTimer.start();
    solver->imageSaveTimer.start();
    solver->renderTimer.start();

    // saveKsi level 0: only at the end, or after 1800 s since the last write.
    ASSERT_TRUE(pass.input("saveKsi").setInt(0));
    solver->samplesPerPixel = 50;
    // A next count of 0 is already reached, yet saveKsi level 0 ignores it and a regular save has
    // to wait for the timer.
    solver->nextKsiSave = 0;
    EXPECT_TRUE(solver->shouldSaveKsi(true));
    EXPECT_FALSE(solver->shouldSaveKsi(false));
    g_ticks += 1801000000;
    EXPECT_TRUE(solver->shouldSaveKsi(false));
    // Restarted so that the 1801 s already passed cannot make the following checks true; from here
    // on the sample counts decide.
    solver->ksiSaveTimer.start();
    solver->imageSaveTimer.start();

    // A level threshold: due once samplesPerPixel reaches the next save count.
    ASSERT_TRUE(pass.input("saveKsi").setInt(5));  // 11 samples
    // With 50 samples done, a next save at 60 is not due and one at 50 is: reaching the count is
    // enough.
    solver->nextKsiSave = 60;
    EXPECT_FALSE(solver->shouldSaveKsi(false));
    solver->nextKsiSave = 50;
    EXPECT_TRUE(solver->shouldSaveKsi(false));
    // -1 turns ksi saving off, the final save included. A solver without ksi files behaves the
    // same.
    ASSERT_TRUE(pass.input("saveKsi").setInt(-1));
    EXPECT_FALSE(solver->shouldSaveKsi(true));
    TestSolver noKsi(pass, false);
    EXPECT_FALSE(noKsi.shouldSaveKsi(true));

    // The first argument of shouldSaveImage() marks the final save, the second asks about time
    // instead of samples. 40 is reached by 50 samples and 51 is not, but the final save ignores
    // the count.
    ASSERT_TRUE(pass.input("saveImage").setInt(2));  // 4 samples; by time: 1200 s
    solver->nextImageSave = 40;
    EXPECT_TRUE(solver->shouldSaveImage(false, false));
    solver->nextImageSave = 51;
    EXPECT_FALSE(solver->shouldSaveImage(false, false));
    EXPECT_TRUE(solver->shouldSaveImage(true, false));
    EXPECT_FALSE(solver->shouldSaveImage(false, true));
    // Exactly 1200 s since the image timer was restarted; reaching the limit is enough.
    g_ticks += 1200000000;
    EXPECT_TRUE(solver->shouldSaveImage(false, true));
    ASSERT_TRUE(pass.input("saveImage").setInt(-1));
    EXPECT_FALSE(solver->shouldSaveImage(true, false));
    EXPECT_FALSE(solver->shouldSaveImage(true, true));

    // A stop keeps the final saves only; an abort or interactive mode none.
    ASSERT_TRUE(pass.input("saveImage").setInt(2));
    ASSERT_TRUE(pass.input("saveKsi").setInt(5));
    // Next counts of 0 make both regular saves due by samples, so the refusals below come from the
    // stop alone.
    solver->nextImageSave = 0;
    solver->nextKsiSave = 0;
    solver->stopRequested = true;
    EXPECT_FALSE(solver->shouldSaveImage(false, false));
    EXPECT_FALSE(solver->shouldSaveKsi(false));
    EXPECT_TRUE(solver->shouldSaveImage(true, false));
    EXPECT_TRUE(solver->shouldSaveKsi(true));
    solver->interactive = true;
    EXPECT_FALSE(solver->shouldSaveImage(true, false));
    EXPECT_FALSE(solver->shouldSaveKsi(true));
    // Interactive mode is switched off again so that the abort is what refuses the final saves.
    // The stop request still set would allow them, as shown above.
    solver->interactive = false;
    solver->abortRequested = true;
    EXPECT_FALSE(solver->shouldSaveImage(true, false));
    EXPECT_FALSE(solver->shouldSaveKsi(true));
}

// A new level needs the whole part of the level to pass currentLevel: 4.8 is still level 4, while
// 5.5 is level 5.
TEST_F(SolverOldTest, NewLevelsAndDenoiseMode) {
    EXPECT_FALSE(solver->isNewLevel());
    solver->samplesPerPixel = 1;
    EXPECT_TRUE(solver->isNewLevel());
    solver->currentLevel = 4;
    solver->samplesPerPixel = 10;  // level 4.8
    EXPECT_FALSE(solver->isNewLevel());
    solver->samplesPerPixel = 12;  // level 5.5
    EXPECT_TRUE(solver->isNewLevel());
    // 12 samples are still past level 4, so the abort alone makes the answer false.
    solver->abortRequested = true;
    EXPECT_FALSE(solver->isNewLevel());

    // Mode names are compared without regard to case, and modes that denoise just at the end count
    // as well.
    const std::pair<const char*, bool> modes[] = {
        {"never", false}, {"ATEACHUPDATE", true}, {"atEnd", true}, {"", true}};
    for (auto [mode, expected] : modes) {
        ASSERT_TRUE(pass.input("denoiseImage").setString(mode));
        EXPECT_EQ(solver->iprDenoiseMode(true), expected) << mode;
    }
    // The mode set last would allow denoising, so the false argument is what decides here.
    EXPECT_FALSE(solver->iprDenoiseMode(false));
    // A solver on a renderPass node, which has no denoiseImage input here, does not denoise
    // either.
    Node albedo = sdkScene.createNode("renderPass", "albedo");
    TestSolver other(albedo);
    EXPECT_FALSE(other.iprDenoiseMode(true));
}

TEST_F(SolverOldTest, DeveloperOutputNames) {
    korvel_test::LogCapture log;
    String image, ksi;
    // Both paths are returned through the first two arguments. The suffix goes into the image name
    // and never into the ksi name, so the ksi file keeps one name whatever the render info.
    solver->computeDevOutputPath(image, ksi, String("sub"), String("_x"), true);
    ASSERT_FALSE(log.messages().empty());
    EXPECT_EQ(log.messages()[0].text, "SolverOld::computeDevOutputPath used in release mode.");
    EXPECT_TRUE(image.endsWith(String("/sub/output_x.png"))) << image.buf();
    EXPECT_TRUE(ksi.endsWith(String("/sub/output.ksi"))) << ksi.buf();
    // The suffix only with forceSuffix or the render-info setting.
    solver->computeDevOutputPath(image, ksi, String(), String("_x"), false);
    EXPECT_TRUE(image.endsWith(String("/output.png"))) << image.buf();
    // An empty subfolder must not leave a double slash in the path.
    EXPECT_FALSE(image.contains(String("//")));
    // With the setting on, the suffix appears although forceSuffix is still false.
    apply("includeRenderInfo", "true");
    solver->computeDevOutputPath(image, ksi, String(), String("_x"), false);
    EXPECT_TRUE(image.endsWith(String("/output_x.png"))) << image.buf();
}

}  // namespace
}  // namespace korvel_engine_test
