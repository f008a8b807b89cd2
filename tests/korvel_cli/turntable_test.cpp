/*
 * Tests the turntable at three levels: helper functions called directly, the developer turntable
 * on an engine inside the test process, and whole korvel_cli runs judged by exit code, printed
 * text and image files. The process tests write a room scene into a fresh folder, run the tool on
 * it and compare banners word for word, so a changed message has to be changed here too. The
 * interrupt tests first wait for a line in the child's output and then send SIGINT, so that the
 * signal lands in a known frame.
 */
#include "korvel_cli/turntable.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "hl/args.h"
#include "korvel_cli/console_observer.h"
#include "korvel_cli/options.h"
#include "korvel_sdk/camera_navigation.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/path.h"
#include "korvel_sdk/scene.h"
#include "tests/korvel_cli/cli_process.h"
#include "tests/support/slowdown.h"

namespace {

using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;
using korvel_cli_test::CliRun;
using korvel_cli_test::countOf;
using korvel_cli_test::freshDir;
using korvel_cli_test::rewriteScene;
using korvel_cli_test::runCli;
using korvel_cli_test::slurp;
using korvel_cli_test::writeRoom;

namespace fs = std::filesystem;

const std::string kRule(79, '=');

// The closing rule is part of the result, so a search for banner("Done.") does not match a longer
// message such as "Done: 2 frames were rendered".
std::string banner(const std::string& text) { return kRule + "\n " + text + "\n" + kRule; }

// Parses `argv` the way the tool would, with the program name put in front as argument 0.
// `devMode` selects the option set: -tts is a step in degrees without it and a number of frames
// with it.
hl::Args cli(const std::vector<std::string>& argv, bool devMode = false) {
    hl::StringVector args;
    args.push_back("korvel_cli");
    for (const std::string& a : argv) args.push_back(a.c_str());
    hl::Args parsed(args);
    hl::korvel_cli::addOptions(parsed, devMode);
    return parsed;
}

// The quotient is cut toward zero, so 100 / 30 = 3.33 gives 3 and -100 / 30 gives -3. A negative
// count means that the step turns against the angle. Finite quotients beyond int32_t stop at its
// limits, as 360 / 1e-300 does, while a zero step, a NaN or an infinite angle gives 0 instead of a
// limit.
TEST(CliTurntable, FrameCountTruncatesAndSaturates) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const int32_t most = std::numeric_limits<int32_t>::max();
    const int32_t least = std::numeric_limits<int32_t>::min();
    struct Case {
        double angle, step;
        int32_t frames;
    } cases[] = {
        {360, 1, 360},         {90, 22.5, 4},   {360, 360, 1}, {100, 30, 3}, {-100, 30, -3},
        {-360, 1, -360},       {-360, -1, 360}, {1, 0, 0},     {0, 0, 0},    {360, 1e-300, most},
        {-360, 1e-300, least}, {nan, 1, 0},     {360, nan, 0}, {inf, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hl::korvel_cli::turntableFrameCount(c.angle, c.step), c.frames)
            << c.angle << " / " << c.step;
    }
}

// A file name in -o, or any -on, makes the name explicit. When -o is an existing folder or absent,
// the settings decide: "room" gives false, an empty outputName gives true, and a scene with no
// settings node gives false.
TEST(CliTurntable, ExplicitOutputNameFollowsTheOptionsThenTheSettings) {
    const std::string folder = freshDir("turntable_names");
    struct Case {
        std::vector<std::string> args;
        const char* settingsName;  // null: no settings node
        bool expected;
    } cases[] = {
        {{"-o:" + folder + "/shot.png"}, "room", true},
        {{"-o:" + folder + "/shot.png", "-on:take"}, "room", true},
        {{"-o:" + folder}, "room", false},
        {{"-o:" + folder}, "", true},
        {{"-on:take"}, "room", true},
        {{}, "room", false},
        {{}, "", true},
        {{}, nullptr, false},
        {{"-o:" + folder + "/missing/"}, "room", true},  // not an existing folder
    };
    for (const Case& c : cases) {
        Scene scene;
        // A new scene for each case keeps the settings node of one case out of the next, which the
        // case without settings depends on.
        ASSERT_TRUE(scene.loadDefs("load-core-nodes-only"));
        if (c.settingsName) {
            // settings(true) is called only for cases with a name, because the null case needs a
            // scene that has no settings node.
            ASSERT_TRUE(scene.settings(true).input("outputName").setString(c.settingsName));
        }
        const std::string what = (c.args.empty() ? std::string("no options") : c.args[0]) + " / " +
                                 (c.settingsName ? c.settingsName : "no settings");
        EXPECT_EQ(hl::korvel_cli::usesExplicitOutputName(cli(c.args), scene), c.expected) << what;
    }
}

// awaitRenderStart takes two callbacks: the first tells whether the engine is rendering, the
// second whether the render has finished. Either one ends the wait with true.
TEST(CliTurntable, StartWaitEndsWhenTheRenderHasAlreadyFinished) {
    // A frame that began and ended between two polls never reports rendering.
    int polls = 0;
    testing::internal::CaptureStdout();
    const auto begun = std::chrono::steady_clock::now();
    // The first callback says no and the second says yes, so the wait has to end after a single
    // poll and without a waiting line. If it watched the first callback alone, it would run until
    // its timeout.
    const bool started = hl::korvel_cli::awaitRenderStart(
        [&polls] {
            ++polls;
            return false;
        },
        [] { return true; });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(started);
    EXPECT_EQ(polls, 1);
    EXPECT_LT(seconds, 5.0);

    // A render that begins in the second second of the wait: one waiting line first.
    int calls = 0;
    testing::internal::CaptureStdout();
    // The callback turns true on call 1501. Those polls have to take between one and two seconds
    // for exactly one waiting line to appear, so the 1500 is tied to the poll interval of
    // awaitRenderStart and has to move with it.
    EXPECT_TRUE(hl::korvel_cli::awaitRenderStart([&calls] { return ++calls > 1500; },
                                                 [] { return false; }));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " Waiting 59 more seconds for engine to start ...\n");
}

// One run of the tool: the options added to the common ones, the summary line it must print and
// the number of images it must leave.
struct TurntableCase {
    const char* what;
    std::vector<std::string> args;
    std::string summary;
    int frames;
    // Checked only when set; it must then appear once in the two output streams together.
    std::string warning = "";
};

// The number of frames is the angle divided by the step: 90 / 22.5 = 4, and -90 / -45 = 2. Angles
// beyond a turn are first reduced to 360, so both 720 and 1e300 with a step of 180 give 2 frames.
TEST(CliTurntable, FramesFollowTheAngleAndTheStep) {
    const std::string dir = freshDir("turntable_frames");
    const std::string room = writeRoom(dir, 32, 1);
    ASSERT_FALSE(room.empty());
    const std::vector<TurntableCase> cases = {
        {"90 by 22.5",
         {"-tta:90", "-tts:22.5"},
         "[INFO] Rendering 4 steps through 90\u00b0 by steps of 22.5\u00b0.\n",
         4},
        {"a turn the other way",
         {"-tta:-90", "-tts:-45"},
         "[INFO] Rendering 2 steps through -90\u00b0 by steps of -45\u00b0.\n",
         2},
        // More than a turn is a full turn, and the run says so.
        {"two turns",
         {"-tta:720", "-tts:180"},
         "[INFO] Rendering 2 steps through 360\u00b0 by steps of 180\u00b0.\n",
         2,
         "turnTableAngle 720\u00b0 is more than a full turn: 360\u00b0 is rendered."},
        {"an angle beyond any turn",
         {"-tta:1e300", "-tts:180"},
         "[INFO] Rendering 2 steps through 360\u00b0 by steps of 180\u00b0.\n",
         2,
         "turnTableAngle 1e+300\u00b0 is more than a full turn: 360\u00b0 is rendered."},
    };
    int index = 0;
    for (const TurntableCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, because the images in it are counted afterwards and those
        // of another case would add to the sum.
        const std::string out = dir + "/case" + std::to_string(index++);
        ASSERT_TRUE(fs::create_directories(out));
        std::vector<std::string> args = {"-i:" + room, "-rtt", "-o:" + out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = runCli(args);
        ASSERT_EQ(run.code, 0) << run.out << run.err;
        EXPECT_NE(run.out.find(c.summary), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(banner("Done.")), std::string::npos);
        if (!c.warning.empty()) {
            EXPECT_EQ(countOf(run.out + run.err, c.warning), 1u) << run.out << run.err;
        }
        size_t images = 0;
        for (const auto& entry : fs::directory_iterator(out)) images += entry.is_regular_file();
        // The total and the names below work together: with 4 frames the files are room_0000 to
        // room_0003, and a further frame at the closing angle, which would repeat the first view
        // of a full turn, would make the total 5.
        EXPECT_EQ(images, size_t(c.frames));
        for (int i = 0; i < c.frames; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "room_%04d", i);
            EXPECT_TRUE(fs::exists(out + "/" + name + ".png")) << name;
            EXPECT_NE(run.out.find(banner(std::string("Rendering turntable frame ") + name + ".")),
                      std::string::npos);
        }
    }
    // The camera turns between frames.
    EXPECT_NE(slurp(dir + "/case0/room_0000.png"), slurp(dir + "/case0/room_0001.png"));
}

// A step that cannot make a frame of the turn is refused before any render, with one line.
TEST(CliTurntable, StepsThatMakeNoFrameAreRefused) {
    const std::string dir = freshDir("turntable_refused");
    const std::string room = writeRoom(dir, 32, 1);
    ASSERT_FALSE(room.empty());
    // By the rule of turntableFrameCount none of these gives a positive count: 360 / 0 gives 0,
    // 360 / -1 gives -360, 360 / 720 = 0.5 gives 0, -360 / 1 gives -360 and 10 / 20 gives 0.
    // `step` and `angle` are the values the error line quotes; where a case leaves an option out,
    // its default of 1 or 360 is quoted.
    const struct {
        std::vector<std::string> args;
        std::string step, angle;
    } cases[] = {
        {{"-tts:0"}, "0", "360"},       {{"-tts:-1"}, "-1", "360"},
        {{"-tts:720"}, "720", "360"},   {{"-tta:-360"}, "1", "-360"},
        {{"-tta:10", "-tts:20"}, "20", "10"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const std::string out = dir + "/case" + std::to_string(index++);
        ASSERT_TRUE(fs::create_directories(out));
        std::vector<std::string> args = {"-i:" + room, "-rtt", "-o:" + out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = runCli(args);
        EXPECT_EQ(run.code, 1) << run.out << run.err;
        const std::string line = " [ERROR] Refused turntable step " + c.step +
                                 "\u00b0: it must be finite, not 0, turn the way of the angle (" +
                                 c.angle + "\u00b0) and be no larger than it.\n";
        EXPECT_EQ(countOf(run.err, line), 1u) << run.err;
        // Together with the count above, this shows that the expected line is the only error: a
        // second one with other words would raise this count but not the first.
        EXPECT_EQ(countOf(run.err, "[ERROR]"), 1u) << run.err;
        EXPECT_EQ(run.out.find("[INFO] Rendering"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Rendering turntable frame"), std::string::npos) << run.out;
        EXPECT_TRUE(fs::is_empty(out));
    }
}

// Options that are no finite number, and turns of more frames than anyone waits for, are refused
// before any render with one line, in both turntables; none falls back to a default turn.
TEST(CliTurntable, OptionsThatAreNoUsableNumberAreRefused) {
    const std::string dir = freshDir("turntable_options");
    const std::string room = writeRoom(dir, 32, 1);
    ASSERT_FALSE(room.empty());
    // `dev` runs the tool with KORVEL_DEV=1, where -tts is read as turnTableSteps, a whole number
    // of frames, and -ttb and -tto take the place of the single angle. That is why "-tts:0" is
    // refused here as a frame count, while the test above has it refused as a step.
    const struct {
        std::vector<std::string> args;
        bool dev;
        std::string line;
    } cases[] = {
        {{"-tta:abc"}, false, "Refused turnTableAngle 'abc': it must be a finite number."},
        {{"-tta:inf"}, false, "Refused turnTableAngle 'inf': it must be a finite number."},
        {{"-tta:nan", "-tts:90"}, false,
         "Refused turnTableAngle 'nan': it must be a finite number."},
        {{"-tts:abc"}, false, "Refused turnTableStep 'abc': it must be a finite number."},
        {{"-tts:nan"}, false, "Refused turnTableStep 'nan': it must be a finite number."},
        {{"-tts:inf"}, false, "Refused turnTableStep 'inf': it must be a finite number."},
        {{"-tts:1e-9"}, false,
         "Refused turntable of 2147483647 frames: at most 100000 frames are rendered."},
        {{"-tts:0.001953125"}, false,
         "Refused turntable of 184320 frames: at most 100000 frames are rendered."},
        {{"-ttb:abc"}, true, "Refused turnTableBeginAngle 'abc': it must be a finite number."},
        {{"-tto:inf"}, true, "Refused turnTableOutAngle 'inf': it must be a finite number."},
        {{"-tts:0"}, true,
         "Refused turnTableSteps '0': it must be a whole number of frames from 1."},
        {{"-tts:abc"}, true,
         "Refused turnTableSteps 'abc': it must be a whole number of frames from 1."},
        {{"-tts:-3"}, true,
         "Refused turnTableSteps '-3': it must be a whole number of frames from 1."},
        {{"-tts:100001"}, true,
         "Refused turntable of 100001 frames: at most 100000 frames are rendered."},
    };
    // The frame limits follow from the default turn of 360 degrees. A step of 1e-9 asks for 3.6e11
    // frames, which the count cuts to 2147483647, the number in the message. A step of 0.001953125
    // is 1/512 exactly, so 360 * 512 = 184320 has no rounding. The developer case of 100001 lies
    // one above the limit.
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.dev ? " (developer)" : ""));
        const std::string out = dir + "/case" + std::to_string(index++);
        ASSERT_TRUE(fs::create_directories(out));
        std::vector<std::string> args = {"-i:" + room, "-rtt", "-o:" + out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = runCli(args, c.dev ? std::vector<std::string>{"KORVEL_DEV=1"}
                                              : std::vector<std::string>{});
        EXPECT_EQ(run.code, 1) << run.out << run.err;
        EXPECT_EQ(countOf(run.err, " [ERROR] " + c.line + "\n"), 1u) << run.err;
        EXPECT_EQ(countOf(run.err, "[ERROR]"), 1u) << run.err;
        EXPECT_EQ(run.out.find("Rendering turntable frame"), std::string::npos) << run.out;
        // No closing banner may appear either, since a refused run must not look like a finished
        // one.
        EXPECT_EQ(run.out.find("Done."), std::string::npos) << run.out;
        // The folder was made empty for this case, so anything in it now would be output of a run
        // that should have ended before rendering.
        EXPECT_TRUE(fs::is_empty(out));
    }

    // The help says what the run does: -o names the frames.
    const CliRun help = runCli({"-h"});
    EXPECT_EQ(help.out.find("ignore customized output"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("(-o or -on) names the frames"), std::string::npos) << help.out;
}

// A name given with -o must win over three names the scene sets for itself: the settings'
// outputName, the pass's own outputName and the file of its path node. The frame number goes
// between name and extension, so take.png becomes take_0000.png and take_0001.png.
TEST(CliTurntable, AnOutputFileNameRenamesThePassesAndTheirPaths) {
    const std::string dir = freshDir("turntable_named");
    const std::string room = writeRoom(dir, 32, 1);
    ASSERT_FALSE(room.empty());
    // A pass that names its own output and writes through an explicit path node.
    ASSERT_TRUE(rewriteScene(room, dir + "/named.ksx", [&dir](Scene& scene) {
        // The pass is led away from the -o folder in two ways, by its own outputName and by a path
        // node set as its overridePath. If the turntable renamed only the settings, the images
        // would land in "elsewhere" or overwrite one another under one name.
        Node path = scene.createNode("outputImagePath", "beautyPath", "");
        Node pass = scene.beautyPass();
        return path.input("dir").setString((dir + "/elsewhere").c_str()) &&
               path.input("file").setString("original") &&
               pass.input("overridePath").setNode(path) &&
               pass.input("outputName").setString("beautyOut");
    }));
    // An angle of 2 with the default step of 1 makes two frames. The test does not create the
    // folder "shots", so the run has to.
    const CliRun run =
        runCli({"-i:" + dir + "/named.ksx", "-rtt", "-tta:2", "-o:" + dir + "/shots/take.png"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    for (const char* frame : {"take_0000", "take_0001"}) {
        EXPECT_NE(run.out.find(std::string("Using -o or -on for settings:outputName: ") + frame),
                  std::string::npos)
            << run.out;
        EXPECT_TRUE(fs::exists(dir + "/shots/" + frame + ".png")) << frame << "\n" << run.out;
    }
    // Counted over the whole run, not per frame, so a notice repeated for a later frame would
    // change the sum.
    EXPECT_EQ(countOf(run.out, "Explicit output name will be overridden for "), 3u) << run.out;
    EXPECT_FALSE(fs::exists(dir + "/shots/take_0002.png"));
    // The path node's folder must not even be created, which shows that its "dir" input was
    // replaced along with its "file".
    EXPECT_FALSE(fs::exists(dir + "/elsewhere"));
}

// The begin and end angles are 180 degrees apart, and two steps make 90 degrees each. The camera
// turns to 90 before frame 0, and frame 1 is taken at 180. The turn after it reaches 270, where no
// frame is rendered, so the end angle is not included.
TEST(CliTurntable, DeveloperTurntableTurnsToTheBeginAndStopsBeforeTheEnd) {
    const std::string dir = freshDir("turntable_dev");
    const std::string room = writeRoom(dir, 32, 1);
    ASSERT_FALSE(room.empty());
    hl::korvel_sdk::Engine engine;
    engine.scene().loadDefs("");
    ASSERT_TRUE(engine.loadScene(room.c_str(), nullptr));
    hl::korvel_cli::Observer observer;
    engine.subscribe(&observer);
    const int code = hl::korvel_cli::renderTurntableDev(
        cli({"-ttb:90", "-tto:270", "-tts:2"}, true), engine, observer);
    // Comes before the assertions, which may leave the test early: the observer is destroyed
    // before the engine, and must not still be subscribed then.
    engine.unsubscribe(&observer);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(fs::exists(dir + "/room_0000.png"));
    EXPECT_TRUE(fs::exists(dir + "/room_0001.png"));
    EXPECT_FALSE(fs::exists(dir + "/room_0002.png"));

    // 90 degrees before frame 0 and 90 after each of the two frames.
    Scene expected;
    ASSERT_TRUE(expected.loadDefs("load-core-nodes-only"));
    ASSERT_TRUE(expected.read(room.c_str()));
    // Repeats the three quarter turns one by one on a freshly read scene instead of turning by 270
    // at once, so that both cameras gather the same kind of rounding and a tolerance of 1e-9 is
    // enough.
    for (int i = 0; i < 3; ++i) {
        hl::korvel_sdk::orbitCamera(expected.cameraPath(), hl::korvel_sdk::Vec2{90, 0});
    }
    const hl::korvel_sdk::Mat4 want = expected.cameraPath().transform();
    const hl::korvel_sdk::Mat4 got = engine.scene().cameraPath().transform();
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(got[k], want[k], 1e-9) << k;
    // The frames are named after the settings' name only.
    EXPECT_EQ(std::string(engine.scene().settings().input("outputName").asString().buf()),
              "room_0001");
}

// The tool must finish the frame it is in, skip the others and say which ones. The child is
// started with fork and execl, and its standard output is read back from a file while it runs.
TEST(CliTurntable, InterruptDuringAFrameEndsTheTurntableThere) {
    const std::string dir = freshDir("turntable_interrupt");
    const std::string room = writeRoom(dir, 32, 1);
    ASSERT_FALSE(room.empty());
    const std::string out = dir + "/out.txt";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("KORVEL_VULKAN_LOADER", korvel_cli_test::kNoVulkanLoader, 1);
        // The redirection is done before execl, and the tool inherits the open descriptor as its
        // standard output.
        freopen(out.c_str(), "w", stdout);
        const std::string input = "-i:" + room;
        // Each frame renders for 3 seconds.
        execl(KORVEL_CLI, KORVEL_CLI, input.c_str(), "-rtt", "-tta:4",
              "-pf:nnbeautyPass.samplesLimit = 0; nnbeautyPass.timeLimit = 0.05;",
              static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit ends the child without running the test program's
        // exit handlers a second time.
        _exit(127);
    }
    bool inFrame1 = false;
    int status = 0;
    // Waits up to 1200 * 50 ms = 60 s, stretched by kSlowdown for slow builds.
    for (int i = 0; i < 1200 * korvel_test::kSlowdown && !inFrame1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string text = slurp(out);
        const size_t frame1 = text.find("Rendering turntable frame room_0001.");
        // The start line is searched from the banner of frame 1 onward, because frame 0 has
        // already printed one. Without that offset the signal could be sent before frame 1 begins
        // to render.
        inFrame1 = frame1 != std::string::npos &&
                   text.find(" Start rendering '", frame1) != std::string::npos;
        // Stops waiting when the child has ended early. Skipped once frame 1 is seen: a child
        // reaped here could not be waited for again below.
        if (!inFrame1 && waitpid(pid, &status, WNOHANG) == pid) break;
    }
    ASSERT_TRUE(inFrame1) << slurp(out);
    kill(pid, SIGINT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string text = slurp(out);
    // A normal exit shows that the tool handled SIGINT itself; with the default action the signal
    // would have ended it and no exit status would exist.
    ASSERT_TRUE(WIFEXITED(status)) << text;
    // A cut turntable is told from a whole one: by its status and the frames it names.
    EXPECT_EQ(WEXITSTATUS(status), 130) << text;
    const size_t notice = text.find(
        banner("CTRL-C received, stopping render. Press CTRL+C again to abort immediately."));
    ASSERT_NE(notice, std::string::npos) << text;
    const std::string cut =
        "Turntable interrupted at frame room_0001, whose image holds what was rendered: 2 frames "
        "were not rendered (room_0002 to room_0003).";
    // Searched from the notice onward, which also checks the order of the two banners. Of the 4
    // frames, 0 and 1 were begun, which leaves the 2 that the message names.
    EXPECT_NE(text.find(banner(cut), notice), std::string::npos) << text;
    EXPECT_EQ(text.find(banner("Done.")), std::string::npos) << text;
    EXPECT_EQ(text.find("Rendering turntable frame room_0002."), std::string::npos);
    EXPECT_TRUE(fs::exists(dir + "/room_0000.png"));
    EXPECT_FALSE(fs::exists(dir + "/room_0002.png"));
}

}  // namespace

// A developer turntable on the legacy solver writes no image of a frame under 5 s: its end says
// so, for a whole turn and for one cut short, and never claims an image it did not write.
TEST(CliTurntable, FramesWithoutAnImageAreNamed) {
    const std::string dir = freshDir("turntable_no_image");
    const std::string room = writeRoom(dir, 32, 1);
    ASSERT_FALSE(room.empty());
    // Left open at the end so that each run can add its own target level: 2 is reached quickly,
    // 100000 is not reached before the signal arrives.
    const std::string legacy =
        "-pf:nnsettings.threads = 2; nnbeautyPass.solver = \"corin\"; nnbeautyPass.targetLevel = ";
    const std::string note = " In developer mode the legacy solver writes no image of a render "
                             "under 5 s.";

    // In developer mode -tts:2 means two frames. Both end within 5 s, so neither has an image and
    // the closing banner must name both.
    const CliRun whole = runCli({"-i:" + room, "-o:" + dir + "/whole/room.png", "-rtt", "-tts:2",
                                 legacy + "2;"},
                                {"KORVEL_DEV=1"});
    ASSERT_EQ(whole.code, 0) << whole.out << whole.err;
    EXPECT_NE(whole.out.find(banner("Done: 2 frames were rendered, 0 with an image. No image was "
                                    "written of room_0000, room_0001." +
                                    note)),
              std::string::npos)
        << whole.out;
    EXPECT_EQ(whole.out.find(banner("Done.")), std::string::npos) << whole.out;
    // is_empty throws on a missing path, so this also needs the run to have created its output
    // folder even though no image went into it.
    EXPECT_TRUE(fs::is_empty(dir + "/whole"));

    // Cut short in its first frame, long before the level it is to reach.
    const std::string log = dir + "/cut.txt";
    const pid_t pid = korvel_cli_test::startCli(
        {"-i:" + room, "-o:" + dir + "/cut/room.png", "-rtt", "-tts:3", legacy + "100000;"}, log,
        {}, {"KORVEL_DEV=1"});
    ASSERT_GT(pid, 0);
    // The signal must wait for this line. Sent earlier, it could arrive before the tool handles
    // SIGINT or before frame 0 has begun, and the message would differ.
    ASSERT_TRUE(korvel_cli_test::awaitOutput(pid, log, " Start rendering '")) << slurp(log);
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string text = slurp(log);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    // 130 is 128 plus the number of SIGINT, 2, the same status as for a turntable whose cut frame
    // did leave an image; only the text tells the two apart.
    EXPECT_EQ(WEXITSTATUS(status), 130) << text;
    EXPECT_NE(text.find(banner("Turntable interrupted at frame room_0000, of which no image was "
                               "written: 2 frames were not rendered (room_0001 to room_0002).")),
              std::string::npos)
        << text;
    // The wording used for a cut frame with an image must be absent, since it would point the user
    // to a file that does not exist.
    EXPECT_EQ(text.find("whose image holds"), std::string::npos) << text;
    EXPECT_TRUE(fs::is_empty(dir + "/cut"));
}
