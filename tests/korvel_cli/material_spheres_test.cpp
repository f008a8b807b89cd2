// The bundled scenes of the material smart nodes, rendered by korvel_cli: every smart node
// yields a network the render core knows, and the spheres show their materials' colours. Both
// scenes share one camera and sphere size.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::Mean;
using korvel_cli_test::runCli;

// The scene's camera: 50 mm on a 36 mm sensor over 96 x 64 pixels, spheres 16 units away.
constexpr int kWidth = 96, kHeight = 64;
constexpr double kPixelsPerUnit = 50.0 / 36.0 * kWidth / 16.0;

// The mean colour of a small disc inside the image of the sphere centred at (x, z).
Mean sphereMean(const std::vector<unsigned char>& pixels, int channels, double x, double z) {
    const double cx = kWidth / 2.0 + x * kPixelsPerUnit;
    const double cy = kHeight / 2.0 - z * kPixelsPerUnit;
    Mean m;
    int n = 0;
    for (int py = 0; py < kHeight; ++py) {
        for (int px = 0; px < kWidth; ++px) {
            const double dx = px + 0.5 - cx, dy = py + 0.5 - cy;
            if (dx * dx + dy * dy > 16) continue;
            const unsigned char* p = &pixels[(py * kWidth + px) * channels];
            m.r += p[0], m.g += p[1], m.b += p[2];
            ++n;
        }
    }
    if (n) m.r /= n, m.g /= n, m.b /= n;
    return m;
}

// Renders a bundled scene into pixels (channels per pixel), with no missing output node, unknown
// material type or unread IOR data in the log.
void renderScene(const char* scene, std::vector<unsigned char>& pixels, int& channels) {
    const std::string dir = freshDir(scene);
    const std::string png = dir + "/spheres.png";
    const CliRun run =
        runCli({std::string("-i:" KORVEL_TEST_DATA_DIR "/scene/") + scene + ".ksa", "-o:" + png});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    for (const char* line :
         {"failed to produce an output node", "Unrecognized material type", "failed to load IOR"}) {
        EXPECT_EQ(korvel_cli_test::countOf(run.out + run.err, line), 0u) << line << run.out;
    }

    korvel_cli_test::Image8 image = korvel_cli_test::readImage(png, run.out);
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);
    channels = image.channels;
    pixels = std::move(image.pixels);
}

TEST(CliMaterialSpheres, SimpleMaterialNodesRender) {
    std::vector<unsigned char> pixels;
    int channels = 0;
    ASSERT_NO_FATAL_FAILURE(renderScene("material_spheres", pixels, channels));

    struct Sphere {
        const char* type;
        double x, z;
    };
    const Sphere spheres[] = {{"glass", -3, 1.5},    {"water", 0, 1.5},
                              {"ceramic", 3, 1.5},   {"plastic", -3, -1.5},
                              {"urethane", 0, -1.5}, {"polypropylene", 3, -1.5}};
    for (const Sphere& s : spheres) {
        const Mean m = sphereMean(pixels, channels, s.x, s.z);
        EXPECT_GT(m.sum(), 30) << s.type << " is black";
    }
    const Mean plastic = sphereMean(pixels, channels, -3, -1.5);
    EXPECT_GT(plastic.b, 2 * plastic.r) << plastic.r << " " << plastic.g << " " << plastic.b;

    // Neutral: the grey ceramic has the hue of the white dome behind the spheres, only darker.
    const Mean dome = sphereMean(pixels, channels, 5.2, 0);  // right of every sphere
    const Mean ceramic = sphereMean(pixels, channels, 3, 1.5);
    ASSERT_GT(ceramic.sum(), 0);
    EXPECT_LT(ceramic.sum(), dome.sum());
    EXPECT_NEAR(ceramic.g / ceramic.r, dome.g / dome.r, 0.05);
    EXPECT_NEAR(ceramic.b / ceramic.r, dome.b / dome.r, 0.05);
    // The blue plastic is not neutral by the same measure.
    EXPECT_GT(plastic.b / (plastic.r + 1) - dome.b / dome.r, 0.5);
}

// Two principled spheres (the right one a red of base weight 2), an uber with a thin film and a
// tinted thin medium, a car paint with flakes and orange peel: none is black, the bright one red.
TEST(CliMaterialSpheres, LayeredMaterialNodesRender) {
    std::vector<unsigned char> pixels;
    int channels = 0;
    ASSERT_NO_FATAL_FAILURE(renderScene("layered_spheres", pixels, channels));
    struct Sphere {
        const char* name;
        double x, z;
    };
    const Sphere spheres[] = {
        {"principled", -3, 1.5}, {"bright", 3, 1.5}, {"uber", -3, -1.5}, {"carPaint", 3, -1.5}};
    for (const Sphere& s : spheres) {
        const Mean m = sphereMean(pixels, channels, s.x, s.z);
        EXPECT_GT(m.sum(), 30) << s.name << " is black";
    }
    // Base weight 2 on a red: bright and red, not the near black of a colour scaled by 1/255.
    // The display curve and the white coat narrow the ratio of the linear (1, 0.4, 0.4).
    const Mean bright = sphereMean(pixels, channels, 3, 1.5);
    EXPECT_GT(bright.r, 1.3 * bright.g) << bright.r << " " << bright.g << " " << bright.b;
    EXPECT_GT(bright.r, 120);
}

// A gold and a silver metal at x = -3 and 0, a glass whose ior follows N-BK7 at x = 3: the
// metals take their colours from their measured tables.
TEST(CliMaterialSpheres, MeasuredMetalsKeepTheirColours) {
    std::vector<unsigned char> pixels;
    int channels = 0;
    ASSERT_NO_FATAL_FAILURE(renderScene("metal_spheres", pixels, channels));
    const Mean gold = sphereMean(pixels, channels, -3, 0);
    const Mean silver = sphereMean(pixels, channels, 0, 0);
    const Mean glass = sphereMean(pixels, channels, 3, 0);
    const Mean dome = sphereMean(pixels, channels, 5.5, 0);
    for (const Mean& m : {gold, silver, glass}) EXPECT_GT(m.sum(), 30);
    // Gold is yellow: red over green over blue, blue far below red.
    EXPECT_GT(gold.r, gold.g) << gold.r << " " << gold.g << " " << gold.b;
    EXPECT_GT(gold.g, gold.b) << gold.r << " " << gold.g << " " << gold.b;
    EXPECT_LT(gold.b, 0.7 * gold.r) << gold.r << " " << gold.g << " " << gold.b;
    // Silver is neutral: the hue of the white dome it reflects.
    ASSERT_GT(silver.r, 0);
    EXPECT_NEAR(silver.g / silver.r, dome.g / dome.r, 0.06);
    EXPECT_NEAR(silver.b / silver.r, dome.b / dome.r, 0.06);
}

// One sphere of radius 1.1 per quick kind in rows at z = 2.5, 0 and -2.5 and columns at
// x = -4.5, -1.5, 1.5 and 4.5, the last a reference material copying a blend from the bundled
// library: every one renders, none is black, the coloured kinds show their colours.
TEST(CliMaterialSpheres, QuickKindsAndAReferenceRender) {
    std::vector<unsigned char> pixels;
    int channels = 0;
    ASSERT_NO_FATAL_FAILURE(renderScene("quick_spheres", pixels, channels));
    struct Sphere {
        const char* kind;
        double x, z;
    };
    const Sphere spheres[] = {
        {"diffuse", -4.5, 2.5}, {"metal", -1.5, 2.5},    {"plastic", 1.5, 2.5},
        {"ceramic", 4.5, 2.5},  {"glass", -4.5, 0},      {"gem", -1.5, 0},
        {"archGlass", 1.5, 0},  {"liquid", 4.5, 0},      {"emitter", -4.5, -2.5},
        {"leaf", -1.5, -2.5},   {"reference", 1.5, -2.5}};
    for (const Sphere& s : spheres)
        EXPECT_GT(sphereMean(pixels, channels, s.x, s.z).sum(), 20) << s.kind;
    const Mean diffuse = sphereMean(pixels, channels, -4.5, 2.5);
    EXPECT_GT(diffuse.r, 1.5 * diffuse.g) << "the red diffuse is not red";
    const Mean plastic = sphereMean(pixels, channels, 1.5, 2.5);
    EXPECT_GT(plastic.b, plastic.r) << "the blue plastic is not blue";
    const Mean emitter = sphereMean(pixels, channels, -4.5, -2.5);
    EXPECT_GT(emitter.sum(), diffuse.sum()) << "the emitter is not the brightest";
    const Mean reference = sphereMean(pixels, channels, 1.5, -2.5);
    const Mean dome = sphereMean(pixels, channels, 4.5, -2.5);  // no sphere there
    EXPECT_GT(std::abs(reference.sum() - dome.sum()), 10) << "the reference shows the dome";
}

// ---- Coated dielectrics on the CPU solver against the legacy one ------------------------------

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// `text` with every occurrence of `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Renders a scene text on `solver` at 128 samples per pixel without denoising.
bool render(korvel_cli_test::Image8& image, const std::string& dir, const std::string& sceneText,
            const std::string& solver) {
    const std::string scene = dir + "/" + solver + ".ksa", png = dir + "/" + solver + ".png";
    korvel_cli_test::writeFile(
        scene,
        replaced(
            sceneText, "beautyPass beauty:\n",
            "beautyPass beauty:\n  .solver = \"" + solver +
                "\";\n  .targetLevel = 16;\n  .saveKsi = -1;\n  .denoiseImage = \"never\";\n"));
    const CliRun run = runCli({"-i:" + scene, "-o:" + png});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    if (run.code != 0) return false;
    image = korvel_cli_test::readImage(png, run.out);
    return image.width == kWidth && image.height == kHeight;
}

std::string sceneText(const char* name) {
    return readText(std::string(KORVEL_TEST_DATA_DIR "/scene/") + name + ".ksa");
}

void expectNear(const Mean& cpu, const Mean& legacy, const char* what) {
    for (auto [a, b] : {std::pair{cpu.r, legacy.r}, {cpu.g, legacy.g}, {cpu.b, legacy.b}})
        EXPECT_NEAR(a, b, 0.1 * b + 1)
            << what << ": " << cpu.r << " " << cpu.g << " " << cpu.b << " against " << legacy.r
            << " " << legacy.g << " " << legacy.b;
}

// Urethane and polypropylene are clear dielectrics under a scattering coat: red and light grey,
// as on the legacy solver, and so are the opaque layered and bare spheres beside them.
TEST(CliMaterialSpheres, TranslucentPlasticsMatchTheLegacySolver) {
    const std::string dir = freshDir("coated_dielectric_spheres");
    const std::string text = replaced(sceneText("material_spheres"), "0.016f", "0.128f");
    korvel_cli_test::Image8 cpu, legacy;
    ASSERT_TRUE(render(cpu, dir, text, "vantor"));
    ASSERT_TRUE(render(legacy, dir, text, "corin"));
    struct Sphere {
        const char* type;
        double x, z;
    };
    const Sphere spheres[] = {{"water", 0, 1.5},
                              {"ceramic", 3, 1.5},
                              {"plastic", -3, -1.5},
                              {"urethane", 0, -1.5},
                              {"polypropylene", 3, -1.5}};
    for (const Sphere& s : spheres)
        expectNear(sphereMean(cpu.pixels, cpu.channels, s.x, s.z),
                   sphereMean(legacy.pixels, legacy.channels, s.x, s.z), s.type);

    const Mean urethane = sphereMean(cpu.pixels, cpu.channels, 0, -1.5);
    EXPECT_GT(urethane.r, 1.3 * urethane.g) << urethane.r << " " << urethane.g;
    // Light grey: the hue of the white dome, nearly as bright.
    const Mean dome = sphereMean(cpu.pixels, cpu.channels, 5.2, 0),
               grey = sphereMean(cpu.pixels, cpu.channels, 3, -1.5);
    ASSERT_GT(grey.r, 0);
    EXPECT_NEAR(grey.g / grey.r, dome.g / dome.r, 0.05);
    EXPECT_NEAR(grey.b / grey.r, dome.b / dome.r, 0.05);
    EXPECT_GT(grey.sum(), 0.8 * dome.sum());
}

// The transmission slot of principled and uber keeps its coat: a principled of transmission
// weight 1 agrees with the legacy solver, and an uber's tinted coat medium reddens its glass.
TEST(CliMaterialSpheres, TheTransmissionSlotKeepsItsCoat) {
    const std::string dir = freshDir("coated_dielectric_slots");
    std::string text = replaced(sceneText("layered_spheres"), "0.016f", "0.128f");
    text = replaced(text, "  .base.metallic           = 0.5;\n", "  .transmission.weight = 1;\n");
    text = replaced(text, "  .thinMedium.weight       = 0.5;\n",
                    "  .thinMedium.weight       = 0.5;\n  .transmission.weight = 1;\n");
    korvel_cli_test::Image8 cpu, legacy;
    ASSERT_TRUE(render(cpu, dir, text, "vantor"));
    ASSERT_TRUE(render(legacy, dir, text, "corin"));
    expectNear(sphereMean(cpu.pixels, cpu.channels, -3, 1.5),
               sphereMean(legacy.pixels, legacy.channels, -3, 1.5), "principled");
    const Mean uber = sphereMean(cpu.pixels, cpu.channels, -3, -1.5);
    expectNear(uber, sphereMean(legacy.pixels, legacy.channels, -3, -1.5), "uber");
    EXPECT_GT(uber.r, 1.2 * uber.g) << uber.r << " " << uber.g << " " << uber.b;
}

}  // namespace
