/*
 * Walks layers holding a single dome light and checks the node type, strength, colour, orientation
 * and place in the scene settings that come out. Most cases go through a Walk, whose context is
 * adjusted before run; domeOrientation is also called directly with known matrices. The image dome
 * case then compares the walked node with that same function.
 */
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "korvel_sdk/importers/usd/usd_lights.h"
#include "usd_walk_fixture.h"

namespace korvel_usd_import_test {
namespace {

std::string domeUsda(const std::string& body) {
    return "#usda 1.0\ndef DomeLight \"Sky\" {\n" + body + "}\n";
}

// Fills the matrix in its index order from at most nine values; entries not given keep what Mat3
// starts with.
Mat3 mat3(std::initializer_list<double> v) {
    Mat3 m;
    int i = 0;
    for (double x : v) m[i++] = x;
    return m;
}

// An intensity is divided by 100 for as long as it is at least 100: 30000 becomes 300 and then 3,
// 100 becomes 1, and 99.5 stays as it is.
TEST(UsdDome, ColourDomeTakesTheIntensityDownByHundreds) {
    struct Case {
        const char* intensity;
        double multiplier;
    } cases[] = {{"", 1},
                 {"float inputs:intensity = 30000\n", 3},
                 {"float inputs:intensity = 99.5\n", 99.5},
                 {"float inputs:intensity = 100\n", 1}};
    for (const Case& c : cases) {
        Walk w(domeUsda(c.intensity));
        w.run();
        Node dome = w.scene.findNode("car_usd_Sky");
        ASSERT_TRUE(dome);
        EXPECT_EQ(str(dome.type()), "colorDome");
        EXPECT_NEAR(dome["multiplier"].asReal(), c.multiplier, 1e-5) << c.intensity;
        EXPECT_EQ(dome["zenith"].asRgba(), (Rgba{1, 1, 1, 1}));
        EXPECT_EQ(dome["horizon"].asRgba(), (Rgba{1, 1, 1, 1}));
        EXPECT_EQ(w.scene.settings(true)["environment"].asNode(), dome);
    }
}

// The multiplier is the intensity times two to the power of the exposure: 3 * 2 = 6 for one stop,
// 3 for none.
TEST(UsdDome, ExposureDoublesPerStop) {
    for (const char* exposure : {"0", "1"}) {
        Walk w(domeUsda(std::string("float inputs:intensity = 3\n float inputs:exposure = ") +
                        exposure + "\n"));
        w.run();
        Node dome = w.scene.findNode("car_usd_Sky");
        ASSERT_TRUE(dome);
        EXPECT_EQ(dome["multiplier"].asReal(), exposure[0] == '1' ? 6.0 : 3.0);
    }
}

TEST(UsdDome, TemperatureDrivesZenithAndHorizon) {
    Walk w(domeUsda(
        "bool inputs:enableColorTemperature = 1\n float inputs:colorTemperature = 3000\n"));
    w.run();
    Node dome = w.scene.findNode("car_usd_Sky");
    Node t = w.scene.findNode("car_usd_Sky_t");
    ASSERT_TRUE(dome && t);
    EXPECT_EQ(t["value"].asReal(), 3000.0);
    // Both colours are linked to the one temperature node rather than holding a converted colour.
    EXPECT_EQ(dome["zenith"].output().node(), t);
    EXPECT_EQ(dome["horizon"].output().node(), t);
}

TEST(UsdDome, MergingLeavesTheEnvironment) {
    Walk w(domeUsda(""), nullptr, true);
    Node before = w.scene.createNode("skyDome");
    w.scene.settings(true)["environment"].setNode(before);
    w.run();
    EXPECT_TRUE(w.scene.findNode("car_usd_Sky"));
    EXPECT_EQ(w.scene.settings(true)["environment"].asNode(), before);
}

TEST(UsdDome, OrientationProducts) {
    // This is the cosine of a quarter turn as a double gives it, not quite zero. The products
    // below are compared exactly, so the remainder has to be kept.
    const double c = 6.123233995736766e-17;
    const Mat4 rx{{1, 0, 0, 0, 0, c, 1, 0, 0, -1, c, 0, 0, 0, 0, 1}};
    const Mat4 rz{{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    const Mat4 by{{0, 0, 1, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}};
    const Mat4 bz{{0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1}};
    // A turn about Z by a quarter and a move, so that each product differs.
    const Mat4 w{{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}};
    // Takes the rotation part and drops the last row, where these matrices hold the move (5, 6,
    // 7).
    auto upper = [](const Mat4& m) {
        Mat3 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r(i, j) = m(i, j);
        return r;
    };
    EXPECT_EQ(domeOrientation(Mat4::identity(), false, false), mat3({0, 1, 0, -1, 0, 0, 0, 0, 1}));
    // Matrix products do not commute, so the order of the factors is part of what is checked. With
    // the move in the last row, the left factor acts first: rz turns the dome before w places it.
    EXPECT_EQ(domeOrientation(w, false, false), upper(rz * w));
    EXPECT_EQ(domeOrientation(w, true, false), upper(rz * w * rx));
    EXPECT_EQ(domeOrientation(w, true, true), upper(by * rx * rz * w));
    EXPECT_EQ(domeOrientation(w, false, true), upper(bz * rz * w));
}

TEST(UsdDome, TextureThatResolvesGivesAnImageDome) {
    // The process id keeps test runs at the same time apart. An empty file is enough, since the
    // dome type depends on whether the path resolves.
    const std::string file = "/tmp/korvel_dome_" + std::to_string(getpid()) + "_sky.exr";
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fclose(f);
    for (bool present : {true, false}) {
        const std::string path = present ? file : file + ".missing";
        const std::string usda = domeUsda("asset inputs:texture:file = @" + path + "@\n");
        Walk w(usda);
        usd::AssetResolver resolver;
        // The stage made by Walk is replaced by one that uses the resolver, before run reads the
        // texture path.
        w.context.stage = stageOf(usda, &resolver);
        w.context.upAxis = "Y";
        w.run();
        Node dome = w.scene.findNode("car_usd_Sky");
        ASSERT_TRUE(dome);
        EXPECT_EQ(str(dome.type()), present ? "imageDome" : "colorDome");
        if (!present) continue;
        EXPECT_EQ(str(dome.asPath()), file);
        EXPECT_EQ(dome["xform"].asMat3(), domeOrientation(Mat4::identity(), true, false));
        EXPECT_EQ(w.scene.settings(true)["environment"].asNode(), dome);
    }
    std::remove(file.c_str());
}

}  // namespace
}  // namespace korvel_usd_import_test
