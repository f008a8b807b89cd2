// The room rendered by the legacy solver through the command line: a lit image and a ksi file,
// and two such files merged into one holding the samples of both; stops, failures and resumes
// of a legacy render.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "korvel/core/ksi/ksi_old.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"
#include "tests/korvel_cli/cli_process.h"
#include "tests/korvel_cli/test_scenes.h"
#include "tests/support/slowdown.h"

namespace {

using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;
using korvel_cli_test::cameraInADome;
using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::pinholeCamera;
using korvel_cli_test::rewriteScene;
using korvel_cli_test::runCli;
using korvel_cli_test::sceneHead;
using korvel_cli_test::writeRoom;

constexpr int kSize = 64;

// The room with its beauty pass on the legacy solver, ending at level 3 (6 samples per
// pixel) and keeping its ksi file; returns the ksi file's path.
std::string writeLegacyRoom(const std::string& dir) {
    const std::string room = writeRoom(dir, kSize, 4);
    std::string ksi;
    const bool written = !room.empty() && rewriteScene(room, room, [&ksi](Scene& scene) {
        Node pass = scene.beautyPass();
        ksi = scene.ksiPath(pass).buf();
        return pass.input("solver").setString("corin") && pass.input("targetLevel").setInt(3) &&
               pass.input("saveKsi").setInt(0) && pass.input("saveImage").setInt(0);
    });
    return written ? ksi : std::string();
}

// The mean linear luminance of an 8-bit sRGB image file; -1 when it cannot be read.
double meanLuminance(const std::string& path) {
    auto in = OIIO::ImageInput::open(path);
    if (!in) return -1;
    const int w = in->spec().width, h = in->spec().height, channels = in->spec().nchannels;
    std::vector<unsigned char> pixels(size_t(w) * h * channels);
    if (!in->read_image(0, 0, 0, channels, OIIO::TypeDesc::UINT8, pixels.data())) return -1;
    const auto linear = [](unsigned char v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    double sum = 0;
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const unsigned char* p = &pixels[i * channels];
        sum += 0.2126 * linear(p[0]) + 0.7152 * linear(p[1]) + 0.0722 * linear(p[2]);
    }
    return sum / (double(w) * h);
}

uint64_t ksiSamples(const std::string& path, uint64_t* hosts = nullptr) {
    hl::korvel::KsiOld ksi;
    hl::korvel::ksi::KsiHeader header;
    if (!ksi.loadFile(header, path.c_str(), nullptr)) return 0;
    if (hosts) *hosts = ksi.hostIds.size;
    return ksi.totalSamples();
}

TEST(CliLegacyRender, TheRoomOnCorinGivesALitImageAndAKsiFile) {
    const std::string dir = freshDir("legacy_room");
    ASSERT_FALSE(writeLegacyRoom(dir).empty());
    const CliRun run = runCli({"-i:" + dir + "/room.ksx", "-o:" + dir + "/out/room.png"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;

    auto in = OIIO::ImageInput::open(dir + "/out/room.png");
    ASSERT_TRUE(in) << run.out;
    ASSERT_EQ(in->spec().width, kSize);
    const int channels = in->spec().nchannels;
    std::vector<unsigned char> pixels(size_t(kSize) * kSize * channels);
    ASSERT_TRUE(in->read_image(0, 0, 0, channels, OIIO::TypeDesc::UINT8, pixels.data()));
    double centre = 0;
    for (int y = kSize * 3 / 8; y < kSize * 5 / 8; ++y) {
        for (int x = kSize * 3 / 8; x < kSize * 5 / 8; ++x) {
            for (int c = 0; c < 3; ++c) centre += pixels[(size_t(y) * kSize + x) * channels + c];
        }
    }
    EXPECT_GT(centre / (kSize / 4 * kSize / 4 * 3), 20.0) << run.out;

    // The ksi file sits beside the image, with every sample of the render.
    const std::string ksi = dir + "/out/room.ksi";
    ASSERT_TRUE(std::filesystem::exists(ksi)) << run.out;
    EXPECT_EQ(ksiSamples(ksi), uint64_t(6) * kSize * kSize);
}

TEST(CliLegacyRender, TwoRendersMergeIntoTheSumOfTheirSamples) {
    const std::string dir = freshDir("legacy_merge");
    const std::string ksi = writeLegacyRoom(dir);
    ASSERT_FALSE(ksi.empty());
    for (const char* name : {"a.ksi", "b.ksi"}) {
        // Moved away, so that the second render starts afresh as another host (a host's id is
        // its seed).
        const CliRun run =
            runCli({"-i:" + dir + "/room.ksx"}, {korvel_cli_test::seedSetting(name[0] == 'b')});
        ASSERT_EQ(run.code, 0) << run.out << run.err;
        ASSERT_TRUE(std::filesystem::exists(ksi)) << run.out;
        std::filesystem::rename(ksi, dir + "/" + name);
    }
    const uint64_t each = uint64_t(6) * kSize * kSize;
    ASSERT_EQ(ksiSamples(dir + "/a.ksi"), each);
    ASSERT_EQ(ksiSamples(dir + "/b.ksi"), each);
    const CliRun merge = runCli({"-m", "-o:" + dir + "/merged", dir + "/a", dir + "/b"});
    ASSERT_EQ(merge.code, 0) << merge.out << merge.err;
    uint64_t hosts = 0;
    EXPECT_EQ(ksiSamples(dir + "/merged.ksi", &hosts), 2 * each) << merge.out;
    EXPECT_EQ(hosts, 2u);
}

// A test's seed makes a legacy render repeat on several threads, whichever thread finishes its
// rows first (the figures of the whole-process render tests rest on it); another seed gives
// another image. With the clock's seed, or threads that took rows from each other (each thread
// draws from its own stream), the renders differed.
TEST(CliLegacyRender, RendersFromOneTestSeedRepeatOnFourThreads) {
    const std::string dir = freshDir("legacy_seed");
    ASSERT_FALSE(writeLegacyRoom(dir).empty());
    std::vector<korvel_cli_test::Image8> images;
    for (const uint64_t k : {0, 0, 0, 1}) {
        const std::string png = dir + "/out" + std::to_string(images.size()) + ".png";
        const CliRun run = runCli({"-i:" + dir + "/room.ksx", "-o:" + png,
                                   "-pf:settings.threads = 4;"},
                                  {korvel_cli_test::seedSetting(k)});
        ASSERT_EQ(run.code, 0) << run.out << run.err;
        images.push_back(korvel_cli_test::readImage(png, run.out));
        ASSERT_EQ(images.back().pixels.size(), images[0].pixels.size());
    }
    // Only the order of float sums may differ: at most one level of 255 here and there (under
    // load the threads' light splats can add up in another order, which rounds ten values of this
    // image otherwise).
    const auto differing = [&](size_t a, size_t b, int by) {
        int n = 0;
        for (size_t i = 0; i < images[a].pixels.size(); ++i)
            n += std::abs(int(images[a].pixels[i]) - int(images[b].pixels[i])) > by;
        return n;
    };
    for (size_t r = 1; r < 3; ++r) {
        EXPECT_EQ(differing(0, r, 1), 0) << "run " << r;
        EXPECT_LE(differing(0, r, 0), 24) << "run " << r;
    }
    EXPECT_GT(differing(0, 3, 4), 500) << "another seed gave the same image";
}

// The images, not only the buffers, agree: pixel jitters that follow the later draws of a
// sample put bright and dark samples into different subpixels, and the clipping of the
// subpixels before they are filtered took 12 % off the room.
TEST(CliLegacyRender, TheRoomIsAsBrightOnTheLegacySolverAsOnTheCpuOne) {
    const std::string dir = freshDir("legacy_cpu_room");
    ASSERT_FALSE(writeLegacyRoom(dir).empty());
    double means[2] = {0, 0};
    int i = 0;
    // "vosk" is the legacy solver in ptmis; level 15 is 65 samples per pixel.
    for (const char* solver : {"vantor", "vosk"}) {
        const std::string file = dir + "/" + solver + ".ksx";
        ASSERT_TRUE(rewriteScene(dir + "/room.ksx", file, [solver](Scene& scene) {
            Node pass = scene.beautyPass();
            return pass.input("solver").setString(solver) &&
                   pass.input("samplesLimit").setReal(0.065) &&
                   pass.input("targetLevel").setInt(15) && pass.input("saveKsi").setInt(-1) &&
                   pass.input("denoiseImage").setString("never");
        })) << solver;
        const std::string image = dir + "/" + solver + ".png";
        const CliRun run = runCli({"-i:" + file, "-o:" + image});
        ASSERT_EQ(run.code, 0) << run.out << run.err;
        means[i++] = meanLuminance(image);
        ASSERT_GT(means[i - 1], 0.0) << solver;
    }
    EXPECT_NEAR(means[1] / means[0], 1.0, 0.02) << means[1] << " vs " << means[0];
}

}  // namespace

namespace {

// The linear mean colour of the ring from `inner` to `outer` pixels about (cx, cy) in an sRGB
// image file of `width` x `height` pixels, and the count of its black pixels.
std::vector<double> ringMean(const std::string& path, int width, int height, double cx,
                             double cy, double inner, double outer) {
    auto in = OIIO::ImageInput::open(path);
    if (!in || in->spec().width != width || in->spec().height != height) return {};
    const int channels = in->spec().nchannels;
    std::vector<float> pixels(size_t(width) * height * channels);
    if (!in->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, pixels.data())) return {};
    std::vector<double> mean(4, 0.0);  // r, g, b and the count of black pixels
    int n = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d2 = dx * dx + dy * dy;
            if (d2 < inner * inner || d2 >= outer * outer) continue;
            const float* p = &pixels[(size_t(y) * width + x) * channels];
            for (int c = 0; c < 3; ++c) {
                const double v = p[c];
                mean[c] += v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            }
            mean[3] += p[0] == 0 && p[1] == 0 && p[2] == 0;
            ++n;
        }
    }
    for (int c = 0; c < 3; ++c) mean[c] /= n;
    return mean;
}

// Renders a bundled scene with `fragment` on the main solver and on the legacy one (at level
// 12), 16 bits per channel: a level of an 8-bit channel is 3 % of a dark sphere's reflection.
// The two images' paths, or none when a render failed.
std::vector<std::string> renderOnBothSolvers(const std::string& dir, const std::string& scene,
                                             const std::string& name,
                                             const std::string& fragment) {
    std::vector<std::string> images;
    for (int legacy = 0; legacy < 2; ++legacy) {
        const std::string image = dir + "/" + name + (legacy ? "_legacy" : "_main") + ".png";
        const std::string solver = legacy ? " beauty.solver = \"corin\"; beauty.targetLevel = 12; "
                                            "beauty.saveKsi = -1;"
                                          : " beauty.samplesLimit = 0.1;";
        const CliRun run = runCli(
            {"-i:" KORVEL_TEST_DATA_DIR "/scene/" + scene, "-o:" + image,
             "-pf:" + fragment +
                 " beauty.outputDepth = 16; beauty.denoiseImage = \"never\";" + solver});
        EXPECT_EQ(run.code, 0) << run.out << run.err;
        if (run.code != 0) return {};
        images.push_back(image);
    }
    return images;
}

// The legacy mean within 3 % of the main one in every channel, and no black pixel on either.
void expectSameMeans(const std::vector<double>& main, const std::vector<double>& legacy) {
    ASSERT_EQ(main.size(), 4u);
    ASSERT_EQ(legacy.size(), 4u);
    EXPECT_EQ(main[3], 0.0);
    EXPECT_EQ(legacy[3], 0.0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(legacy[c], main[c], 0.03 * main[c] + 1e-4)
            << "channel " << c << ": legacy " << legacy[c] << ", main " << main[c];
    }
}

// A sphere of absorbing glass, a ruby and a glass tinted in one channel only reflect the dome
// and pass what their interiors let through on the legacy solver as on the main one: a
// reflection did not leave the glass's interior medium, and an absorbing interior took its
// transmittance twice.
TEST(CliLegacyRender, AbsorbingAndTintedGlassMatchTheMainSolver) {
    const std::string dir = freshDir("legacy_glass");
    for (const char* material : {"absorbing", "ruby", "tinted"}) {
        SCOPED_TRACE(material);
        const std::vector<std::string> images =
            renderOnBothSolvers(dir, "glass_media.ksa", material,
                                std::string("ballXform.material = ") + material + ";");
        ASSERT_EQ(images.size(), 2u);
        expectSameMeans(ringMean(images[0], 48, 48, 24, 24, 0, 14),
                        ringMean(images[1], 48, 48, 24, 24, 0, 14));
    }
}

// The wall around the light of a flat typed spectrum and around the 3200 K one: the light
// paths and connections of the legacy solver took the lights' RGB colour, which lost the
// blue end of the spectrum.
TEST(CliLegacyRender, SpectralLightsLightTheWallAsOnTheMainSolver) {
    const std::string dir = freshDir("legacy_spectral_lights");
    const std::vector<std::string> images =
        renderOnBothSolvers(dir, "spectral_lights.ksa", "lights", "");
    ASSERT_EQ(images.size(), 2u);
    // 50 mm on a 36 mm sensor over 96 x 64 pixels, the wall 16 units away, the lights at
    // x = -3 and 3.
    const double pixelsPerUnit = 50.0 / 36.0 * 96 / 16.0;
    for (const double x : {-3.0, 3.0}) {
        SCOPED_TRACE(x);
        const double cx = 48 + x * pixelsPerUnit;
        expectSameMeans(ringMean(images[0], 96, 64, cx, 32, 4, 9),
                        ringMean(images[1], 96, 64, cx, 32, 4, 9));
    }
}

// One clear arch-glass sheet at x = -2.5 and three stacked 0.002 apart at x = 2.5, 16 units in
// front of the camera, in a white dome; a black wall behind the camera takes the light the
// sheets reflect, so each stack shows only what it transmits.
std::string glassSheetsScene() {
    std::string text = sceneHead() + "  .children[*] = wallXform;\n";
    const double ys[] = {16, 16, 16.002, 16.004};
    const double xs[] = {-2.5, 2.5, 2.5, 2.5};
    for (int i = 0; i < 4; ++i) text += "  .children[*] = sheet" + std::to_string(i) + ";\n";
    text += cameraInADome() +
            "quickMaterial glass:\n  .type = \"archGlass\";\n  .color = rgba(1 1 1 1);\n\n"
            "quickMaterial black:\n  .type = \"diffuse\";\n  .color = rgba(0 0 0 1);\n\n"
            "plane pane:\n  .sizeX = 3f;\n  .sizeY = 3f;\n\n"
            "plane wall:\n  .sizeX = 400f;\n  .sizeY = 400f;\n\n"
            "xform wallXform:\n  .children[*] = wall;\n  .material = black;\n"
            "  .steps[0].xform = mat4(1 0 0 0 0 0 1 0 0 -1 0 0 0 -1 0 1);\n";
    for (int i = 0; i < 4; ++i) {
        text += "\nxform sheet" + std::to_string(i) +
                ":\n  .children[*] = pane;\n  .material = glass;\n"
                "  .steps[0].xform = mat4(1 0 0 0 0 0 1 0 0 -1 0 0 " +
                std::to_string(xs[i]) + " " + std::to_string(ys[i]) + " 0 1);\n";
    }
    return text;
}

// A thin sheet of index 1.51 transmits (1 - R) / (1 + R) with R = ((n - 1) / (n + 1))^2 its two
// faces reflect, interreflections included, and a stack of k sheets (1 - R) / (1 + (2k - 1) R).
// The stack is where a sheet that kept more than that would show: its gain grows with each sheet.
// Both are seen some 9 degrees off normal, where R differs from its normal value by under 0.1 %;
// a sheet that crossed only its first face would transmit 1 - R, 4 % and (three sheets) 11 % more.
TEST(CliLegacyRender, ArchGlassSheetsTransmitWhatTheirTwoFacesLetThrough) {
    const std::string dir = freshDir("legacy_glass_sheets");
    const std::string scene = dir + "/sheets.ksa", image = dir + "/sheets.png";
    korvel_cli_test::writeFile(scene, glassSheetsScene());
    const CliRun run = runCli({"-i:" + scene, "-o:" + image,
                               "-pf:beauty.solver = \"corin\"; beauty.targetLevel = 40; "
                               "beauty.saveKsi = -1; settings.threads = 4;"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    std::vector<double> dome(3, 0.0);
    for (const double c : {2.0, 62.0}) {
        const std::vector<double> m = ringMean(image, 64, 64, c, 2, 0, 2.5);
        ASSERT_EQ(m.size(), 4u);
        for (int k = 0; k < 3; ++k) dome[k] += m[k] / 2;
    }
    const double R = (0.51 / 2.51) * (0.51 / 2.51);
    const double pixelsPerUnit = 50.0 / 36.0 * 64 / 16;
    for (const int sheets : {1, 3}) {
        const double expected = (1 - R) / (1 + (2 * sheets - 1) * R);
        const double x = sheets == 1 ? -2.5 : 2.5;
        const std::vector<double> m = ringMean(image, 64, 64, 32 + x * pixelsPerUnit, 32, 0, 4);
        ASSERT_EQ(m.size(), 4u);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(m[k] / dome[k], expected, 0.02 * expected)
                << sheets << " sheet(s), channel " << k << ": " << m[k] << " of the dome's "
                << dome[k];
        }
    }
}

}  // namespace

namespace {

using korvel_cli_test::countOf;
using korvel_cli_test::slurp;
using korvel_cli_test::writeFile;

// quick_spheres on the legacy solver at `res` on two threads, ending at `level` (100: never)
// and keeping its ksi file, written at the end, beside `image`.
std::vector<std::string> quickLegacyArgs(const std::string& image, int level,
                                         const std::string& more = std::string(),
                                         const std::string& res = "48x32") {
    return {"-i:" KORVEL_TEST_DATA_DIR "/scene/quick_spheres.ksa", "-o:" + image, "-res:" + res,
            "-pf:settings.threads = 2; beauty.solver = \"corin\"; beauty.saveKsi = 0; "
            "beauty.targetLevel = " +
                std::to_string(level) + ";" + more};
}

uint64_t ksiPasses(const std::string& path) {
    hl::korvel::ksi::KsiHeader header;
    return header.readFile(path.c_str(), nullptr) ? header.iterations : 0;
}

std::string withoutExtension(const std::string& path) { return path.substr(0, path.rfind('.')); }

// A render interrupted after a few levels writes the image of the samples it has, as bright
// as the same render ended at that level by its limit: the post-process took the stop for an
// abort, left every row undone, and the image was black.
TEST(CliLegacyRender, AnInterruptedRenderWritesTheImageOfItsSamples) {
    const std::string dir = freshDir("legacy_interrupt");
    const std::string stopped = dir + "/stopped.png";
    const std::string log = dir + "/out.txt";
    const pid_t pid = korvel_cli_test::startCli(quickLegacyArgs(stopped, 100), log);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(korvel_cli_test::awaitOutput(pid, log, "Level: 6 |")) << slurp(log);
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string text = slurp(log);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_NE(text.find("Done."), std::string::npos) << text;

    // The level the stop reached, as the last progress line says, and the ksi file written at
    // the end holds.
    const size_t last = text.rfind("Level: ");
    ASSERT_NE(last, std::string::npos);
    const int level = std::atoi(text.c_str() + last + 7);
    ASSERT_GE(level, 6) << text;
    const uint64_t passes = ksiPasses(withoutExtension(stopped) + ".ksi");
    ASSERT_GE(passes, 11u) << text;
    const std::string limited = dir + "/limited.png";
    const CliRun run = runCli(quickLegacyArgs(limited, level, " beauty.saveKsi = -1;"));
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const double reference = meanLuminance(limited);
    ASSERT_GT(reference, 0.01) << run.out;
    EXPECT_NEAR(meanLuminance(stopped) / reference, 1.0, 0.05)
        << "stopped after " << passes << " passes, level " << level;
}

// The files of a legacy render's end are its result: when the image or the ksi file ("At end of
// rendering") cannot be written, korvel_cli ends with "Failed." and exit code 1, as on the main
// solver. A folder of the image's name stands in its way (the image goes into the folder named
// by -o under the scene's name), without a ksi file; a folder of the ksi file's name stands in
// its way, which the resume found at the start says.
TEST(CliLegacyRender, AnImageOrKsiFileThatCannotBeWrittenFailsTheCommand) {
    const std::string dir = freshDir("legacy_unwritten");
    std::filesystem::create_directories(dir + "/q.ksi");
    std::filesystem::create_directories(dir + "/images/quick_spheres.png");
    struct Case {
        const char* what;
        std::string image;
        const char* more;
        std::string told;  // a line the run prints
        std::string alsoTold;
    };
    for (const Case& c :
         {Case{"image", dir + "/images/", " beauty.saveKsi = -1;",
               "Failed to write the image " + dir + "/images/quick_spheres.png.", ""},
          Case{"ksi", dir + "/q.png", "", "Failed to save KSI: " + dir + "/q.ksi",
               "The render starts afresh, and its KSI file cannot be written there."}}) {
        SCOPED_TRACE(c.what);
        const CliRun run = runCli(quickLegacyArgs(c.image, 2, c.more));
        const std::string all = run.out + run.err;
        EXPECT_EQ(run.code, 1) << all;
        EXPECT_NE(all.find(c.told), std::string::npos) << all;
        EXPECT_NE(all.find(c.alsoTold), std::string::npos) << all;
        EXPECT_EQ(all.find("will replace this one"), std::string::npos) << all;
        EXPECT_NE(all.find("[ERROR] Failed."), std::string::npos) << all;
        EXPECT_EQ(all.find("Done."), std::string::npos) << all;
    }
}

// A resume that cannot be made says why in one warning line, and that the render starts
// afresh; one of the same scene resumes without a warning. Another scene's file was passed
// over without a word.
TEST(CliLegacyRender, AResumeThatCannotBeMadeSaysWhyInOneWarning) {
    const std::string dir = freshDir("legacy_resume");
    const std::string image = dir + "/q.png", ksi = dir + "/q.ksi";
    CliRun run = runCli(quickLegacyArgs(image, 2));
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const std::string saved = slurp(ksi);
    ASSERT_GT(saved.size(), 300u) << run.out;
    struct Case {
        const char* what;
        std::string file;  // the ksi file found at the start
        std::string more;  // a change of the scene
        std::string res;
        const char* why;  // empty: the render resumes
    };
    const Case cases[] = {
        {"the same scene", saved, "", "48x32", ""},
        {"another scene", saved, " dome.multiplier = 0.3;", "48x32", "another scene"},
        {"another resolution", saved, "", "32x32", "48 x 32 pixels, the camera 32 x 32"},
        {"a cut header", saved.substr(0, 40), "", "48x32", "failed to read yRes."},
        {"a cut body", saved.substr(0, 200), "", "48x32", "Failed to read KSI data."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(ksi, c.file);
        run = runCli(quickLegacyArgs(image, 2, c.more, c.res));
        ASSERT_EQ(run.code, 0) << run.out << run.err;
        const std::string all = run.out + run.err;
        if (*c.why == 0) {
            EXPECT_EQ(countOf(all, "[WARN]"), 0u) << all;
            EXPECT_EQ(countOf(all, "Resume KSI: " + ksi), 1u) << all;
            continue;
        }
        EXPECT_EQ(countOf(all, "[WARN]"), 1u) << all;
        EXPECT_EQ(countOf(all, "Resume KSI"), 0u) << all;
        const size_t at = all.find("Cannot resume beauty from " + ksi + ": ");
        if (at == std::string::npos) {
            ADD_FAILURE() << "no line says why\n" << all;
            continue;
        }
        const std::string line = all.substr(at, all.find('\n', at) - at);
        EXPECT_NE(line.find(c.why), std::string::npos) << line;
        EXPECT_NE(line.find("The render starts afresh, and its KSI file will replace this one."),
                  std::string::npos)
            << line;
    }
}

}  // namespace

namespace {

// Four spheres of radius 1 at (+-1.2, 8, +-1.2) before a pinhole camera at the origin looking
// along +y (50 mm on a 36 mm sensor, 64 x 64 pixels) under a uniform white dome: quick plastics
// of specularity 0, 0.5 and 1 and a ceramic of specularity 1, all on a black base and smooth,
// with the kinds' default translucence of 0.25.
std::string coatSpheresScene() {
    struct Ball {
        const char* name;
        const char* kind;
        double specularity, x, z;
    };
    const Ball balls[] = {{"plastic0", "plastic", 0, -1.2, 1.2},
                          {"plastic5", "plastic", 0.5, 1.2, 1.2},
                          {"plastic1", "plastic", 1, -1.2, -1.2},
                          {"ceramic1", "ceramic", 1, 1.2, -1.2}};
    std::string text = sceneHead();
    for (const Ball& b : balls) text += std::string("  .children[*] = ") + b.name + "Xform;\n";
    text += cameraInADome() + "sphere ball:\n  .radius = 1f;\n";
    for (const Ball& b : balls) {
        const std::string name = b.name;
        text +=
            "\nquickMaterial " + name + ":\n  .type = \"" + b.kind +
            "\";\n  .color = rgba(0 0 0 1);\n  .specularity = " + std::to_string(b.specularity) +
            ";\n  .roughness = 0;\n  .translucence = 0.25;\n\n"
            "xform " +
            name + "Xform:\n  .children[*] = ball;\n  .material = " + name +
            ";\n  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 " + std::to_string(b.x) + " 8 " +
            std::to_string(b.z) + " 1);\n";
    }
    return text;
}

// Seen head-on, a smooth coat on a black base reflects its Fresnel reflectance at normal
// incidence, F0 = ((n - 1) / (n + 1))^2, of the dome, with n = 1.2 + 0.25 x specularity for a
// plastic and 1.2 + 0.3 x specularity for a ceramic. The legacy solver lost the medium of the
// plastics' subsurface part: the paths that took it crossed the sphere and brought the dome
// back, two to four times the coat's own reflection.
TEST(CliLegacyRender, ClearCoatsOnABlackBaseReflectTheirFresnelOnBothSolvers) {
    const std::string dir = freshDir("legacy_coats");
    const std::string scene = dir + "/coats.ksa";
    korvel_cli_test::writeFile(scene, coatSpheresScene());
    struct Probe {
        const char* name;
        double ior, x, z;
    };
    const Probe probes[] = {{"plastic, specularity 0", 1.2, -1.2, 1.2},
                            {"plastic, specularity 0.5", 1.325, 1.2, 1.2},
                            {"plastic, specularity 1", 1.45, -1.2, -1.2},
                            {"ceramic, specularity 1", 1.5, 1.2, -1.2}};
    // A disc of 4 pixels about the image of each sphere's centre (within 22 degrees of normal
    // incidence, where F rises by under 0.5 %) holds some 50 pixels: at about 400 samples per
    // pixel the mean is within 1 % of its limit.
    const double pixelsPerUnit = 50.0 / 36.0 * 64 / 8;
    for (const char* solver : {"vantor", "corin"}) {
        SCOPED_TRACE(solver);
        const std::string image = dir + "/" + solver + ".png";
        const std::string limit = std::string(solver) == "corin"
                                      ? " beauty.targetLevel = 30; beauty.saveKsi = -1;"
                                      : " beauty.samplesLimit = 0.4;";
        const CliRun run = runCli({"-i:" + scene, "-o:" + image,
                                   std::string("-pf:beauty.solver = \"") + solver + "\";" + limit});
        ASSERT_EQ(run.code, 0) << run.out << run.err;
        // The dome itself, in the four corners.
        std::vector<double> dome(3, 0.0);
        for (const double c : {2.0, 62.0}) {
            for (const double r : {2.0, 62.0}) {
                const std::vector<double> m = ringMean(image, 64, 64, c, r, 0, 2.5);
                ASSERT_EQ(m.size(), 4u);
                for (int k = 0; k < 3; ++k) dome[k] += m[k] / 4;
            }
        }
        for (const Probe& p : probes) {
            const double f0 = (p.ior - 1) * (p.ior - 1) / ((p.ior + 1) * (p.ior + 1));
            const std::vector<double> m = ringMean(image, 64, 64, 32 + p.x * pixelsPerUnit,
                                                   32 - p.z * pixelsPerUnit, 0, 4);
            ASSERT_EQ(m.size(), 4u);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(m[k], f0 * dome[k], 0.03 * f0 * dome[k])
                    << p.name << ", channel " << k << ": " << m[k] << " for F0 " << f0
                    << " of the dome's " << dome[k];
            }
        }
    }
}

}  // namespace

namespace {

// A quad of two triangles, 4 x 4 units, at x = -2 facing -x, brought in from an OBJ file into a
// scene of the default daylight sky (its sun low in the west) seen by a pinhole camera 12 units
// west of it, 64 x 64 pixels. The beauty pass traces light paths only, so that the sun reaches
// the quad through the light paths' splats alone. `quad` names an xform of the world's besides
// the camera's, defined in `more`; none when empty.
const char* const kLightTracingPass =
    "beautyPassDev2 beauty:\n  .engineMode = \"lt\";\n  .outputDepth = 16;\n"
    "  .denoiseImage = \"never\";\n\n";

std::string sunlitQuadScene(const std::string& quad, const std::string& more,
                            const std::string& pass = kLightTracingPass) {
    return sceneHead() + (quad.empty() ? "" : "  .children[*] = " + quad + ";\n") +
           pinholeCamera({.xform = "0 -1 0 0 0 0 -1 0 1 0 0 0 -14 0 2 1", .environment = "sky"}) +
           pass + "skyDome sky:\n  .hour = 16;\n" + more;
}

// A plane of the material an OBJ's diffuse colour imports as, where the quad of the OBJ lies.
const char* const kWarmPlane =
    "\nquickMaterial warm:\n  .type = \"plastic\";\n"
    "  .color = rgba(0.3 0.1 0.05 1);\n  .roughness = 81.6497;\n"
    "  .specularity = 0.5;\n\n"
    "plane quad:\n  .sizeX = 4f;\n  .sizeY = 4f;\n\n"
    "xform quadXform:\n  .children[*] = quad;\n  .material = warm;\n"
    "  .steps[0].xform = mat4(0 1 0 0 0 0 1 0 1 0 0 0 -2 0 2 1);\n";

// The light paths of a directional light started at the light itself, some hundred thousand
// scene sizes away, and not at the origin their emission drew near the scene: a mesh hit
// measured from there in single precision lay off the surface by a sizeable step, and the points
// behind it shadowed their own splats to the camera (the quad 38 % dark). An analytic plane,
// whose hit point is projected onto it, never showed it: the two agree in light tracing.
TEST(CliLegacyRender, SunlitMeshIsAsBrightInLightTracingAsTheSamePlane) {
    const std::string dir = freshDir("legacy_sunlit_mesh");
    writeFile(dir + "/quad.obj",
              "mtllib quad.mtl\no quad\nusemtl warm\n"
              "v -2 0 -2\nv -2 4 -2\nv -2 4 2\nv -2 0 2\nf 1 2 3\nf 1 3 4\n");
    writeFile(dir + "/quad.mtl", "newmtl warm\nKd 0.3 0.1 0.05\n");
    writeFile(dir + "/mesh.ksa", sunlitQuadScene("", ""));
    // The material the OBJ's one imports as, on a plane where the mesh lies.
    writeFile(dir + "/plane.ksa", sunlitQuadScene("quadXform", kWarmPlane));
    std::vector<std::vector<double>> means;
    for (const char* scene : {"mesh", "plane"}) {
        const std::string image = dir + "/" + scene + ".png";
        std::vector<std::string> args = {
            "-i:" + dir + "/" + scene + ".ksa", "-o:" + image,
            "-pf:settings.threads = 4; beauty.solver = \"corin\"; beauty.targetLevel = 12;"
            " beauty.saveKsi = -1;"};
        if (std::string(scene) == "mesh") args.push_back("-imp:" + dir + "/quad.obj");
        const CliRun run = runCli(args);
        ASSERT_EQ(run.code, 0) << run.out << run.err;
        means.push_back(ringMean(image, 64, 64, 32, 32, 0, 7));
    }
    // Sunlit: far brighter than the sky alone makes it.
    ASSERT_EQ(means[1].size(), 4u);
    EXPECT_GT(means[1][0], 0.2);
    SCOPED_TRACE("both on the legacy solver: \"main\" is the plane, \"legacy\" the mesh");
    expectSameMeans(means[1], means[0]);
}

// The sun lights the plane's back, which the camera sees. A path that crossed into the
// translucent part's medium leaves it through the sunlit side: the surface seen from inside
// had no index beyond it and took the hit for another entry, which lost the light connections
// and splats there (the plane 7 % dark); with them, the light subpath's splat through that exit
// and the camera side's connection there each took the whole weight (the plane 6 % bright).
TEST(CliLegacyRender, ATranslucentPlasticLitFromTheCameraSideMatchesTheMainSolver) {
    const std::string dir = freshDir("legacy_translucent_exit");
    writeFile(dir + "/plane.ksa",
              sunlitQuadScene("quadXform", kWarmPlane,
                              "beautyPass beauty:\n  .outputDepth = 16;\n"
                              "  .denoiseImage = \"never\";\n\n"));
    std::vector<std::vector<double>> means;
    for (const char* solver :
         {" beauty.samplesLimit = 0.2;",
          " beauty.solver = \"corin\"; beauty.targetLevel = 12; beauty.saveKsi = -1;"}) {
        const std::string image = dir + "/plane" + std::to_string(means.size()) + ".png";
        const CliRun run = runCli({"-i:" + dir + "/plane.ksa", "-o:" + image,
                                   std::string("-pf:settings.threads = 4;") + solver});
        ASSERT_EQ(run.code, 0) << run.out << run.err;
        means.push_back(ringMean(image, 64, 64, 32, 32, 0, 7));
    }
    ASSERT_EQ(means[0].size(), 4u);
    EXPECT_GT(means[0][0], 0.2);
    expectSameMeans(means[0], means[1]);
}

// A 10-degree IES beam (1000 cd out to 5 degrees) 1 m over a grey plane, seen from 3 m through
// a long lens, in light tracing, where only the light paths carry it. Drawn uniformly over the
// sphere, under 1 % of them met the beam and the lit disk was a scatter of specks (4 x 4-pixel
// blocks 33 % apart at level 12); drawn after the profile, the blocks lie within about 2 % and
// the mean is the main solver's.
std::string iesBeamScene(const char* pass) {
    return std::string(
               "# korvel scene\n# version: 20260424\n"
               "global global:\n  .states[*] = state;\n  .currentState = 0u;\n"
               "state state:\n  .world = world;\n  .settings = settings;\n"
               "settings settings:\n  .camera = camera;\n  .beautyPass = beauty;\n"
               "  .environment = null;\n  .colorSpace = \"linear\";\n  .threads = 4;\n"
               "camera camera:\n  .resolution = vec2(48 48);\n  .pinhole = true;\n"
               "  .exposureMode = \"manual\";\n  .shutter = 1f;\n  .ev = 14f;\n"
               "  .lens = lens;\n  .sensor = sensor;\n"
               "thinLens lens:\n  .steps[0].focalLen = 270f;\n  .steps[0].focusDist = 3f;\n"
               "  .vignetting.natural = 0f;\n  .vignetting.optical = 0f;\n"
               "  .aperture.diffraction = \"never\";\n"
               "sensor sensor:\n  .size = vec2(36 36);\n  .filmFit = \"horizontal\";\n"
               "  .bloom.apply = \"never\";\n") +
           pass +
           "  .denoiseImage = \"never\";\n  .outputExt = \".exr\";\n  .outputDepth = 32;\n"
           "  .colorSpace = \"linear\";\n  .saveKsi = -1;\n  .clampGlossyInd = 0f;\n"
           "  .filterOutliers = 0f;\n"
           "xform cameraXform:\n  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 3 1);\n"
           "  .children[*] = camera;\n"
           "lambert surface:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n"
           "plane ground:\n  .sizeX = 60f;\n  .sizeY = 60f;\n"
           "xform groundXform:\n  .material = surface;\n  .children[*] = ground;\n"
           "iesLight ies:\n  .dir = \"\";\n  .file = \"beam\";\n  .ext = \".ies\";\n"
           "  .multiplier = 1f;\n  .color = rgba(1 1 1 1);\n"
           "xform lightX:\n  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 1 1);\n"
           "  .children[*] = ies;\n"
           "xform world:\n  .children[*] = cameraXform;\n  .children[*] = groundXform;\n"
           "  .children[*] = lightX;\n";
}

// The means of the 3 x 3 blocks of 4 x 4 pixels at the centre of a 48 x 48 EXR (the beam's
// flat core), grey; empty when it cannot be read.
std::vector<double> coreBlocks(const std::string& path) {
    auto in = OIIO::ImageInput::open(path);
    if (!in || in->spec().width != 48 || in->spec().height != 48) return {};
    const int channels = in->spec().nchannels;
    std::vector<float> pixels(size_t(48) * 48 * channels);
    if (!in->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, pixels.data())) return {};
    std::vector<double> blocks(9, 0.0);
    for (int y = 18; y < 30; ++y) {
        for (int x = 18; x < 30; ++x) {
            const float* p = &pixels[(size_t(y) * 48 + x) * channels];
            blocks[size_t((y - 18) / 4 * 3 + (x - 18) / 4)] += (p[0] + p[1] + p[2]) / 48.0;
        }
    }
    return blocks;
}

TEST(CliLegacyRender, ANarrowIesBeamReachesTheFloorThroughItsLightPaths) {
    const std::string dir = freshDir("legacy_ies_beam");
    writeFile(dir + "/beam.ies",
              "IESNA:LM-63-2002\nTILT=NONE\n1 1000 1 6 1 1 2 0 0 0\n1 1 10\n0 2 4 5 6 90\n0\n"
              "1000 1000 1000 1000 0 0\n");
    const std::string passes[2] = {
        "beautyPass beauty:\n  .samplesLimit = 0.064f;\n",
        "beautyPassDev2 beauty:\n  .engineMode = \"lt\";\n  .solver = \"corin\";\n"
        "  .targetLevel = " +
            std::to_string(korvel_test::figureLevel(12)) + ";\n"};
    std::vector<double> blocks[2];
    for (int k = 0; k < 2; ++k) {
        const std::string scene = dir + (k ? "/lt.ksa" : "/main.ksa");
        writeFile(scene, iesBeamScene(passes[k].c_str()));
        const std::string image = dir + (k ? "/lt.exr" : "/main.exr");
        const CliRun run = runCli({"-i:" + scene, "-o:" + image});
        ASSERT_EQ(run.code, 0) << run.out << run.err;
        blocks[k] = coreBlocks(image);
        ASSERT_EQ(blocks[k].size(), 9u) << image;
    }
    double mean[2] = {0, 0};
    for (int k = 0; k < 2; ++k)
        for (double b : blocks[k]) mean[k] += b / 9;
    ASSERT_GT(mean[0], 1.0);  // lit
    ASSERT_GT(mean[1], 0.0);
    if (!korvel_test::kChecksFigures) return;
    double spread = 0;
    for (double b : blocks[1]) spread += (b - mean[1]) * (b - mean[1]) / 9;
    spread = std::sqrt(spread) / mean[1];
    EXPECT_NEAR(mean[1] / mean[0], 1.0, 0.02)
        << "light tracing " << mean[1] << ", main " << mean[0];
    EXPECT_LT(spread, 0.08) << "the blocks' deviation at level 12";
}

}  // namespace
