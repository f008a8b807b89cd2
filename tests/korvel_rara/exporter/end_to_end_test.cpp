/*
 * Builds one complete host scene, sends it through the exporter and checks the result in three
 * ways: read back from a written file, rendered by the command-line renderer, and rendered live by
 * an engine while a light is edited. The fixture builds the scene before each test, so a test only
 * exports it and looks at the outcome. In the live test the engine delivers images to an observer
 * that keeps one mean per image, and the test polls those means until the edit shows.
 */
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "geometry_fixture.h"
#include "korvel_sdk/engine.h"
#include "rara/MImage.h"

using namespace hl::korvel_rara;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;
using rara_host::CommandAnswer;
namespace fs = std::filesystem;

namespace {

/// The mean brightness of every image the engine delivers, taken while the pixels are valid.
class BrightnessLog : public hl::korvel_sdk::EngineObserver {
public:
    // Images can arrive while the test is reading the list, so the sum is taken without the lock
    // and only the append holds it. Images without float pixels or without any area are skipped,
    // which also keeps the divisor above zero. One pixel of (0.2, 0.4, 0.6) sums to 1.2 and gives
    // a mean of 0.4.
    void onImage(hl::String, hl::korvel_sdk::Image image) override {
        const uint64_t n = image.width() * image.height();
        const hl::math::RgbT<float>* pixels = image.rgbf();
        if (!pixels || n == 0) return;
        double sum = 0;
        for (uint64_t i = 0; i < n; ++i) sum += pixels[i].r + pixels[i].g + pixels[i].b;
        std::lock_guard<std::mutex> lock(mutex);
        means.push_back(sum / double(3 * n));
    }
    // Returns a copy, so the caller can walk through it without the lock while more images come
    // in.
    std::vector<double> list() {
        std::lock_guard<std::mutex> lock(mutex);
        return means;
    }
    /// Waits (generously) until the test's condition holds on the means.
    template <class F>
    bool waitFor(F&& condition) {
        // The steady clock keeps the limit right even if the system time is changed during the
        // wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition(list())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // One last look, for an image that arrived during the final sleep.
        return condition(list());
    }

private:
    std::mutex mutex;
    std::vector<double> means;
};

/// One host scene through the whole exporter: a camera, a grouped cube with two shading
/// groups, a point light, a particle instancer of the cube and the render settings.
class EndToEndTest : public exporter_test::GeometryFixture {
protected:
    // The order matters: the folder has to exist before buildScene writes the texture into it, and
    // both plug-in types have to be registered before buildScene creates nodes of them.
    void SetUp() override {
        GeometryFixture::SetUp();
        folder = testFolder("rara_e2e_");
        answerErrorBoxes();
        rara_host::answer("file -q -sn", CommandAnswer::ofString((folder / "shot.rsc").string()));
        ASSERT_EQ(rara_host::createRenderGlobals(64, 64), MS::kSuccess);
        for (const char* type : {"korvelPlastic", "korvelSettings"}) {
            const std::string name(type);
            // The name is captured by value, since the loop's own string is gone after this pass.
            // A type without an initialize function reports failure.
            registerType(type, [name] {
                const auto& info = nodes::nodeInfo(nodes::nodeInfos(), name.c_str());
                return info.initialize ? info.initialize() : MStatus(MS::kFailure);
            });
        }
        buildScene();
    }
    void TearDown() override {
        fs::remove_all(folder);
        GeometryFixture::TearDown();
    }

    /// A cube with UVs so the file texture has coordinates to read.
    static rara_host::MeshArrays uvCube() {
        rara_host::MeshArrays m = cube();
        // Four shared UV points are the corners of the unit square. The loops add 6 x 4 = 24 ids,
        // one per face corner, so each face shows the whole texture.
        rara_host::UvSetArrays uv{"map1", {0, 1, 1, 0}, {0, 0, 1, 1}, {}};
        for (int f = 0; f < 6; ++f)
            for (int c = 0; c < 4; ++c) uv.ids.push_back(c);
        m.uvSets = {uv};
        return m;
    }
    void buildScene() {
        // a 2 x 2 texture the file node reads
        texture = (folder / "wood.ppm").string();
        // The pixel data is 2 x 2 pixels of 3 bytes, hence the length of 12. Binary mode keeps the
        // bytes unchanged, and the temporary stream is closed before any node reads the file.
        std::ofstream(texture, std::ios::binary)
            << "P6\n2 2\n255\n"
            << std::string("\xc0\x80\x40\xc0\x80\x40\xc0\x80\x40\xc0\x80\x40", 12);

        const MObject cam = dag("transform", "cam");
        rara_host::setTranslate(cam, 0.5, 0.5, 6);
        camShape = dag("camera", "camShape", cam);
        // EV 14 is for daylight; the lamp lights this scene
        ASSERT_EQ(plug(camShape, "korvelEV").setValue(7.0f), MS::kSuccess);

        const MObject group = dag("transform", "grp");
        box = dag("mesh", "boxShape", dag("transform", "box", group));
        ASSERT_EQ(rara_host::setMesh(box, uvCube()), MS::kSuccess);

        const MObject lambert = node("lambert", "lam");
        const MObject file = node("file", "wood");
        const MObject place = node("place2dTexture", "woodPlace");
        ASSERT_EQ(plug(file, "fileTextureName").setValue(MString(texture.c_str())), MS::kSuccess);
        // The chain runs from placement to file to lambert to shading group. The read-back test
        // follows the same links from the other end.
        ASSERT_EQ(connect(plug(place, "outUV"), plug(file, "uvCoord")), MS::kSuccess);
        ASSERT_EQ(connect(plug(file, "outColor"), plug(lambert, "color")), MS::kSuccess);
        const MObject lamSG = node("shadingEngine", "lamSG");
        ASSERT_EQ(connect(plug(lambert, "outColor"), plug(lamSG, "surfaceShader")), MS::kSuccess);
        const MObject plastic = node("korvelPlastic", "shell");
        const MObject plasticSG = node("shadingEngine", "shellSG");
        ASSERT_EQ(connect(plug(plastic, "outColor"), plug(plasticSG, "surfaceShader")),
                  MS::kSuccess);
        // The groups share out the six faces without overlap, three each. The read-back test
        // relies on this split when it expects 3 indices for the second material.
        ASSERT_EQ(rara_host::assignShadingGroup(box, lamSG, 0, {0, 1, 2}), MS::kSuccess);
        ASSERT_EQ(rara_host::assignShadingGroup(box, plasticSG, 0, {3, 4, 5}), MS::kSuccess);

        const MObject lamp = dag("transform", "lamp");
        rara_host::setTranslate(lamp, 0.5, 2, 4);
        bulb = dag("pointLight", "bulbShape", lamp);
        ASSERT_EQ(plug(bulb, "intensity").setValue(20.0f), MS::kSuccess);

        const MObject instancer = dag("instancer", "inst");
        rara_host::InstancerArrays arrays;
        arrays.paths = {dagPath("|grp|box")};
        // The translation sits in row 3, so the copies stand 3 units to either side of the
        // original. The start indices have one entry more than there are particles: particle 0
        // uses path indices 0 up to 1 and particle 1 uses 1 up to 2, and both name path 0, the
        // box.
        MMatrix left, right;
        left(3, 0) = -3;
        right(3, 0) = 3;
        arrays.matrices = {left, right};
        arrays.startIndices = {0, 1, 2};
        arrays.pathIndices = {0, 0};
        ASSERT_EQ(rara_host::setInstancer(instancer, arrays), MS::kSuccess);

        node("korvelSettings", "korvelSettings");
        // The render settings are expected to end up with a camera, and this is the view it can be
        // taken from.
        rara_host::setActiveViewCamera(dagPath("|cam|camShape"));
    }

    fs::path folder;
    std::string texture;
    MObject camShape, box, bulb;
};

TEST_F(EndToEndTest, TheWrittenSceneHoldsTheHostScenesNodesLinksAndInputs) {
    const fs::path file = folder / "shot.ksa";
    ASSERT_EQ(exporter->writeFile(file.c_str()), MS::kSuccess);
    // A separate scene, so whatever is found below can only have come from the file. The
    // definitions are loaded before the nodes are read.
    Scene back;
    ASSERT_TRUE(back.loadDefs(""));
    ASSERT_TRUE(back.read(file.c_str()));

    const struct {
        const char* node;
        const char* type;
    } nodes[] = {{"camShape", "camera"},
                 {"cam", "xform"},
                 {"grp", "xform"},
                 {"box", "xform"},
                 {"boxShape", "mesh"},
                 {"lam", "lambert"},
                 {"wood", "fileTexture"},
                 {"woodPlace", "raraTexform"},
                 {"shell", "plastic"},
                 {"bulbShape", "pointLight"},
                 {"korvelSettings", "settings"}};
    for (const auto& n : nodes) {
        const Node found = back.findNode(n.node);
        ASSERT_TRUE(found) << n.node;
        EXPECT_STREQ(found.type().buf(), n.type) << n.node;
    }
    // links: the texture network, the two materials of the cube's faces, the instancer
    const Node lam = back.findNode("lam");
    EXPECT_TRUE(lam["reflectance"].connected());
    EXPECT_STREQ(lam["reflectance"].output().node().name().buf(), "wood");
    EXPECT_STREQ(back.findNode("wood")["uvCoord"].output().node().name().buf(), "woodPlace");
    // the first group's material is the xform's own, the second's covers its faces
    const Node xform = back.findNode("box");
    EXPECT_STREQ(xform["material"].asNode(false).name().buf(), "lam");
    const hl::korvel_sdk::InputVector faces = xform["materials"].inputs();
    // Has to stop the test on a mismatch, because the first element is read right after it.
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_STREQ(faces[0].input("material").asNode(false).name().buf(), "shell");
    EXPECT_EQ(faces[0].input("indices").asBuffer(false).count, 3u);
    // Both particles are held by a single instancer node.
    EXPECT_EQ(back.nodeNames("instancer").size(), 1u);
    EXPECT_NEAR(back.findNode("camShape")["ev"].asReal(false), 7.0, 1e-9);
    EXPECT_TRUE(back.findNode("korvelSettings")["camera"].asNode(false));
}

#ifdef KORVEL_CLI
TEST_F(EndToEndTest, TheWrittenSceneRendersLitWithTheCommandLineRenderer) {
    const fs::path file = folder / "shot.ksx";
    ASSERT_EQ(exporter->writeFile(file.c_str()), MS::kSuccess);
    const fs::path png = folder / "shot.png";
    // The single quotes keep the shell from splitting paths and from touching the line breaks in
    // the pass options. All output goes to cli.log, which becomes the failure message if the
    // renderer returns anything but 0.
    const std::string command =
        std::string("'") + KORVEL_CLI + "' '-i:" + file.string() +
        "' -res:64x64 '-pf:with nnbeautyPass:\n  .samplesLimit = 4f;\n' '-o:" + png.string() +
        "' > '" + (folder / "cli.log").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << std::ifstream(folder / "cli.log").rdbuf();
    MImage image;
    ASSERT_EQ(image.readFromFile(png.c_str()), MS::kSuccess);
    unsigned int width = 0, height = 0;
    image.getSize(width, height);
    ASSERT_EQ(width, 64u);
    ASSERT_EQ(height, 64u);
    // There are 4 bytes per pixel, so row 32, column 32 starts at byte 4 x 2080 = 8320. The sum of
    // three channels can reach 765; more than 30 tells a lit box from a black image.
    const unsigned char* centre = image.pixels() + 4 * (32 * 64 + 32);
    EXPECT_GT(int(centre[0]) + centre[1] + centre[2], 30)
        << int(centre[0]) << " " << int(centre[1]) << " " << int(centre[2]);
}
#endif

TEST_F(EndToEndTest, ALiveEditOfTheLightBrightensTheNextImage) {
    ASSERT_EQ(plug(bulb, "intensity").setValue(0.0005f), MS::kSuccess);  // dim, far from white
    hl::korvel_sdk::Engine engine;
    engine.enableInteractiveMode();
    Scene target = engine.scene();
    // The exporter is bound to the engine's own scene first, so the export and the later edit both
    // land where the engine renders from.
    ASSERT_EQ(exporter->setScene(target, -1.0), MS::kSuccess);
    ASSERT_EQ(exporter->exportScene(), MS::kSuccess);
    ASSERT_TRUE(target.settings(false)["camera"].asNode(false));
    // the light alone lights the box: no dome, few samples
    const Node settings = target.settings(false);
    ASSERT_TRUE(settings);
    // These changes have to follow the export, which is what fills in the settings and the beauty
    // pass.
    settings["environment"] = Node();
    settings["beautyPass"].asNode(false)["samplesLimit"].setReal(4.0);

    BrightnessLog log;
    ASSERT_TRUE(engine.subscribe(&log));
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(log.waitFor([](const std::vector<double>& m) { return !m.empty(); }));
    // The search after the edit starts at this index. A dim image that slips in before the edit
    // does no harm, as it does not reach the brightness asked for.
    const size_t before = log.list().size();
    const double dim = log.list().back();

    ASSERT_EQ(plug(bulb, "intensity").setValue(0.005f), MS::kSuccess);
    {
        // one batch of the shell's interactive loop
        const Scene::EventScope batch(target);
        // The test hands the change to the exporter itself. The second plug is empty because a set
        // value involves no connection, and the enclosing braces end the batch before the wait
        // begins.
        EXPECT_EQ(exporter->updateAttribute(
                      makePlugChange(PlugChange::AttributeSet, plug(bulb, "intensity"), MPlug())),
                  MS::kSuccess);
    }
    const bool brighter = log.waitFor([&](const std::vector<double>& m) {
        // The intensity rises tenfold, so a factor of 1.5 leaves wide room for noise. The small
        // constant keeps a mean of exactly 0 from being beaten by next to nothing.
        for (size_t i = before; i < m.size(); ++i)
            if (m[i] > dim * 1.5 + 1e-6) return true;
        return false;
    });
    // The engine is stopped before the observer is taken off, and the observer is taken off before
    // it goes out of scope.
    engine.stop(true, true);
    engine.unsubscribe(&log);
    std::string all;
    for (double m : log.list()) all += std::to_string(m) + " ";
    EXPECT_TRUE(brighter) << "dim " << dim << ", images " << all;
}

}  // namespace
