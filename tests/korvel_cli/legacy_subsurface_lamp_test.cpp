// A lamp inside a white random-walk subsurface ball: every legacy mode and the main solver bring
// light out of the body alike.
#include <OpenImageIO/imagebuf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/korvel_cli/cli_process.h"
#include "tests/korvel_cli/test_scenes.h"
#include "tests/support/slowdown.h"

namespace {

namespace cli = korvel_cli_test;

// A ball of radius 1.7 seen whole, 16 units ahead; an emitter ball of radius `lamp` at its
// centre. With `scale` > 0 the ball is a white subsurface of radius 1 at that scale (mean free
// path scale / 100), with no dome: the lamp lights the scene from inside it alone. A `textured`
// ball takes its white from a colour texture.
std::string scene(double scale, const char* lamp = "0.6f", bool textured = false) {
    std::string s = korvel_cli_test::sceneHead() + "  .children[*] = xl;\n" +
                    (scale > 0 ? "  .children[*] = xs;\n" : "") +
                    "\nsettings settings:\n  .beautyPass = beauty;\n  .camera = cam;\n\n"
                    "camera cam:\n  .lens = lens;\n  .pinhole = true;\n"
                    "  .resolution = vec2(32 32);\n  .sensor = sensor;\n"
                    "  .exposureMode = \"manual\";\n  .ev = 5;\n\n"
                    "xform camXform:\n  .children[*] = cam;\n"
                    "  .steps[0].xform = mat4(1 0 0 0 0 0 -1 0 0 1 0 0 0 0 0 1);\n\n"
                    "thinLens lens:\n  .steps[0].focalLen = 50f;\n\n"
                    "sensor sensor:\n  .size = vec2(12 12);\n\n"
                    "beautyPass beauty:\n  .outputExt = \".exr\";\n  .outputDepth = 32;\n"
                    "  .denoiseImage = \"never\";\n\n"
                    "emitter glow:\n  .energy = 300000;\n  .color = rgba(1 1 1 1);\n\n"
                    "sphere ls:\n  .radius = " +
                    lamp +
                    ";\n\nxform xl:\n  .children[*] = ls;\n  .material = glow;\n"
                    "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 16 0 1);\n";
    if (scale > 0)
        s += "\nsphere s:\n  .radius = 1.7f;\n\nxform xs:\n  .children[*] = s;\n"
             "  .material = m;\n"
             "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 16 0 1);\n\n"
             "subsurface m:\n" +
             std::string(textured ? "  .color |= white.outColor;\n"
                                  : "  .color = rgba(1 1 1 1);\n") +
             "  .radius = rgba(1 1 1 1);\n  .scale = " + std::to_string(scale) +
             ";\n  .anisotropy = 0.5;\n" +
             (textured ? "\ncolor white:\n  .color = rgba(1 1 1 1);\n" : "");
    return s;
}

// The whole image's mean over its channels in the legacy mode `mode`, or on the main solver
// for "main"; -1 when it failed.
double imageMean(const std::string& dir, const std::string& name, const std::string& text,
                 const std::string& mode) {
    const std::string file = dir + "/" + name;
    const bool main = mode == "main";
    cli::writeFile(file + ".ksa", main ? text : cli::withLegacyMode(text, mode));
    const std::string solver = main ? std::string("beauty.samplesLimit = ") +
                                          (korvel_test::kChecksFigures ? "0.25" : "0.004") + ";"
                                    : "beauty.solver = \"corin\"; beauty.targetLevel = " +
                                          std::to_string(korvel_test::figureLevel(16)) +
                                          "; beauty.saveKsi = -1;";
    const cli::CliRun run = cli::runCli(
        {"-i:" + file + ".ksa", "-o:" + file + ".exr", "-pf:settings.threads = 4; " + solver});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    OIIO::ImageBuf image(file + ".exr");
    if (!image.read(0, 0, true, OIIO::TypeDesc::FLOAT) || image.nchannels() < 3) return -1;
    double sum = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            float p[3];
            image.getpixel(x, y, p, 3);
            sum += (p[0] + p[1] + p[2]) / 3.0;
        }
    }
    return sum / (32.0 * 32.0);
}

// A connection from where a camera path enters the body to the lamp inside ran as through
// vacuum: at a mean free path of 1, ptdl took the lamp's light unattenuated besides the walks'
// own hits on the lamp (1.70 of the hits alone) and ptmis 1.40; through a nearly clear body
// (mean free path 1000) ptmis read 0.70. The light paths started from the lamp as in air: lt
// read 1.12 of the hits and the default mode 0.89; started in the body's medium, the default
// mode's camera paths still left a share of the light to light subpaths that leave the body
// and take no connection there (0.10). That body passes all the lamp's light out by its
// diffuse transmission, so it reads as a bare lamp of its size and the same power; at a mean
// free path of 1 the hits alone (ppt) are the reference. A white given by a colour texture
// left the light paths to start as in air: lt read 1.13 of the hits, the default mode 1.78.
// The main solver's walks ended on the lamp with nothing, and its entry's light sample ran to
// the lamp as through air: 0.70 of the reference at every depth.
TEST(CliLegacySubsurfaceLamp, ModesAgreeOnALampInsideTheBody) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string dir = cli::freshDir("legacy_subsurface_lamp");
    struct Row {
        double scale;
        const char* mode;
        bool textured = false;
    };
    const Row rows[] = {
        {100000, "ptmis"}, {100, "ptmis"},     {100, "ptdl"},    {100, "lt"},   {100, "bpt"},
        {100, "lt", true}, {100, "bpt", true}, {100000, "main"}, {100, "main"},
    };
    const double bare = imageMean(dir, "bare", scene(0, "1.7f"), "ptmis");
    const double hits = imageMean(dir, "hits", scene(100), "ppt");
    ASSERT_GT(bare, 0);
    ASSERT_GT(hits, 0);
    // The hits lose some light to the lamp and the medium, but not much over one free path.
    EXPECT_GT(hits, 0.9 * bare);
    EXPECT_LT(hits, bare);
    for (const Row& row : rows) {
        const std::string name = std::string(row.mode) + std::to_string(int(row.scale)) +
                                 (row.textured ? "textured" : "");
        SCOPED_TRACE(name);
        const double want = row.scale > 1000 ? bare : hits;
        const double got = imageMean(dir, name, scene(row.scale, "0.6f", row.textured), row.mode);
        std::printf("%-14s: %.5f for %.5f\n", name.c_str(), got, want);
        if (!korvel_test::kChecksFigures) continue;
        EXPECT_NEAR(got / want, 1.0, 0.03) << "got " << got << " for " << want;
    }
}

}  // namespace
