#include <gtest/gtest.h>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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

// An imported model is framed by the importer's default camera, whose automatic daylight
// exposure shows a daylight environment: the sky around the model and the model are both lit.
TEST(CliImportRender, DefaultCameraFramesAnImportedModel) {
    const std::string dir = freshDir("render_import");
    const std::string png = dir + "/model.png";
    const std::string fragment = "with nnbeautyPass:\n  .samplesLimit = 0.004;\n";
    const CliRun run = runCli({"-i:/usr/share/assimp/models/STL/sphereWithHole.stl", "-res:64x64",
                               "-pf:" + fragment, "-o:" + png});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const korvel_cli_test::Image8 image = korvel_cli_test::readImage(png, run.out, 3);
    ASSERT_EQ(image.width, 64);
    auto pixel = [&](int x, int y) {
        return Pixel{image.at(x, y, 0), image.at(x, y, 1), image.at(x, y, 2)};
    };
    // Nothing brings a light, so the importer adds its daylight sky, which lights the model.
    const Pixel sky = pixel(0, 0), model = pixel(32, 32);
    EXPECT_GT(sky.r + sky.g + sky.b, 3 * 40) << "the daylight sky is shown dark";
    EXPECT_FALSE(model == sky) << model.r << " " << model.g << " " << model.b;
    EXPECT_GT(model.r + model.g + model.b, 3 * 40) << "the model is shown dark";
}

// The importer's default camera response has no measured curve in this build: the render uses
// the neutral response without a word, since the user chose none. A scene that names such a
// response hears of it once.
TEST(CliImportRender, OnlyAResponseTheSceneNamesWarnsOfAMissingCurve) {
    const std::string dir = freshDir("render_import_response");
    const std::string warning =
        "Camera response model 'AGFACHROME_RSX2_200CD' has no measured curve in this build";
    const CliRun model =
        runCli({"-i:/usr/share/assimp/models/STL/sphereWithHole.stl", "-res:32x32",
                "-pf:nnbeautyPass.samplesLimit = 0.004;", "-o:" + dir + "/model.png"});
    ASSERT_EQ(model.code, 0) << model.out << model.err;
    EXPECT_EQ(korvel_cli_test::countOf(model.out + model.err, warning), 0u) << model.out;

    const CliRun named =
        runCli({"-i:" KORVEL_TEST_DATA_DIR "/scene/quick_spheres.ksa", "-res:32x32",
                "-pf:cameraResponse film:\n  .model = \"AGFACHROME_RSX2_200CD\";\n"
                "nnsensor.tonemapping = film; nnbeautyPass.samplesLimit = 0.004;",
                "-o:" + dir + "/named.png"});
    ASSERT_EQ(named.code, 0) << named.out << named.err;
    EXPECT_EQ(korvel_cli_test::countOf(named.out + named.err, warning), 1u) << named.out;
}

// A model file that brings nothing the render can show ends the run with the reason and its
// own exit code, and writes no picture of the empty sky.
TEST(CliImportRender, NothingToRenderEndsTheRun) {
    const std::string dir = freshDir("render_nothing");
    korvel_cli_test::writeFile(dir + "/points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\np 1 2 3\n");
    korvel_cli_test::writeFile(dir + "/empty.stl", "solid empty\nendsolid empty\n");
    korvel_cli_test::writeFile(dir + "/group.usda", "#usda 1.0\ndef Xform \"root\" {}\n");
    const std::string models = "/usr/share/assimp/models/";
    struct Case {
        std::string file;
        const char* holds;
    } const cases[] = {
        {dir + "/points.obj", "1 mesh of points"},
        {dir + "/empty.stl", "1 mesh without usable faces"},
        {dir + "/group.usda", "no mesh, shape or instancer"},
        {models + "OBJ/box_UTF16BE.obj", "Assimp read no geometry from it"},
        {models + "Collada/cameras.dae", "Assimp read no geometry from it, only 3 cameras"},
    };
    for (const Case& c : cases) {
        if (!std::filesystem::exists(c.file)) continue;
        const std::string png = dir + "/nothing.png";
        const CliRun run = runCli({"-i:" + c.file, "-res:32x32", "-o:" + png});
        EXPECT_EQ(run.code, 3) << c.file << run.out << run.err;
        const std::string name = std::filesystem::path(c.file).filename().string();
        EXPECT_NE(run.err.find("Nothing to render: '" + name +
                               "' holds no geometry that Korvel reads (" + c.holds + ")."),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(std::filesystem::exists(png)) << c.file;
    }
}

/// Renders `model` at `size` x `size` under a daylight dome and returns its 8-bit RGB pixels.
std::vector<int> renderLit(const std::string& model, const std::string& png, int size,
                           std::string* log = nullptr) {
    const std::string fragment =
        "colorDome daylight:\n  .multiplier = 1;\nwith nnsettings:\n  .environment = daylight;\n"
        "with nnbeautyPass:\n  .samplesLimit = 0.016;\n";
    const std::string res = "-res:" + std::to_string(size) + "x" + std::to_string(size);
    const CliRun run = runCli({"-i:" + model, res, "-pf:" + fragment, "-o:" + png});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    if (log) *log = run.out + run.err;
    const korvel_cli_test::Image8 image = korvel_cli_test::readImage(png, run.out, 3);
    if (image.width != size || image.height != size) return {};
    return std::vector<int>(image.pixels.begin(), image.pixels.end());
}

/// The sum of a pixel's three channels.
int luminance(const std::vector<int>& rgb, int size, int x, int y) {
    const size_t k = (size_t(y) * size + x) * 3;
    return rgb[k] + rgb[k + 1] + rgb[k + 2];
}

/// A smooth torus as an STL whose facet normals are all zero.
void writeZeroNormalTorus(const std::string& path) {
    std::ofstream out(path);
    out << "solid torus\n";
    const int n = 24, m = 12;
    auto point = [&](int i, int j) {
        const double u = 2 * M_PI * i / n, v = 2 * M_PI * j / m;
        return std::vector<double>{(1 + 0.4 * std::cos(v)) * std::cos(u),
                                   (1 + 0.4 * std::cos(v)) * std::sin(u), 0.4 * std::sin(v)};
    };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            const auto a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1),
                       d = point(i, j + 1);
            for (const auto& tri : {std::vector<std::vector<double>>{a, b, c}, {a, c, d}}) {
                out << "facet normal 0 0 0\nouter loop\n";
                for (const auto& p : tri)
                    out << "vertex " << p[0] << " " << p[1] << " " << p[2] << "\n";
                out << "endloop\nendfacet\n";
            }
        }
    out << "endsolid torus\n";
}

// A model's own camera frames it: rendered through the camera of a Collada file and of a Blender
// file, the centre of the image is the model, not the environment behind it.
TEST(CliImportRender, AModelsOwnCameraSeesTheModel) {
    const std::string dir = freshDir("render_camera");
    const int size = 48;
    for (const std::string& model :
         {std::string(KORVEL_TEST_DATA_DIR) + "/import/cube_camera.dae",
          std::string("/usr/share/assimp/models/BLEND/TorusLightsCams_250_compressed.blend")}) {
        if (!std::filesystem::exists(model)) continue;
        const std::vector<int> rgb = renderLit(model, dir + "/seen.png", size);
        ASSERT_EQ(rgb.size(), size_t(size) * size * 3) << model;
        auto lum = [&](int x, int y) { return luminance(rgb, size, x, y); };
        const int background = lum(0, 0);
        int modelPixels = 0;
        for (int y = size / 2 - 2; y < size / 2 + 2; ++y)
            for (int x = size / 2 - 2; x < size / 2 + 2; ++x)
                modelPixels += std::abs(lum(x, y) - background) > 30;
        EXPECT_EQ(modelPixels, 16)
            << model << ": background " << background << ", centre " << lum(size / 2, size / 2);
    }
}

// Normals that are zero (an STL's facets) or that lean far from their faces (a box whose corners
// share one averaged normal) shade the lit surface evenly: no pixel of the model is much darker
// than the model's median, nor than its neighbours.
TEST(CliImportRender, FileNormalsNeverShadeALitSurfaceBlack) {
    const std::string dir = freshDir("render_normals");
    writeZeroNormalTorus(dir + "/torus.stl");
    const int size = 64;
    for (const std::string& model :
         {dir + "/torus.stl",
          std::string("/usr/share/assimp/models/FBX/boxWithCompressedCTypeArray.FBX")}) {
        const std::vector<int> rgb = renderLit(model, dir + "/lit.png", size);
        ASSERT_EQ(rgb.size(), size_t(size) * size * 3) << model;
        auto lum = [&](int x, int y) { return luminance(rgb, size, x, y); };
        // The model is what differs from the corner's background.
        const int background = lum(0, 0);
        auto onModel = [&](int x, int y) { return std::abs(lum(x, y) - background) > 30; };
        std::vector<int> lums;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (onModel(x, y)) lums.push_back(lum(x, y));
        ASSERT_GT(lums.size(), size_t(size * size / 10)) << model;
        std::nth_element(lums.begin(), lums.begin() + lums.size() / 2, lums.end());
        const int median = lums[lums.size() / 2];
        int dark = 0;
        for (int y = 1; y + 1 < size; ++y)
            for (int x = 1; x + 1 < size; ++x) {
                if (!onModel(x, y)) continue;
                int sum = 0, inside = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if ((dx || dy) && onModel(x + dx, y + dy))
                            sum += lum(x + dx, y + dy), ++inside;
                const bool darkerThanAround = inside == 8 && lum(x, y) * 8 * 2 < sum;
                if (lum(x, y) * 3 < median || darkerThanAround) ++dark;
            }
        EXPECT_EQ(dark, 0) << model << ": median " << median;
    }
}

// An OBJ with an MTL file: the importer's quick materials (plastics over JPEG textures) render
// with no smart-node failure, and the model is coloured, not grey.
TEST(CliImportRender, AnObjWithMtlMaterialsRenders) {
    const std::string model = "/usr/share/assimp/models/OBJ/spider.obj";
    const std::string dir = freshDir("render_spider");
    const int size = 64;
    std::string log;
    const std::vector<int> rgb = renderLit(model, dir + "/spider.png", size, &log);
    EXPECT_EQ(korvel_cli_test::countOf(log, "Smart node"), 0u) << log;
    ASSERT_EQ(rgb.size(), size_t(size) * size * 3);
    const int background = luminance(rgb, size, 0, 0);
    int onModel = 0, mostlyModel = 0, coloured = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int lum = luminance(rgb, size, x, y);
            if (std::abs(lum - background) <= 30) continue;
            ++onModel;
            const size_t k = (size_t(y) * size + x) * 3;
            EXPECT_GT(lum, 0);
            // The white dome is neutral: a pixel that the thin legs cover only in part shows
            // mostly the grey background, so the colour is judged where the model dominates.
            if (std::abs(lum - background) <= background / 3) continue;
            ++mostlyModel;
            if (std::abs(rgb[k] - rgb[k + 2]) > 8) ++coloured;
        }
    EXPECT_GT(onModel, size * size / 20) << "the spider is not in the picture";
    EXPECT_GT(mostlyModel, size * size / 40) << "the spider is not in the picture";
    EXPECT_GT(coloured, mostlyModel / 4) << "the spider is grey";
}

// A texture that the model file names in another letter case and with Windows separators is
// found below the model's folder and shows in the picture.
TEST(CliImportRender, ATextureNamedForWindowsIsFound) {
    const std::string dir = freshDir("render_windows_texture");
    std::filesystem::create_directories(dir + "/sub");
    {
        std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(dir + "/sub/tex.png");
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->open(dir + "/sub/tex.png", OIIO::ImageSpec(2, 2, 3, OIIO::TypeDesc::UINT8)));
        const unsigned char red[12] = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0};
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, red));
        out->close();
    }
    korvel_cli_test::writeFile(dir + "/quad.mtl", "newmtl painted\nKd 1 1 1\nmap_Kd SUB\\TEX.PNG\n");
    korvel_cli_test::writeFile(dir + "/quad.obj",
                               "mtllib quad.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
                               "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\nusemtl painted\n"
                               "f 1/1/1 2/2/1 3/3/1 4/4/1\n");
    std::string log;
    const std::vector<int> rgb = renderLit(dir + "/quad.obj", dir + "/quad.png", 32, &log);
    EXPECT_NE(log.find("Texture 'SUB\\TEX.PNG' found as 'sub/tex.png'"), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed to find texture"), std::string::npos) << log;
    ASSERT_EQ(rgb.size(), size_t(32 * 32 * 3));
    const size_t k = (size_t(16) * 32 + 16) * 3;
    EXPECT_GT(rgb[k], 2 * std::max(rgb[k + 1], rgb[k + 2])) << rgb[k] << " " << rgb[k + 1];
}

// One textured quad written as an OBJ and as a Collada file (each in its own axes, texture
// coordinates with v = 0 at the bottom edge) renders as one image: its image's red top row at the
// top of the quad, its blue bottom row at the bottom, whichever file it came from.
TEST(CliImportRender, ColladaAndObjTexturesShowTheSameWayUp) {
    const std::string data = std::string(KORVEL_TEST_DATA_DIR) + "/import/textured_quad/";
    const std::string dir = freshDir("render_texture_up");
    const int size = 32;
    const std::vector<int> obj = renderLit(data + "quad.obj", dir + "/obj.png", size);
    const std::vector<int> dae = renderLit(data + "quad.dae", dir + "/dae.png", size);
    ASSERT_EQ(obj.size(), size_t(size) * size * 3);
    ASSERT_EQ(dae.size(), obj.size());
    for (const std::vector<int>* rgb : {&obj, &dae}) {
        // The mean row (from the top) of the pixels that are mostly red, and of the mostly blue.
        int red = 0, blue = 0;
        double redRow = 0, blueRow = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const size_t k = (size_t(y) * size + x) * 3;
                const int r = (*rgb)[k], b = (*rgb)[k + 2];
                if (r > 2 * b + 20) ++red, redRow += y;
                if (b > 2 * r + 20) ++blue, blueRow += y;
            }
        const char* file = rgb == &obj ? "quad.obj" : "quad.dae";
        ASSERT_GT(red, 20) << file;
        ASSERT_GT(blue, 20) << file;
        std::printf("%s: %d red pixels about row %.1f, %d blue about row %.1f\n", file, red,
                    redRow / red, blue, blueRow / blue);
        EXPECT_LT(redRow / red + 3, blueRow / blue) << file << ": the texture is upside down";
    }
    int differing = 0;
    for (size_t i = 0; i < obj.size(); ++i) differing += std::abs(obj[i] - dae[i]) > 24;
    EXPECT_LE(differing, 6) << "the Collada quad renders unlike the OBJ quad";
}

// The luminance (r + g + b) of the model's pixels: those more than 30 levels from the corner's
// background.
std::vector<int> modelLuminances(const std::vector<int>& rgb, int size) {
    std::vector<int> out;
    const int background = luminance(rgb, size, 0, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (std::abs(luminance(rgb, size, x, y) - background) > 30)
                out.push_back(luminance(rgb, size, x, y));
    return out;
}

// The luminance at fraction `f` of the sorted values.
int quantile(std::vector<int> v, double f) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(f * double(v.size())))];
}

// Textures that the model file carries inside it reach the picture. The Blender file's packed
// image (black and white quadrants, seen through the file's own camera) shows as black and white
// parts of its lit plane, where an untextured plane under the even dome is one shade. The FBX
// file's embedded crumpled paper shows its dark creases inside each face of the box: the spread
// of shading within 8 x 8 blocks on the box is about twice that of the untextured OBJ box
// rendered the same way, whose spread is the render's noise and the faces' shading alone.
TEST(CliImportRender, EmbeddedTexturesShowInThePicture) {
    const std::string models = "/usr/share/assimp/models/";
    if (!std::filesystem::is_directory(models + "BLEND")) GTEST_SKIP() << "assimp-testmodels absent";
    const std::string dir = freshDir("render_embedded");
    {
        // The file's own camera sees the plane small: 512 pixels give it about 800 pixels.
        const int size = 512;
        std::string log;
        const std::vector<int> rgb = renderLit(
            models + "BLEND/TexturedPlane_ImageUvPacked_248.blend", dir + "/plane.png", size, &log);
        ASSERT_EQ(rgb.size(), size_t(size) * size * 3) << log;
        EXPECT_NE(log.find("Embedded texture '*0' written to"), std::string::npos) << log;
        const std::vector<int> lums = modelLuminances(rgb, size);
        const int background = luminance(rgb, size, 0, 0);
        int black = 0, white = 0;
        for (int l : lums) {
            black += l < background * 45 / 100;
            white += l > background * 80 / 100;
        }
        // Measured: 839 pixels, about 35 % black texels and 45 % white ones.
        std::printf("plane: %zu pixels, background %d, black %d, white %d\n", lums.size(),
                    background, black, white);
        ASSERT_GT(lums.size(), 300u);
        EXPECT_GT(black, int(lums.size()) / 5);
        EXPECT_GT(white, int(lums.size()) / 5);
    }
    double spread[2] = {0, 0};
    const char* const boxes[2] = {"FBX/embedded_ascii/box_embedded_texture_fragmented.fbx",
                                  "OBJ/box.obj"};
    for (int b = 0; b < 2; ++b) {
        const int size = 128;
        std::string log;
        const std::vector<int> rgb = renderLit(models + boxes[b], dir + "/box.png", size, &log);
        ASSERT_EQ(rgb.size(), size_t(size) * size * 3) << log;
        // The blocks wholly on the box, and the median of their spreads (max - min).
        std::vector<int> spreads;
        const int background = luminance(rgb, size, 0, 0);
        for (int by = 0; by + 8 <= size; by += 8)
            for (int bx = 0; bx + 8 <= size; bx += 8) {
                int lo = 1000, hi = -1;
                bool inside = true;
                for (int y = by; y < by + 8 && inside; ++y)
                    for (int x = bx; x < bx + 8; ++x) {
                        const int l = luminance(rgb, size, x, y);
                        if (std::abs(l - background) <= 30) inside = false;
                        lo = std::min(lo, l);
                        hi = std::max(hi, l);
                    }
                if (inside) spreads.push_back(hi - lo);
            }
        std::printf("%s: %zu blocks on the box\n", boxes[b], spreads.size());
        ASSERT_GT(spreads.size(), 20u) << boxes[b];
        spread[b] = quantile(spreads, 0.5);
    }
    // Measured: a median spread of 205 levels on the paper box, 99 on the untextured box.
    std::printf("median spreads: textured %.0f, untextured %.0f\n", spread[0], spread[1]);
    EXPECT_GT(spread[0], 1.4 * spread[1]);
    EXPECT_GT(spread[0], 150);
}

}  // namespace

namespace {

// The mean luminance of the model's pixels.
double modelMean(const std::vector<int>& rgb, int size) {
    const std::vector<int> lums = modelLuminances(rgb, size);
    double sum = 0;
    for (int l : lums) sum += l;
    return lums.empty() ? 0 : sum / double(lums.size());
}

// The legacy solver, chosen in the scene fragment of a render.
const char* const kLegacySolver =
    "with nnbeautyPass:\n  .solver = \"corin\";\n  .targetLevel = 6;\n  .saveKsi = -1;\n";

// Renders the OBJ quad of `dir` (whose material names `texture`) under a daylight dome at
// size x size, on the main solver or, with `solver` set, the legacy one; `env` is added to the
// program's environment.
std::vector<int> renderQuad(const std::string& dir, const std::string& texture,
                            const std::string& solver, int size, std::string* log,
                            const std::vector<std::string>& env = {}) {
    korvel_cli_test::writeFile(dir + "/quad.mtl", "newmtl painted\nKd 1 1 1\nmap_Kd " + texture + "\n");
    korvel_cli_test::writeFile(dir + "/quad.obj",
                               "mtllib quad.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
                               "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\nusemtl painted\n"
                               "f 1/1/1 2/2/1 3/3/1 4/4/1\n");
    const std::string fragment =
        "colorDome daylight:\n  .multiplier = 1;\nwith nnsettings:\n  .environment = "
        "daylight;\nwith nnbeautyPass:\n  .samplesLimit = 0.016;\n" + solver;
    const std::string res = "-res:" + std::to_string(size) + "x" + std::to_string(size);
    const CliRun run = runCli(
        {"-i:" + dir + "/quad.obj", res, "-pf:" + fragment, "-o:" + dir + "/quad.png"}, env);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    if (log) *log = run.out + run.err;
    const korvel_cli_test::Image8 image = korvel_cli_test::readImage(dir + "/quad.png", run.out, 3);
    if (image.width != size || image.height != size) return {};
    return std::vector<int>(image.pixels.begin(), image.pixels.end());
}

// A texture file that does not decode (random bytes, or a PNG cut in half: its header reads, its
// rows do not) is taken as a missing one, on both solvers: one warning naming the file, and the
// model drawn untextured, as with no file at all. Before, the random bytes dropped the model
// from the picture and the cut file drew it black. So is a FIFO, which no reader opens: before,
// the run waited in the image library's open for a writer that never came.
TEST(CliImportRender, ATextureThatDoesNotDecodeIsTakenAsMissing) {
    const std::string dir = freshDir("render_bad_texture");
    const std::string texture = dir + "/red_over_blue.png";
    const korvel_cli_test::UndecodableFiles bad = korvel_cli_test::undecodableFiles(texture);
    ASSERT_FALSE(bad.cut.empty());
    const std::string &random = bad.random, &cut = bad.cut;
    const int size = 32;
    struct Case {
        const char* name;
        const std::string* bytes;  // null: a FIFO
        const char* warning;
    } const cases[] = {{"random bytes", &random, " does not decode"},
                       {"cut in half", &cut, " does not decode"},
                       {"a FIFO", nullptr, " is not a regular file"}};
    for (const std::string& solver : {std::string(), std::string(kLegacySolver)}) {
        SCOPED_TRACE(solver.empty() ? "main solver" : "legacy solver");
        std::filesystem::remove(texture);
        std::string log;
        const double missing =
            modelMean(renderQuad(dir, "red_over_blue.png", solver, size, &log), size);
        ASSERT_GT(missing, 0) << log;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::filesystem::remove(texture);
            std::unique_ptr<korvel_cli_test::FifoWatchdog> fifo;
            if (c.bytes) {
                korvel_cli_test::writeFile(texture, *c.bytes);
            } else {
                fifo = std::make_unique<korvel_cli_test::FifoWatchdog>(texture, 5.0);
                ASSERT_TRUE(fifo->made());
            }
            // OpenImageIO's PNG reader leaks its error text when libpng jumps out of a cut
            // file's rows: the leak checker of a sanitizer build would fail the run for the
            // library's 31 bytes.
            const std::vector<int> rgb = renderQuad(dir, "red_over_blue.png", solver, size, &log,
                                                    {"ASAN_OPTIONS=detect_leaks=0"});
            // The run never waited in the FIFO.
            EXPECT_FALSE(fifo && fifo->readerSeen()) << log;
            fifo.reset();
            ASSERT_EQ(rgb.size(), size_t(size) * size * 3) << log;
            EXPECT_EQ(korvel_cli_test::countOf(log, "[WARN]"), 1u) << log;
            EXPECT_EQ(korvel_cli_test::countOf(log, "[ERROR]"), 0u) << log;
            EXPECT_NE(log.find("[WARN] Texture " + texture + c.warning), std::string::npos) << log;
            const double seen = modelMean(rgb, size);
            std::printf("model mean %.1f, with the file missing %.1f\n", seen, missing);
            EXPECT_NEAR(seen, missing, 0.02 * missing);
        }
    }
}

// Textures as production pipelines write them, in tiles (an EXR and a TIFF of 32 x 32 tiles, the
// image not a whole number of tiles) and mip-mapped (a tiled TIFF with its reduced levels),
// import and render as their scanline copies do, on both solvers. Before, the import's check of
// the texture read them by scanlines and the process died of a floating-point exception.
TEST(CliImportRender, TiledAndMipMappedTexturesRenderLikeTheirScanlineCopies) {
    const std::string dir = freshDir("render_tiled_texture");
    const int side = 80;
    OIIO::ImageBuf image(OIIO::ImageSpec(side, side, 3, OIIO::TypeDesc::FLOAT));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const float top[3] = {0.8f, 0.1f, 0.05f}, bottom[3] = {0.05f, 0.1f, 0.8f};
            image.setpixel(x, y, y < side / 2 ? top : bottom);
        }
    auto write = [&](const std::string& name, bool tiled) {
        OIIO::ImageBuf copy;
        copy.copy(image);
        if (tiled) copy.set_write_tiles(32, 32);
        EXPECT_TRUE(copy.write(dir + "/" + name)) << copy.geterror();
        auto in = OIIO::ImageInput::open(dir + "/" + name);
        EXPECT_TRUE(in && in->spec().tile_width == (tiled ? 32 : 0)) << name;
    };
    write("scan.exr", false);
    write("tiled.exr", true);
    write("scan.tif", false);
    write("tiled.tif", true);
    {
        // As `maketx` (and `oiiotool -otex`) write it: tiled, with every reduced level.
        OIIO::ImageSpec config;
        config.tile_width = config.tile_height = 32;
        ASSERT_TRUE(OIIO::ImageBufAlgo::make_texture(OIIO::ImageBufAlgo::MakeTxTexture, image,
                                                     dir + "/mipmapped.tif", config))
            << OIIO::geterror();
        auto in = OIIO::ImageInput::open(dir + "/mipmapped.tif");
        ASSERT_TRUE(in && in->spec().tile_width == 32);
        EXPECT_TRUE(in->seek_subimage(0, 1)) << "no second level";
    }
    struct Case {
        const char* file;
        const char* scanline;
    } const cases[] = {
        {"tiled.exr", "scan.exr"}, {"tiled.tif", "scan.tif"}, {"mipmapped.tif", "scan.tif"}};
    const int size = 32;
    for (const std::string& solver : {std::string(), std::string(kLegacySolver)}) {
        SCOPED_TRACE(solver.empty() ? "main solver" : "legacy solver");
        std::map<std::string, double> means;
        for (const char* scanline : {"scan.exr", "scan.tif"}) {
            std::string log;
            const std::vector<int> rgb = renderQuad(dir, scanline, solver, size, &log);
            ASSERT_EQ(rgb.size(), size_t(size) * size * 3) << log;
            // The texture shows: red over blue.
            int red = 0, blue = 0;
            for (size_t k = 0; k < rgb.size(); k += 3) {
                red += rgb[k] > 2 * rgb[k + 2] + 20;
                blue += rgb[k + 2] > 2 * rgb[k] + 20;
            }
            EXPECT_GT(red, 20) << scanline;
            EXPECT_GT(blue, 20) << scanline;
            means[scanline] = modelMean(rgb, size);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.file);
            std::string log;
            const std::vector<int> rgb = renderQuad(dir, c.file, solver, size, &log);
            ASSERT_EQ(rgb.size(), size_t(size) * size * 3) << log;
            EXPECT_EQ(korvel_cli_test::countOf(log, "[WARN]"), 0u) << log;
            EXPECT_EQ(korvel_cli_test::countOf(log, "[ERROR]"), 0u) << log;
            const double mean = modelMean(rgb, size), expected = means[c.scanline];
            std::printf("%s: model mean %.1f, its scanline copy %.1f\n", c.file, mean, expected);
            EXPECT_NEAR(mean, expected, 0.02 * expected);
        }
    }
}

}  // namespace
