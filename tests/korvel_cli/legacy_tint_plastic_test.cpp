// Quick materials on both solvers against what their lobes give in closed form: a glass of no
// depth takes its colour as a tint of what crosses into it, and a sunlit plastic shows its coat's
// microfacet reflection and its diffuse base for the sun's direction and the view's.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"
#include "tests/korvel_cli/test_scenes.h"
#include "tests/support/slowdown.h"

namespace {

using korvel_cli_test::cameraInADome;
using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::pinholeCamera;
using korvel_cli_test::plainBeautyPass;
using korvel_cli_test::runCli;
using korvel_cli_test::sceneHead;
using korvel_cli_test::writeFile;

using Rgb = std::array<double, 3>;

// The linear mean colour of the pixels within `radius` of (cx, cy) in an sRGB image file; all
// -1 when the file cannot be read.
Rgb discMean(const std::string& path, double cx, double cy, double radius) {
    Rgb mean = {-1, -1, -1};
    auto in = OIIO::ImageInput::open(path);
    if (!in) return mean;
    const int w = in->spec().width, h = in->spec().height, channels = in->spec().nchannels;
    std::vector<float> pixels(size_t(w) * h * channels);
    if (!in->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, pixels.data())) return mean;
    mean = {0, 0, 0};
    int n = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            if (dx * dx + dy * dy > radius * radius) continue;
            for (int c = 0; c < 3; ++c) {
                const double v = pixels[(size_t(y) * w + x) * channels + c];
                mean[c] += v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            }
            ++n;
        }
    }
    for (double& m : mean) m /= n;
    return mean;
}

// The extra properties that render the beauty pass on one solver, four threads, no ksi file.
// With `longRender`, at a low level and few samples where the build does not check figures.
std::string solverFragment(bool legacy, bool longRender = false) {
    const bool quick = longRender && !korvel_test::kChecksFigures;
    if (legacy) {
        return "-pf:settings.threads = 4; beauty.solver = \"corin\"; beauty.targetLevel = " +
               std::to_string(quick ? korvel_test::figureLevel(12) : 12) + "; beauty.saveKsi = -1;";
    }
    return std::string("-pf:settings.threads = 4; beauty.samplesLimit = ") +
           (quick ? "0.01;" : "0.1;");
}

// A glass ball of radius 1 eight units in front of a pinhole camera (64 x 64 pixels, 50 mm) in a
// uniform dome of 0.25; the glass of index 1.51 and no depth has `color`.
std::string glassBallScene(const std::string& color) {
    return sceneHead() + "  .children[*] = ballXform;\n" + cameraInADome() +
           "quickMaterial glass:\n  .type = \"glass\";\n  .color = rgba(" + color +
           " 1);\n  .glassIor = 1.51;\n  .glassDepth = 0;\n\n"
           "sphere ball:\n  .radius = 1f;\n\n"
           "xform ballXform:\n  .children[*] = ball;\n  .material = glass;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 8 0 1);\n";
}

// A glass of no depth tints what enters it by its colour c and absorbs nothing inside. In a
// uniform dome all that enters the ball leaves it again, so seen head-on the ball shows
// R + c (1 - R) of the dome, R = ((n - 1) / (n + 1))^2 its reflectance at normal incidence.
// The legacy solver's crossings took no tint: the ball showed the dome untinted.
TEST(CliLegacyTintPlastic, AGlassOfNoDepthTintsByItsColourOnBothSolvers) {
    const std::string dir = freshDir("legacy_depth0_tint");
    const double r0 = std::pow(0.51 / 2.51, 2);
    struct Case {
        const char* color;
        Rgb c;
    };
    const Case cases[] = {{"0.8 0.2 0.2", {0.8, 0.2, 0.2}},
                          {"0.5776 0.5776 0.5776", {0.5776, 0.5776, 0.5776}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.color);
        const std::string scene = dir + "/ball.ksa";
        writeFile(scene, glassBallScene(k.color));
        std::vector<Rgb> ratios;
        for (const bool legacy : {false, true}) {
            SCOPED_TRACE(legacy ? "legacy" : "main");
            const std::string image = dir + (legacy ? "/legacy.png" : "/main.png");
            const CliRun run = runCli({"-i:" + scene, "-o:" + image, solverFragment(legacy)});
            ASSERT_EQ(run.code, 0) << run.out << run.err;
            // The ball's image is 11 pixels in radius: within 3 of its centre the incidence
            // stays within 16 degrees of normal, where R rises by under 1 %.
            const Rgb ball = discMean(image, 32, 32, 3), dome = discMean(image, 3, 3, 2);
            Rgb ratio;
            for (int c = 0; c < 3; ++c) {
                ratio[c] = ball[c] / dome[c];
                const double expected = r0 + k.c[c] * (1 - r0);
                EXPECT_NEAR(ratio[c], expected, 0.03 * expected)
                    << "channel " << c << ": " << ball[c] << " of a dome of " << dome[c];
            }
            ratios.push_back(ratio);
        }
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(ratios[1][c], ratios[0][c], 0.03 * ratios[0][c])
                << "channel " << c << ": legacy " << ratios[1][c] << ", main " << ratios[0][c];
        }
    }
}

constexpr double kPi = std::numbers::pi;

struct Vec {
    double x, y, z;
};

double dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec unit(const Vec& v) {
    const double l = std::sqrt(dot(v, v));
    return {v.x / l, v.y / l, v.z / l};
}

// Unpolarised reflectance of a smooth interface from index 1 into n at incidence cosine c.
double dielectricReflectance(double c, double n) {
    const double s2 = (1 - c * c) / (n * n);
    if (s2 >= 1) return 1;
    const double t = std::sqrt(1 - s2);
    const double rs = (c - n * t) / (c + n * t), rp = (n * c - t) / (n * c + t);
    return 0.5 * (rs * rs + rp * rp);
}

// Isotropic GGX of width a = r^2 for a roughness r: the normal distribution and Smith's masking.
double ggxD(const Vec& m, double a) {
    const double s = (m.x * m.x + m.y * m.y) / (a * a) + m.z * m.z;
    return 1 / (kPi * a * a * s * s);
}

double ggxG1(const Vec& v, double a) {
    const double t2 = (v.x * v.x + v.y * v.y) * a * a / (v.z * v.z);
    return 2 / (1 + std::sqrt(1 + t2));
}

// The quick plastic without translucence: a coat of index 1.2 + 0.25 x specularity and
// roughness half the plastic's over an Oren-Nayar base of the plastic's colour at 50 %
// roughness (sigma^2 = 4 x 0.5^3). The coat reflects by its rough microfacet lobe; what reaches
// the base crosses the coat, which does not bend it, and takes its transmission once, at the
// viewing direction. f(wi, wo) for the light direction wi and the view wo, per unit albedo of
// the base in `base`.
struct PlasticBsdf {
    double coat, base;
};

PlasticBsdf quickPlastic(const Vec& wi, const Vec& wo, double roughness, double specularity) {
    const double n = 1.2 + 0.25 * specularity, r = roughness * 0.5 * 0.01, a = r * r;
    const Vec h = unit({wi.x + wo.x, wi.y + wo.y, wi.z + wo.z});
    const double coat = dielectricReflectance(dot(h, wo), n) * ggxD(h, a) * ggxG1(wi, a) *
                        ggxG1(wo, a) / (4 * wi.z * wo.z);
    const double s2 = 4 * 0.125, A = 1 - 0.5 * s2 / (s2 + 0.33), B = 0.45 * s2 / (s2 + 0.09);
    const double ti = std::acos(wi.z), to = std::acos(wo.z);
    const double cosPhi = (wi.x * wo.x + wi.y * wo.y) /
                          std::sqrt((wi.x * wi.x + wi.y * wi.y) * (wo.x * wo.x + wo.y * wo.y));
    const double orenNayar =
        A + B * std::max(0.0, cosPhi) * std::sin(std::max(ti, to)) * std::tan(std::min(ti, to));
    return {coat, (1 - dielectricReflectance(wo.z, n)) * orenNayar / kPi};
}

// A large plane at z = 0 of `material` (named mat) lit by a directional light of 0.53 degrees
// alone, in the xz plane `sunZenith` degrees from the zenith on the -x side (a negative angle:
// on the +x side); the camera, 20 units away `viewZenith` degrees from the zenith on the +x
// side, looks at the origin through `lens` mm (at 200 mm the 32 x 32 image spans 5 degrees).
std::string sunlitPlaneScene(double sunZenith, const std::string& material, double viewZenith = 45,
                             double lens = 200) {
    const double s = std::sin(sunZenith * kPi / 180), c = std::cos(sunZenith * kPi / 180);
    const double vs = std::sin(viewZenith * kPi / 180), vc = std::cos(viewZenith * kPi / 180);
    const double d = 20;
    auto num = [](double x) { return std::to_string(x); };
    // The light shines along its third row, the camera looks along its third.
    const std::string sun =
        num(c) + " 0 " + num(s) + " 0 0 -1 0 0 " + num(s) + " 0 " + num(-c) + " 0 0 0 0 1";
    const std::string cam = "0 1 0 0 " + num(vc) + " 0 " + num(-vs) + " 0 " + num(-vs) + " 0 " +
                            num(-vc) + " 0 " + num(d * vs) + " 0 " + num(d * vc) + " 1";
    return sceneHead() + "  .children[*] = groundXform;\n  .children[*] = sunXform;\n" +
           pinholeCamera({.xform = cam, .size = 32, .focalLength = lens}) + plainBeautyPass() +
           "directionalLight sun:\n  .size = 0.53f;\n\n"
           "xform sunXform:\n  .children[*] = sun;\n  .steps[0].xform = mat4(" +
           sun + ");\n\n" + material +
           "\nplane ground:\n  .sizeX = 1000f;\n  .sizeY = 1000f;\n\n"
           "xform groundXform:\n  .children[*] = ground;\n  .material = mat;\n";
}

std::string quickMaterial(const std::string& type, double color, double roughness) {
    const std::string c = std::to_string(color);
    return "quickMaterial mat:\n  .type = \"" + type + "\";\n  .color = rgba(" + c + " " + c + " " +
           c + " 1);\n  .roughness = " + std::to_string(roughness) +
           ";\n  .specularity = 0.5;\n  .translucence = 0;\n";
}

// Under a sun alone a surface shows L = f(sun, view) E cos(theta_sun). E cos(theta) comes from a
// white Lambert plane under the same sun, which shows E cos(theta) / pi. The legacy solver added
// the multiple-scattering term of a refracting interface to the coat's reflection: a rough coat
// (the plastic's roughness 80) reflected a third more than its lobe 60 degrees from the sun.
// The coat's renormalisation for what single scattering loses, which the closed form leaves
// out, adds up to 3 % to the coat's own share.
TEST(CliLegacyTintPlastic, ASunlitPlasticShowsItsClosedFormOnBothSolvers) {
    const std::string dir = freshDir("legacy_sunlit_plastic");
    const Vec wo = {std::sqrt(0.5), 0, std::sqrt(0.5)};
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "main");
        auto render = [&](double sunZenith, const std::string& material) {
            const std::string scene = dir + "/plane.ksa", image = dir + "/plane.png";
            writeFile(scene, sunlitPlaneScene(sunZenith, material));
            const CliRun run =
                runCli({"-i:" + scene, "-o:" + image, solverFragment(legacy, true)});
            EXPECT_EQ(run.code, 0) << run.out << run.err;
            return discMean(image, 16, 16, 6);
        };
        const Rgb white = render(30, quickMaterial("diffuse", 1, 0));
        for (const double sunZenith : {30.0, 60.0}) {
            const double t = sunZenith * kPi / 180;
            const Vec wi = {-std::sin(t), 0, std::cos(t)};
            for (const double roughness : {40.0, 80.0}) {
                const PlasticBsdf f = quickPlastic(wi, wo, roughness, 0.5);
                for (const double color : {0.5, 0.0}) {
                    SCOPED_TRACE("sun " + std::to_string(sunZenith) + ", roughness " +
                                 std::to_string(roughness) + ", colour " + std::to_string(color));
                    const Rgb plastic =
                        render(sunZenith, quickMaterial("plastic", color, roughness));
                    const double tolerance = color > 0 ? 0.03 : 0.05;
                    for (int c = 0; c < 3 && korvel_test::kChecksFigures; ++c) {
                        const double eCos = white[c] * kPi * std::cos(t) / std::cos(kPi / 6);
                        const double expected = (f.coat + color * f.base) * eCos;
                        EXPECT_NEAR(plastic[c], expected, tolerance * expected)
                            << "channel " << c << ": coat " << f.coat * eCos << ", base "
                            << color * f.base * eCos;
                    }
                }
            }
        }
    }
}

// The coat's transmission 1 - F(d . m) averaged over the microfacet normals m that a direction
// d sees (GGX of width a), among those that mirror d above the surface, as the walks draw them;
// 1 - F(d . n) for a smooth coat.
double visibleTransmission(const Vec& d, double a, double n) {
    if (a == 0) return 1 - dielectricReflectance(d.z, n);
    constexpr int kSteps = 400;
    double sum = 0, weight = 0;
    for (int i = 0; i < kSteps; ++i) {
        const double theta = (i + 0.5) / kSteps * kPi / 2;
        for (int j = 0; j < 2 * kSteps; ++j) {
            const double phi = (j + 0.5) / kSteps * kPi;
            const Vec m = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                           std::cos(theta)};
            const double c = dot(m, d);
            if (c <= 0 || 2 * c * m.z - d.z <= 0) continue;
            const double w = c * ggxD(m, a) * std::sin(theta);
            sum += w * (1 - dielectricReflectance(c, n));
            weight += w;
        }
    }
    return sum / weight;
}

// At a grazing view the light that reaches the base leaves the coat toward the viewer, and
// there the coat keeps only 1 - F of it. Both solvers' walks draw the coat's microfacet normal
// for the view and weigh the base by 1 - F there; the legacy solver's connections took it at
// the light instead, near the normal, and read the plastic 12 to 34 % brighter at 78 degrees
// (49 % for a smooth coat at 80 degrees). The base's share, the plastic of colour 0.5 less the same
// plastic of colour 0 (its coat alone), per unit albedo, is its Oren-Nayar term times the view's
// average transmission on either solver. Suns on both sides, off the coat's highlight, which
// would clip the image.
TEST(CliLegacyTintPlastic, AtAGrazingViewBothSolversTakeTheCoatsTransmissionAtTheView) {
    const std::string dir = freshDir("legacy_grazing_plastic");
    const double n = 1.2 + 0.25 * 0.5;
    const struct {
        double view, sun, roughness;
    } cases[] = {{78, 35, 40}, {78, -35, 80}, {78, -65, 40},
                 {80, 35, 0},  {75, -35, 40}, {45, 35, 40}};
    // The instrumented builds run the paths of the first two cases only.
    const size_t caseCount = korvel_test::kChecksFigures ? std::size(cases) : 2;
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "main");
        auto render = [&](const auto& k, const std::string& material) {
            const std::string scene = dir + "/plane.ksa", image = dir + "/plane.png";
            writeFile(scene, sunlitPlaneScene(k.sun, material, k.view, 400));
            const CliRun run =
                runCli({"-i:" + scene, "-o:" + image, solverFragment(legacy, true)});
            EXPECT_EQ(run.code, 0) << run.out << run.err;
            return discMean(image, 16, 16, 6);
        };
        // A white Lambert plane shows E cos(theta) / pi from any view: one image per sun.
        std::map<double, Rgb> whites;
        for (size_t i = 0; i < caseCount; ++i) {
            const auto& k = cases[i];
            SCOPED_TRACE("view " + std::to_string(k.view) + ", sun " + std::to_string(k.sun) +
                         ", roughness " + std::to_string(k.roughness));
            const double view = k.view * kPi / 180, t = k.sun * kPi / 180;
            const Vec wo = {std::sin(view), 0, std::cos(view)}, wi = {-std::sin(t), 0, std::cos(t)};
            if (!whites.count(k.sun)) whites[k.sun] = render(k, quickMaterial("diffuse", 1, 0));
            const Rgb& white = whites[k.sun];
            const double a = std::pow(k.roughness * 0.005, 2);
            // Oren-Nayar / pi per unit albedo, with the coat's transmission taken out.
            const double orenNayar =
                quickPlastic(wi, wo, k.roughness, 0.5).base / (1 - dielectricReflectance(wo.z, n));
            const double expected = orenNayar * visibleTransmission(wo, a, n) * kPi;
            const Rgb full = render(k, quickMaterial("plastic", 0.5, k.roughness));
            const Rgb coat = render(k, quickMaterial("plastic", 0, k.roughness));
            std::printf("%s, view %g, sun %g, roughness %g: base %.4f (closed form %.4f)\n",
                        legacy ? "legacy" : "main", k.view, k.sun, k.roughness,
                        (full[0] - coat[0]) / 0.5 / white[0], expected);
            for (int c = 0; c < 3 && korvel_test::kChecksFigures; ++c) {
                const double base = (full[c] - coat[c]) / 0.5 / white[c];
                EXPECT_NEAR(base, expected, 0.03 * expected)
                    << "channel " << c << ": taken at the light "
                    << orenNayar * visibleTransmission(wi, a, n) * kPi;
            }
        }
    }
}

}  // namespace
