#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;

struct Pixel {
    int r = -1, g = -1, b = -1;
    bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b; }
};

/// Renders `model` at 64 x 64 with 4 samples per pixel into `png` and reads its centre pixel.
Pixel renderCentre(const std::string& model, const std::string& png, const std::string& extra) {
    const std::string fragment = "with nnbeautyPass:\n  .samplesLimit = 0.004;\n" + extra;
    const CliRun run = runCli({"-i:" + model, "-res:64x64", "-pf:" + fragment, "-o:" + png});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    auto in = OIIO::ImageInput::open(png);
    if (!in) {
        ADD_FAILURE() << "no image " << png << "\n" << run.out;
        return {};
    }
    EXPECT_EQ(in->spec().width, 64);
    EXPECT_EQ(in->spec().height, 64);
    const int channels = in->spec().nchannels;
    std::vector<unsigned char> pixels(64 * 64 * channels);
    if (!in->read_image(0, 0, 0, channels, OIIO::TypeDesc::UINT8, pixels.data())) return {};
    const unsigned char* p = &pixels[(32 * 64 + 32) * channels];
    return {p[0], p[1], p[2]};
}

// An imported model is framed by the importer's default camera, whose automatic daylight
// exposure shows a daylight environment; an empty import shows the environment alone.
TEST(CliImportRender, DefaultCameraFramesAnImportedModel) {
    const std::string dir = freshDir("render_import");
    korvel_cli_test::writeFile(dir + "/empty.stl", "solid empty\nendsolid empty\n");
    // The importer's sky takes its sun from its solar context's evaluation, which no node
    // library linked here provides: its sun stays below the horizon and the sky is dark. A
    // colour dome of daylight luminance (its defaults) lights the scene in its place.
    const std::string daylight =
        "colorDome daylight:\n  .multiplier = 1;\nwith nnsettings:\n  .environment = daylight;\n";

    const Pixel empty = renderCentre(dir + "/empty.stl", dir + "/empty.png", daylight);
    const Pixel model = renderCentre("/usr/share/assimp/models/STL/sphereWithHole.stl",
                                     dir + "/model.png", daylight);
    EXPECT_GT(empty.r + empty.g + empty.b, 3 * 40) << "the daylight dome is shown dark";
    EXPECT_FALSE(model == empty) << model.r << " " << model.g << " " << model.b;
}

}  // namespace
