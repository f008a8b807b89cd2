#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hl/path.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/preview.h"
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
using korvel_cli_test::writeFile;

const std::string kRule(79, '=');

std::string banner(const std::string& text) { return kRule + "\n " + text + "\n" + kRule; }

/// A glowing ball in front of a pinhole camera, `size` pixels square, `samples` per pixel,
/// writing "tiny.png" beside the scene file. Written as ksx to `path`. Without a lens the
/// render cannot start.
void writeTinyScene(const std::string& path, int size, int samples, bool saveKsi = false,
                    bool withLens = true) {
    Scene scene;
    ASSERT_TRUE(scene.loadDefs("load-core-nodes-only"));
    Node world = scene.world(true);
    Node settings = scene.settings(true);
    Node glow = scene.createNode("emitter", "glow");
    Node ball = scene.createNode("sphere", "ball");
    Node ballXform = scene.createNode("xform", "ballXform");
    ASSERT_TRUE(ballXform.parentTo(world) && ball.parentTo(ballXform));
    ASSERT_TRUE(ballXform.input("material").setNode(glow));
    Node camera = scene.createNode("camera", "cam");
    Node cameraXform = scene.createNode("xform", "camXform");
    ASSERT_TRUE(cameraXform.parentTo(world) && camera.parentTo(cameraXform));
    // Five units back along -y, looking along +y at the ball (z up).
    hl::korvel_sdk::Input steps = cameraXform.input("steps");
    hl::korvel_sdk::Input step =
        steps.inputCount() > 0 ? steps.input(uint64_t(0)) : steps.appendElement();
    hl::korvel_sdk::Mat4 m = hl::korvel_sdk::Mat4::identity();
    m(1, 1) = 0, m(1, 2) = -1, m(2, 1) = 1, m(2, 2) = 0, m(3, 1) = -5;
    step.input("xform") = m;
    if (withLens) {
        Node lens = scene.createNode("thinLens", "lens");
        Node sensor = scene.createNode("sensor", "sensor");
        ASSERT_TRUE(camera.input("lens").setNode(lens) && camera.input("sensor").setNode(sensor));
    }
    ASSERT_TRUE(camera.input("pinhole").setBool(true));
    ASSERT_TRUE(camera.input("resolution").setVec2({double(size), double(size)}));
    ASSERT_TRUE(settings.input("camera").setNode(camera));
    Node pass = scene.createNode("beautyPass", "beauty");
    ASSERT_TRUE(settings.input("beautyPass").setNode(pass));
    ASSERT_TRUE(pass.input("samplesLimit").setReal(samples / 1000.0));
    ASSERT_TRUE(pass.input("targetNoise").setInt(10));
    ASSERT_TRUE(pass.input("denoiseImage").setString("never"));
    ASSERT_TRUE(pass.input("saveImage").setInt(0));
    ASSERT_TRUE(pass.input("saveKsi").setInt(saveKsi ? -1 : 0));
    ASSERT_TRUE(pass.input("outputExt").setString(".png"));
    ASSERT_TRUE(settings.input("outputName").setString("tiny"));
    ASSERT_TRUE(scene.write(path.c_str()));
}

struct Failure {
    const char* what;
    std::vector<std::string> args;
    int code;
    std::string message;
};

TEST(CliRender, RefusedScenesAndOptionsEndWithTheirExitCode) {
    const std::string dir = freshDir("render_refusals");
    const std::string scene = dir + "/tiny.ksx";
    writeTinyScene(scene, 8, 1);
    writeTinyScene(dir + "/nolens.ksx", 8, 1, false, false);
    writeFile(dir + "/broken.ksa", "this is { not a scene\n");
    writeFile(dir + "/model.usda", "#usda 1.0\ndef Xform \"root\" {}\n");
    writeFile(dir + "/model.usdc", "PXR-USDC");
    writeFile(dir + "/afile", "x");
    const std::string noFolder = "-pf:with nnsettings:\n  .outputDir = \"" + dir + "/none\";\n";
    const std::vector<Failure> cases = {
        {"unreadable scene", {"-i:" + dir + "/broken.ksa"}, 1, "Failed to load input file."},
        {"usd input", {"-i:" + dir + "/model.usdc"}, 1, "Failed to load input file."},
        {"missing import",
         {"-i:" + scene, "-imp:" + dir + "/missing.obj"},
         1,
         "--import not found: " + dir + "/missing.obj"},
        {"missing output folder",
         {"-i:" + scene, noFolder},
         1,
         "Output directory does not exist: " + dir + "/none"},
        {"ksi folder under a file",
         {"-i:" + scene, "-fkd:" + dir + "/afile/ksi"},
         1,
         "Failed to create KSI output dir: " + dir + "/afile/ksi"},
        {"turntable frame that cannot start",
         {"-i:" + dir + "/nolens.ksx", "-rtt", "-tta:3"},
         2,
         "Failed to start rendering animation frame 0."},
    };
    for (const Failure& c : cases) {
        const CliRun run = runCli(c.args);
        EXPECT_EQ(run.code, c.code) << c.what;
        EXPECT_NE(run.err.find(" [ERROR] " + c.message), std::string::npos) << c.what << "\n"
                                                                            << run.out << run.err;
        EXPECT_EQ(run.out.find("Start rendering"), std::string::npos) << c.what;
    }
    // The importer says why a USD input did not load.
    const CliRun refused = runCli({"-i:" + dir + "/model.usdc"});
    EXPECT_NE(refused.out.find("[ERROR] USD: Failed to create stage for " + dir + "/model.usdc."),
              std::string::npos)
        << refused.out;

    // A USD file given to --import hangs under the world of the input scene; a fragment that
    // does not parse only warns.
    const CliRun imported =
        runCli({"-i:" + scene, "-imp:" + dir + "/model.usda", "-pf:this is { not ksa"});
    EXPECT_EQ(imported.code, 0) << imported.out << imported.err;
    EXPECT_NE(imported.out.find("Failures occurred while overriding ksx values."),
              std::string::npos)
        << imported.out;
    EXPECT_NE(imported.out.find("Imported root node 'model_usda'"), std::string::npos)
        << imported.out;
    EXPECT_NE(imported.out.find(banner("Done.")), std::string::npos);
}

// A lens of no focal length images nothing: the render refuses the camera, by name, once, and
// cannot start (exit code 2, as for a camera without a lens).
TEST(CliRender, ACameraOfZeroFocalLengthFailsTheRender) {
    const std::string dir = freshDir("render_zero_focal");
    const std::string scene = dir + "/tiny.ksx";
    writeTinyScene(scene, 32, 1);
    ASSERT_TRUE(rewriteScene(scene, scene, [](Scene& s) {
        Node lens = s.findNode("lens");
        return lens && lens.input("steps").input(uint64_t(0)).input("focalLen").setReal(0.0);
    }));
    const CliRun run = runCli({"-i:" + scene});
    const std::string all = run.out + run.err;
    EXPECT_EQ(run.code, 2) << all;
    EXPECT_NE(run.err.find(" [ERROR] Failed to start rendering input file."), std::string::npos)
        << all;
    EXPECT_EQ(countOf(all, "Cannot render with camera 'cam' as its lens has focal length 0 mm."),
              1u)
        << all;
    EXPECT_EQ(run.out.find(banner("Done.")), std::string::npos) << all;
    EXPECT_FALSE(std::filesystem::exists(dir + "/tiny.png"));
}

// A render whose image cannot be written, and inputs that are no scene, end in failure with one
// line that says why; nothing is written where the user did not ask.
TEST(CliRender, UnwritableOutputsAndNonScenesFailWithTheirReason) {
    const std::string dir = freshDir("render_failures");
    const std::string scene = dir + "/tiny.ksx";
    writeTinyScene(scene, 8, 1);
    writeFile(dir + "/afile", "x");
    writeFile(dir + "/empty.ksx", "");
    writeFile(dir + "/empty.ksa", "");
    writeFile(dir + "/model.usdc", "PXR-USDC");
    // A folder where the image goes.
    std::filesystem::create_directories(dir + "/blocked/tiny.png");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string banner;  // the last error banner
        std::string line;    // a log line that says why
    };
    const std::vector<Case> cases = {
        {"unwritable file",
         {"-i:" + scene, "-o:" + dir + "/blocked/"},
         "Failed.",
         "Failed to write the image " + dir + "/blocked/tiny.png."},
        {"unwritable folder",
         {"-i:" + scene, "-o:/proc/x.png"},
         "Cannot write into the output folder: /proc",
         ""},
        {"folder under a file",
         {"-i:" + scene, "-o:" + dir + "/afile/x.png"},
         "Failed.",
         "Failed to create explicit -o: " + dir + "/afile"},
        {"empty ksx",
         {"-i:" + dir + "/empty.ksx"},
         "Failed to load input file.",
         "The scene file is empty: " + dir + "/empty.ksx"},
        {"empty ksa",
         {"-i:" + dir + "/empty.ksa"},
         "Failed to load input file.",
         "The scene file is empty: " + dir + "/empty.ksa"},
        {"folder input",
         {"-i:" + dir},
         "The input is a folder, not a scene or model file: " + dir,
         ""},
        {"damaged binary usd",
         {"-i:" + dir + "/model.usdc"},
         "Failed to load input file.",
         "Invalid USD crate file '" + dir + "/model.usdc': file shorter than its header at byte 8."},
    };
    for (const Case& c : cases) {
        const CliRun run = runCli(c.args);
        const std::string all = run.out + run.err;
        EXPECT_EQ(run.code, 1) << c.what << "\n" << all;
        EXPECT_NE(run.err.find(" [ERROR] " + c.banner), std::string::npos) << c.what << "\n" << all;
        if (!c.line.empty()) {
            EXPECT_EQ(countOf(all, c.line), 1u) << c.what << "\n" << all;
        }
        EXPECT_EQ(all.find("There are no render passes."), std::string::npos) << c.what;
        EXPECT_EQ(run.out.find(banner("Done.")), std::string::npos) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir + "/tiny.png")) << c.what;
    }

    // -o names the file; the scene's passes name its format, and the render says so once.
    const CliRun exr = runCli({"-i:" + scene, "-o:" + dir + "/out/shot.exr"});
    EXPECT_EQ(exr.code, 0) << exr.out << exr.err;
    EXPECT_EQ(countOf(exr.out,
                      "-o: the extension '.exr' is not used; the beauty pass writes "
                      "'.png' (its outputExt)."),
              1u)
        << exr.out;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/out/shot.png"));
}

// A USD input is imported into a scene of its own, with a beauty pass, a sky and a default
// camera: it renders. Its beauty pass has no limit of its own, so the test sets one.
TEST(CliRender, UsdInputRendersWithTheImportersPassSkyAndCamera) {
    const std::string dir = freshDir("render_usd");
    writeFile(dir + "/model.usda",
              "#usda 1.0\ndef Xform \"root\" {\n    def Sphere \"ball\" {}\n}\n");
    const CliRun run = runCli({"-i:" + dir + "/model.usda", "-res:32x32",
                               "-pf:with nnbeautyPass:\n  .samplesLimit = 0.001;\n"
                               "  .denoiseImage = \"never\";\n",
                               "-od:" + dir});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    const size_t start = run.out.find(" Start rendering '");
    EXPECT_NE(start, std::string::npos) << run.out;
    EXPECT_NE(run.out.find(banner("Done.")), std::string::npos) << run.out;
    // The console reads as the run went: the image is saved after the render's banner and
    // after its progress lines.
    const size_t saved = run.out.find("Saved PNG: ");
    ASSERT_NE(saved, std::string::npos) << run.out;
    EXPECT_EQ(korvel_cli_test::countOf(run.out, "Saved PNG: "), 1u) << run.out;
    EXPECT_LT(start, saved) << run.out;
    EXPECT_LT(run.out.find("Engine starting..."), start) << run.out;
    const size_t progress = run.out.rfind("| Bench: ");
    if (progress != std::string::npos) {
        EXPECT_LT(progress, saved) << run.out;
    }
}

TEST(CliRender, BenchmarkRendersThePreviewSceneNotTheInput) {
    const std::string dir = freshDir("render_benchmark");
    const std::string scene = dir + "/tiny.ksx";
    writeTinyScene(scene, 32, 1);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-bm"}, {"-bm", "-i:" + scene}}) {
        const CliRun run = runCli(args);
        EXPECT_EQ(run.code, 0) << run.out << run.err;
        EXPECT_NE(run.out.find(" Rendering " + std::string(hl::korvel_sdk::previewPath().buf())),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find(banner("Done.")), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find(" Rendering " + scene), std::string::npos) << run.out;
    }
    // Without another input the image goes beside the preview scene, under its name. It is
    // exposed for its daylight dome: not blown out to white.
    const std::string image =
        std::string(hl::Path::changeExt(hl::korvel_sdk::previewPath(), ".png").buf());
    const korvel_cli_test::Image8 read = korvel_cli_test::readImage(image);
    ASSERT_GT(read.width, 0);
    const int w = read.width, h = read.height;
    size_t white = 0;
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const unsigned char* p = &read.pixels[i * read.channels];
        white += p[0] >= 250 && p[1] >= 250 && p[2] >= 250;
    }
    EXPECT_LT(white, size_t(w) * h / 20) << "white pixels of " << w * h;
}

// The README's main road at a test's size: the room at 64 x 64 and 4 samples per pixel.
TEST(CliRender, RendersTheRoomToALitImage) {
    const std::string dir = freshDir("render_room");
    ASSERT_FALSE(korvel_cli_test::writeRoom(dir, 64, 4).empty());
    const CliRun run = runCli({"-i:" + dir + "/room.ksx", "-o:" + dir + "/out/room.png"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(banner("Done.")), std::string::npos);
    EXPECT_NE(run.out.find(" Rendering " + dir + "/room.ksx"), std::string::npos);

    // Every engine event of the render is printed once.
    EXPECT_EQ(countOf(run.out, "Engine starting..."), 1u) << run.out;
    EXPECT_EQ(countOf(run.out, " Start rendering '"), 1u) << run.out;
    EXPECT_EQ(countOf(run.out, "] beautyPass stopped."), 1u) << run.out;
    EXPECT_LE(countOf(run.out, "] beautyPass stopping..."), 1u) << run.out;

    const korvel_cli_test::Image8 image =
        korvel_cli_test::readImage(dir + "/out/room.png", run.out);
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 64);
    // The centre sees the lit sphere and the back wall.
    double centre = 0;
    for (int y = 24; y < 40; ++y) {
        for (int x = 24; x < 40; ++x) {
            for (int c = 0; c < 3; ++c) centre += image.at(x, y, c);
        }
    }
    EXPECT_GT(centre / (16 * 16 * 3), 20.0);
}

TEST(CliRender, KsiFilesAreCollectedUnderFreeNames) {
    const std::string dir = freshDir("render_ksi");
    const std::string scene = dir + "/tiny.ksx";
    writeTinyScene(scene, 32, 1, true);
    const std::vector<std::string> args = {"-i:" + scene, "-fkd:" + dir + "/final",
                                           "-fkn:shot.exr"};

    // The pass saved no ksi file: the banner, a warning that says so, and nothing copied.
    CliRun run = runCli(args);
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(banner("Copy KSI file(s) to final dir.")), std::string::npos);
    EXPECT_NE(run.out.find("No KSI file to copy: pass 'beauty' wrote none"), std::string::npos)
        << run.out;
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/final"));

    // A ksi file where the pass keeps it is copied under the given name, never over a copy.
    std::string ksi;
    {
        Scene s;
        ASSERT_TRUE(s.loadDefs("load-core-nodes-only"));
        ASSERT_TRUE(s.read(scene.c_str()));
        ksi = s.ksiPath(s.beautyPass()).buf();
    }
    writeFile(ksi, "samples");
    for (const char* expected : {"shot.ksi", "shot0.ksi"}) {
        run = runCli(args);
        ASSERT_EQ(run.code, 0) << run.out << run.err;
        EXPECT_EQ(korvel_cli_test::slurp(dir + "/final/" + expected), "samples") << expected << "\n"
                                                                                 << run.out;
    }
}

// Starts korvel_cli on a long render and interrupts it once the render has started. Run 3 starts
// it with interrupts ignored, as a job started in the background is: the second still ends it, at
// once.
TEST(CliRender, InterruptStopsTheRenderOnceAndASecondEndsTheProcess) {
    const std::string dir = freshDir("render_interrupt");
    const std::string scene = dir + "/tiny.ksx";
    // Big enough that stopping (the iteration under way, the save) outlasts the wait for the
    // second interrupt even on a loaded machine.
    writeTinyScene(scene, 1024, 100000);
    for (int run : {1, 2, 3}) {
        const int interrupts = run == 1 ? 1 : 2;
        const std::string out = dir + "/out" + std::to_string(run) + ".txt";
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("KORVEL_VULKAN_LOADER", korvel_cli_test::kNoVulkanLoader, 1);
            if (run == 3) signal(SIGINT, SIG_IGN);
            freopen(out.c_str(), "w", stdout);
            const std::string input = "-i:" + scene;
            execl(KORVEL_CLI, KORVEL_CLI, input.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Wait for the render to start (at most 60 s, longer under the race checker).
        bool started = false;
        int status = 0;
        for (int i = 0; i < 600 * korvel_test::kSlowdown && !started; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            started = korvel_cli_test::slurp(out).find("Start rendering") != std::string::npos;
            if (!started && waitpid(pid, &status, WNOHANG) == pid) break;
        }
        ASSERT_TRUE(started) << korvel_cli_test::slurp(out);
        kill(pid, SIGINT);
        if (interrupts == 2) {
            // The second interrupt once the first has been seen (two pending at once would be
            // one), while the render is still stopping.
            for (int i = 0; i < 60000; ++i) {
                if (korvel_cli_test::slurp(out).find("CTRL-C received") != std::string::npos) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            kill(pid, SIGINT);
        }
        const auto second = std::chrono::steady_clock::now();
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const auto ended = std::chrono::steady_clock::now() - second;
        const std::string text = korvel_cli_test::slurp(out);
        if (interrupts == 1) {
            ASSERT_TRUE(WIFEXITED(status)) << text;
            EXPECT_EQ(WEXITSTATUS(status), 0) << text;
            EXPECT_EQ(countOf(text,
                              "CTRL-C received, stopping render. Press CTRL+C again to "
                              "abort immediately."),
                      1u);
            EXPECT_NE(text.find(banner("Done.")), std::string::npos) << text;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << run << text;
            EXPECT_EQ(WTERMSIG(status), SIGINT);
            // Well short of the render's own end; generous, as a loaded machine can be slow to reap.
            EXPECT_LT(std::chrono::duration<double>(ended).count(), 5.0 * korvel_test::kSlowdown) << run;
        }
    }
}

}  // namespace

namespace {

// The image library is a module found beside the SDK library; a copy of the SDK's folder
// without it (links to the library and its data) shows what a broken installation does: a file
// that needs the library is not written, and says why; an 8-bit PNG file needs none of it.
TEST(CliRender, WithoutTheImageLibraryTheRenderSaysWhyNoImageIsWritten) {
    const std::string dir = freshDir("render_no_image_io");
    const std::string lib = dir + "/lib";
    std::filesystem::create_directory(lib);
    const std::filesystem::path built = std::filesystem::path(KORVEL_CLI).parent_path();
    std::filesystem::create_symlink(built / "libkorvel_sdk.so", lib + "/libkorvel_sdk.so");
    std::filesystem::create_directory_symlink(built / "korvel_data", lib + "/korvel_data");
    const std::string scene = dir + "/tiny.ksx";
    writeTinyScene(scene, 8, 1);

    const CliRun version = runCli({"-v"}, {"LD_LIBRARY_PATH=" + lib});
    EXPECT_EQ(version.code, 0) << version.err;
    EXPECT_EQ(version.err.find("image library"), std::string::npos) << version.err;

    // A TIFF file needs the library.
    const CliRun run = runCli({"-i:" + scene, "-pf:with beauty:\n  .outputExt = \".tif\";\n"},
                              {"LD_LIBRARY_PATH=" + lib});
    const std::string all = run.out + run.err;
    EXPECT_EQ(countOf(all, "Cannot load the image library " + lib + "/libkorvel_image_io.so: "), 1u)
        << all;
    EXPECT_NE(all.find("OIIO failed to create output file: " + dir + "/tiny.tif"),
              std::string::npos)
        << all;
    EXPECT_FALSE(std::filesystem::exists(dir + "/tiny.tif"));
    // An image that is not written fails the render.
    EXPECT_EQ(run.code, 1) << all;
    EXPECT_NE(run.err.find(" [ERROR] Failed."), std::string::npos) << all;

    // An 8-bit PNG file is written without it: the render never opens it.
    const CliRun png = runCli({"-i:" + scene}, {"LD_LIBRARY_PATH=" + lib});
    const std::string pngAll = png.out + png.err;
    EXPECT_EQ(png.code, 0) << pngAll;
    EXPECT_EQ(pngAll.find("image library"), std::string::npos) << pngAll;
    EXPECT_NE(png.out.find("Saved PNG: " + dir + "/tiny.png"), std::string::npos) << pngAll;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/tiny.png"));
}

}  // namespace
