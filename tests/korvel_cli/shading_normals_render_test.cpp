// Imported models whose normals are made by the import, averaged across an edge or bent away from
// the camera, rendered on the main solver and on the legacy one under a uniform dome and a lamp.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"
#include "tests/korvel_cli/cli_process.h"
#include "tests/korvel_cli/test_scenes.h"
#include "tests/support/slowdown.h"

namespace {

using hl::korvel_sdk::Node;
using hl::korvel_sdk::NodeVector;
using hl::korvel_sdk::Scene;
using korvel_cli_test::cameraInADome;
using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::rewriteScene;
using korvel_cli_test::runCli;
using korvel_cli_test::sceneHead;
using korvel_cli_test::writeFile;

constexpr int kSize = 64;
constexpr double kAlbedo = 0.5;

// A pinhole camera of 64 x 64 pixels at the origin looking along +y through a 50 mm lens on a
// 36 mm sensor, in a uniform dome of 0.25; `lamp` adds a 1 x 1 area light at (-6, 6, 0) shining
// along +y, onto the corner's left face.
std::string domeScene(bool lamp) {
    std::string text = sceneHead() + cameraInADome() +
                       "with settings:\n  .threads = 4;\n\n"
                       "lambert plain:\n  .reflectance = rgba(" +
                       std::to_string(kAlbedo) + " " + std::to_string(kAlbedo) + " " +
                       std::to_string(kAlbedo) + " 1);\n";
    if (lamp) {
        text +=
            "\nareaLight lamp:\n  .sizeX = 1f;\n  .sizeY = 1f;\n  .multiplier = 400000.0;\n\n"
            "xform lampXform:\n  .children[*] = lamp;\n"
            "  .steps[0].xform = mat4(1 0 0 0 0 0 -1 0 0 1 0 0 -6 6 0 1);\n\n"
            "with world:\n  .children[*] = lampXform;\n";
    }
    return text;
}

// The normals an OBJ of the corner carries.
enum class Normals { none, flat, averaged, bent };

// The outside of a box's vertical edge, seen from the camera: two 3 x 5 quads meeting at 90
// degrees along the edge x = 0, y = 10, the left one (a) reaching back to x = -3, y = 13, the
// right one (b) to x = 3, y = 13. The OBJ is y up, so a world point (x, y, z) is (x, z, -y)
// there. `bent` leans a's normals 56 degrees from its face, away from the camera, which still
// sees a's front.
std::string cornerObj(Normals normals) {
    std::string text =
        "v 0 -2.5 -10\nv 0 2.5 -10\nv -3 -2.5 -13\nv -3 2.5 -13\nv 3 -2.5 -13\nv 3 2.5 -13\n";
    const double h = std::sqrt(0.5);
    auto vn = [&text](double x, double y, double z) {
        text +=
            "vn " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
    };
    switch (normals) {
        case Normals::none:
            return text + "f 3 1 2 4\nf 1 5 6 2\n";
        case Normals::flat:  // 1: a's face, 2: b's face
            vn(-h, 0, h), vn(h, 0, h);
            return text + "f 3//1 1//1 2//1 4//1\nf 1//2 5//2 6//2 2//2\n";
        case Normals::averaged:  // 1: a's, 2: b's, 3: the edge's
            vn(-h, 0, h), vn(h, 0, h), vn(0, 0, 1);
            return text + "f 3//1 1//3 2//3 4//1\nf 1//3 5//2 6//2 2//3\n";
        case Normals::bent: {  // 1: a's bent normal, (-1, 0.2, 0) in the world; 2: b's face
            const double l = std::sqrt(1.04);
            vn(-1 / l, 0, -0.2 / l), vn(h, 0, h);
            return text + "f 3//1 1//1 2//1 4//1\nf 1//2 5//2 6//2 2//2\n";
        }
    }
    return text;
}

// Imports `obj` under the world of the scene file `ksa`, lets `adjust` change the result, sets
// the beauty pass to `solver` (the legacy one to `level`, the main one to `samples` per pixel)
// and renders it as `file`.png; the image's path, or empty when a step failed.
std::string renderImport(const std::string& ksa, const std::string& obj, const std::string& file,
                         const std::string& solver, int level, double samples,
                         const std::function<bool(Scene&)>& adjust) {
    const bool written = rewriteScene(ksa, file + ".ksx", [&](Scene& scene) {
        Node root = scene.import(hl::String(obj.c_str()), nullptr, true);
        if (!root || !root.parentTo(scene.world(true)) || !adjust(scene)) return false;
        Node pass = scene.beautyPass();
        if (solver == "corin")
            return pass.input("solver").setString("corin") &&
                   pass.input("targetLevel").setInt(level) && pass.input("saveKsi").setInt(-1);
        return pass.input("samplesLimit").setReal(samples);
    });
    if (!written) return std::string();
    const CliRun run = runCli({"-i:" + file + ".ksx", "-o:" + file + ".png"});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    return run.code == 0 ? file + ".png" : std::string();
}

// Gives every imported xform that has a material the scene's Lambert node "plain" instead.
bool givePlainEverywhere(Scene& scene) {
    const Node plain = scene.findNode("plain");
    const NodeVector xforms = scene.nodes(hl::String("xform"));
    for (uint64_t k = 0; k < xforms.size(); ++k) {
        Node x = xforms[k];
        if (x.hasInput(hl::String("material")) && x.input("material").asNode() &&
            !x.input("material").set(plain))
            return false;
    }
    return true;
}

// The dome scene with the corner's OBJ imported under its world, every imported face a Lambert
// reflector of kAlbedo, rendered by `solver` ("vantor" or "corin"); the image's path, or empty
// when a step failed.
std::string renderCorner(const std::string& dir, Normals normals, const std::string& solver,
                         bool lamp = false) {
    const std::string name = "corner" + std::to_string(int(normals)) + (lamp ? "_lamp" : "");
    const std::string obj = dir + "/" + name + ".obj", file = dir + "/" + name + "_" + solver;
    writeFile(obj, cornerObj(normals));
    writeFile(dir + "/dome.ksa", domeScene(lamp));
    return renderImport(dir + "/dome.ksa", obj, file, solver, 14, 0.2, givePlainEverywhere);
}

// The linear mean of the green channel over the window of `radius` pixels about (x, y) of a
// 16-bit sRGB image, and the count of its black pixels; a mean of -1 when the file cannot be
// read.
struct Window {
    double mean = -1;
    int black = 0;
};
Window windowMean(const std::string& path, double x, double y, double radius) {
    Window w;
    auto in = OIIO::ImageInput::open(path);
    if (!in || in->spec().width != kSize || in->spec().height != kSize) return w;
    const int channels = in->spec().nchannels;
    std::vector<float> pixels(size_t(kSize) * kSize * channels);
    if (!in->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, pixels.data())) return w;
    double sum = 0;
    int n = 0;
    for (int py = 0; py < kSize; ++py)
        for (int px = 0; px < kSize; ++px) {
            const double dx = px + 0.5 - x, dy = py + 0.5 - y;
            if (dx * dx + dy * dy >= radius * radius) continue;
            const float* p = &pixels[(size_t(py) * kSize + px) * channels];
            const double v = p[1];
            sum += v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            w.black += p[0] == 0 && p[1] == 0 && p[2] == 0;
            ++n;
        }
    w.mean = sum / n;
    return w;
}

// Where the corner's parts are in the image: 50 mm on a 36 mm sensor over 64 pixels.
double pixelX(double x, double y) { return 32 + x / y * 50.0 / 36.0 * kSize; }

// The two faces' radiance as shares of the dome's, at three points of each.
struct CornerReading {
    std::vector<double> a, b;  // near the edge, at the middle, near the far side
    int black = 0;
};

CornerReading readCorner(const std::string& image) {
    CornerReading r;
    const Window dome = windowMean(image, 3, 3, 3);
    for (const double t : {0.2, 0.5, 0.8}) {
        const Window a = windowMean(image, pixelX(-3 * t, 10 + 3 * t), 32, 2);
        const Window b = windowMean(image, pixelX(3 * t, 10 + 3 * t), 32, 2);
        r.a.push_back(a.mean / dome.mean);
        r.b.push_back(b.mean / dome.mean);
        r.black += a.black + b.black;
    }
    return r;
}

// A small vector for the closed forms.
struct V {
    double x, y;
    V operator*(double k) const { return {x * k, y * k}; }
    V operator+(const V& o) const { return {x + o.x, y + o.y}; }
    double dot(const V& o) const { return x * o.x + y * o.y; }
    V unit() const { return *this * (1 / std::sqrt(dot(*this))); }
};

// What a Lambert reflector of kAlbedo shows of the uniform dome at the point t of the way from
// the edge to the far side of face a (of b when `right`), as a share of the dome: kAlbedo (1 +
// cos) / 2, cos the cosine between the face's normal and the frame the point is shaded with,
// whose upper hemisphere the face clips. The frame is the interpolated normal, bent toward the
// camera until the camera lies in its plane when the camera is below it.
double domeShare(Normals normals, double t, bool right) {
    const double s = right ? 1 : -1, h = std::sqrt(0.5);
    const V face{s * h, -h}, edge{0, -1};
    V n = face;
    if (normals == Normals::averaged) n = (edge * (1 - t) + face * t).unit();
    if (normals == Normals::bent && !right) n = V{-1, 0.2}.unit();
    const V toCamera = V{3 * t * -s, -(10 + 3 * t)}.unit();
    const double a = face.dot(toCamera), b = n.dot(toCamera);
    if (b < 0) n = (face * (1 - a / (a - b)) + n * (a / (a - b))).unit();
    return kAlbedo * (1 + n.dot(face)) / 2;
}

// A corner without normals gets them from the import with its 90 degree edge kept hard: each
// face renders as flat as the same corner with flat normals, which shows the dome's radiance
// times the albedo, on both solvers. Normals smoothed across the edge took 9 % off its faces
// next to it.
TEST(CliShadingNormals, ACornerWithoutNormalsRendersEachFaceFlat) {
    const std::string dir = freshDir("shading_normals_flat");
    for (const char* solver : {"vantor", "corin"}) {
        SCOPED_TRACE(solver);
        const std::string none = renderCorner(dir, Normals::none, solver);
        const std::string flat = renderCorner(dir, Normals::flat, solver);
        ASSERT_FALSE(none.empty() || flat.empty());
        const CornerReading made = readCorner(none), stored = readCorner(flat);
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(made.a[k], stored.a[k], 0.02 * stored.a[k]) << "a, point " << k;
            EXPECT_NEAR(made.b[k], stored.b[k], 0.02 * stored.b[k]) << "b, point " << k;
            EXPECT_NEAR(stored.a[k], kAlbedo, 0.03 * kAlbedo) << "a, point " << k;
            EXPECT_NEAR(stored.b[k], kAlbedo, 0.03 * kAlbedo) << "b, point " << k;
        }
    }
}

// Normals averaged across the edge, and normals bent so far that the camera is below them
// while it sees the face's front, shade the faces as their frames say (the closed form above),
// on the main solver and on the legacy one, and no pixel is black. The legacy solver took the
// interpolated normal for the face's own, so it saw the bent face from behind (half as bright)
// and the averaged one 4 % too bright.
TEST(CliShadingNormals, AveragedAndBentNormalsShadeAsTheirFramesSay) {
    const std::string dir = freshDir("shading_normals_dome");
    const double ts[] = {0.2, 0.5, 0.8};
    for (const Normals normals : {Normals::averaged, Normals::bent}) {
        for (const char* solver : {"vantor", "corin"}) {
            SCOPED_TRACE(std::string(solver) +
                         (normals == Normals::bent ? ", bent normals" : ", averaged normals"));
            const std::string image = renderCorner(dir, normals, solver);
            ASSERT_FALSE(image.empty());
            const CornerReading r = readCorner(image);
            EXPECT_EQ(r.black, 0);
            for (size_t k = 0; k < 3; ++k) {
                const double a = domeShare(normals, ts[k], false);
                const double b = domeShare(normals, ts[k], true);
                EXPECT_NEAR(r.a[k], a, 0.03 * a) << "a at " << ts[k];
                EXPECT_NEAR(r.b[k], b, 0.03 * b) << "b at " << ts[k];
            }
        }
    }
}

// Under a lamp the legacy solver's light paths reach the camera through the bent face as the
// camera paths see it: the face lit by the lamp reads the same on both solvers, within 5 %, and
// is clearly lit by it. Light paths evaluated the face in its unbent frame, which faced away
// from the camera, and their shading-normal factor was cut off at 64, so the lamp's share on
// the legacy solver was a fifth of the main solver's.
TEST(CliShadingNormals, BentNormalsUnderALampAgreeOnBothSolvers) {
    const std::string dir = freshDir("shading_normals_lamp");
    std::vector<CornerReading> readings;
    for (const char* solver : {"vantor", "corin"}) {
        const std::string image = renderCorner(dir, Normals::bent, solver, true);
        ASSERT_FALSE(image.empty()) << solver;
        readings.push_back(readCorner(image));
        EXPECT_EQ(readings.back().black, 0) << solver;
    }
    const double ts[] = {0.2, 0.5, 0.8};
    for (size_t k = 0; k < 3; ++k) {
        const double main = readings[0].a[k], legacy = readings[1].a[k];
        EXPECT_GT(main, 1.2 * domeShare(Normals::bent, ts[k], false)) << "at " << ts[k];
        EXPECT_NEAR(legacy, main, 0.05 * main) << "at " << ts[k];
    }
}
}  // namespace

namespace {

// A 4 x 4 roof at z = 0 seen from 45 degrees above its front edge (y = -2) through a 200 mm
// lens, lit by a directional light of 0.53 degrees alone that comes 35 degrees from the zenith
// over the front edge. Its normals lean from the face's own at the front edge to 70 degrees
// toward the back at the back edge: over the back third the camera is below them, and over the
// back quarter the sun as well, while both stay above the frame bent toward the camera.
constexpr double kRoofLens = 200;
const char* const kRoofObj =
    "mtllib roof.mtl\n"
    "v -2 0 2\nv 2 0 2\nv 2 0 -2\nv -2 0 -2\n"
    "vn 0 1 0\nvn 0 0.342020 -0.939693\n"
    "usemtl white\nf 1//1 2//1 3//2 4//2\n";

std::string roofScene() {
    return sceneHead() + "  .children[*] = sunXform;\n" +
           korvel_cli_test::pinholeCamera(
               {.xform = "1 0 0 0 0 -0.707107 -0.707107 0 0 0.707107 -0.707107 0 0 -30 30 1",
                .focalLength = kRoofLens,
                .cameraInputs = "  .exposureMode = \"manual\";\n  .ev = 13;\n"}) +
           korvel_cli_test::plainBeautyPass() +
           "with settings:\n  .threads = 4;\n\n"
           "lambert plain:\n  .reflectance = rgba(0.8 0.8 0.8 1);\n\n"
           "directionalLight sun:\n  .size = 0.53;\n  .intensity = 1;\n\n"
           "xform sunXform:\n  .children[*] = sun;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 -0.819152 -0.573576 0 0 0.573576 -0.819152 0 0 0 "
           "0 1);\n";
}

// The roof's image on `solver`: the OBJ imported with the quick plastic its diffuse colour
// makes, or with that colour as a Lambert reflector when `lambert`; empty when a step failed.
std::string renderRoof(const std::string& dir, const std::string& solver, bool lambert = false) {
    const std::string obj = dir + "/roof.obj",
                      file = dir + "/roof_" + solver + (lambert ? "_lambert" : "");
    writeFile(obj, kRoofObj);
    writeFile(dir + "/roof.mtl", "newmtl white\nKd 0.8 0.8 0.8\n");
    writeFile(dir + "/roof.ksa", roofScene());
    return renderImport(dir + "/roof.ksa", obj, file, solver, korvel_test::figureLevel(19),
                        korvel_test::kChecksFigures ? 0.5 : 0.01,
                        [lambert](Scene& scene) { return !lambert || givePlainEverywhere(scene); });
}

// The image row of the roof's point y (x = 0): the camera's axis meets the roof at its centre.
double roofRow(double y) { return 32 - kRoofLens / 36.0 * kSize * y / (y + 60); }

// A sunlit quick plastic whose normals lean away from the camera reads the same on both solvers
// over the whole roof and no pixel of it is black. The legacy solver lost the sun over the
// roof's back (its light paths gave up where the sun was below the unbent normals, and a blend's
// connections to the camera were evaluated in frames that did not bend), and the main solver
// sided the sun by the unbent normal, which left the back black. Where the frame leans the camera
// sees the plastic at a grazing angle, where the coat keeps only 1 - F of the light that leaves
// it toward the camera: the legacy solver took the coat's transmission at the light instead and
// read the roof 4 to 14 % brighter there, 10 % over the leaning half (from 0.5 on). Both hold
// 4 % window by window over the whole roof and 3 % over the leaning half together (which reads
// within 1.3 % at levels 17 to 21), and a Lambert reflector of the same colour 5 % (a legacy
// window's mean spreads by up to 1.5 % over seeds; the test's seed is fixed).
TEST(CliShadingNormals, ASunlitPlasticWithLeaningNormalsAgreesOnBothSolvers) {
    const std::string dir = freshDir("shading_normals_roof");
    const double ts[] = {0.1, 0.3, 0.5, 0.65, 0.8, 0.92};
    for (const bool lambert : {false, true}) {
        SCOPED_TRACE(lambert ? "Lambert" : "plastic");
        std::vector<std::vector<Window>> readings;
        for (const char* solver : {"vantor", "corin"}) {
            const std::string image = renderRoof(dir, solver, lambert);
            ASSERT_FALSE(image.empty()) << solver;
            std::vector<Window> row;
            for (const double t : ts) {
                Window w{0, 0};
                for (const double x : {-6.0, 0.0, 6.0}) {
                    const Window part = windowMean(image, 32 + x, roofRow(-2 + 4 * t), 1.5);
                    w.mean += part.mean / 3;
                    w.black += part.black;
                }
                row.push_back(w);
            }
            readings.push_back(row);
        }
        if (!korvel_test::kChecksFigures) continue;
        double leanMain = 0, leanLegacy = 0;
        for (size_t k = 0; k < std::size(ts); ++k) {
            const Window &main = readings[0][k], &legacy = readings[1][k];
            if (ts[k] >= 0.5) {
                leanMain += main.mean;
                leanLegacy += legacy.mean;
            }
            const double bound = lambert ? 0.05 : 0.04;
            std::printf("%s at %.2f: main %.4f, legacy %.4f\n", lambert ? "Lambert" : "plastic",
                        ts[k], main.mean, legacy.mean);
            EXPECT_GT(main.mean, lambert ? 0.03 : 0.05) << "at " << ts[k];
            EXPECT_NEAR(legacy.mean, main.mean, bound * main.mean) << "at " << ts[k];
            EXPECT_EQ(main.black + legacy.black, 0) << "at " << ts[k];
        }
        std::printf("%s over the leaning half: legacy / main %.4f\n",
                    lambert ? "Lambert" : "plastic", leanLegacy / leanMain);
        EXPECT_NEAR(leanLegacy / leanMain, 1, lambert ? 0.05 : 0.03);
    }
}

}  // namespace
