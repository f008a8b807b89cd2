/*
 * Exports a small host scene, writes it to a file and reads that file into a second scene, where
 * the nodes, links and parents are checked. One shared builder makes the shading network with or
 * without a light, so the two tests differ only in what the light brings. A link is compared as
 * text of the form node.output.
 */
#include <cstdio>
#include <string>

#include "exporter_fixture.h"
#include "korvel_sdk/path.h"

using namespace hl::korvel_rara;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;

namespace {

class SceneExportTest : public exporter_test::ExporterFixture {
protected:
    /// A korvel material whose reflectance a placed file texture drives, and a live-lights
    /// node; with a light, a point light under a hidden group.
    void build(bool withLight) {
        scriptProgressBar();
        registerType("korvelLambert", [] {
            MFnNumericAttribute in, out;
            // The output is added only if the input was, and the first failing status is what the
            // registration gets.
            const MStatus status = MPxNode::addAttribute(in.createColor("reflectance", "reflectance"));
            return status ? MPxNode::addAttribute(out.createColor("outColor", "outColor")) : status;
        });
        registerType("korvelLiveLights");
        const MObject paint = node("korvelLambert", "paint");
        const MObject file = node("file", "wood");
        const MObject place = node("place2dTexture", "woodPlace");
        // The chain runs from woodPlace.outUV to wood.uvCoord, and from wood.outColor to
        // paint.reflectance. The ASSERTs leave build() only; the calling test still goes on.
        ASSERT_EQ(connect(plug(place, "outUV"), plug(file, "uvCoord")), MS::kSuccess);
        ASSERT_EQ(connect(plug(file, "outColor"), plug(paint, "reflectance")), MS::kSuccess);
        plug(file, "fileTextureName").setValue("/maps/wood.png");
        node("korvelLiveLights", "live");
        if (!withLight) return;
        const MObject group = dag("transform", "hidden");
        // The group is hidden on purpose: the lamp below it must still reach the file, along with
        // both of its transforms.
        ASSERT_EQ(plug(group, "visibility").setValue(false), MS::kSuccess);
        const MObject lampXform = dag("transform", "lampXform", group);
        dag("pointLight", "lamp", lampXform);
    }
    /// The exported scene written as ksa and read back into a new scene.
    Scene writtenAndRead(const char* file) {
        // The temporary folder is shared, so each test passes a file name of its own.
        const std::string path = ::testing::TempDir() + file;
        EXPECT_TRUE(scene().write(path.c_str()));
        // A new scene, so whatever is found in it came through the file.
        Scene back;
        EXPECT_TRUE(back.loadDefs(""));
        EXPECT_TRUE(back.read(path.c_str()));
        std::remove(path.c_str());
        return back;
    }
    static std::string source(const hl::korvel_sdk::Input& input) {
        // Gives an empty string for an unlinked input, so a missing link shows up as a plain text
        // mismatch.
        if (!input.connected() || !input.output()) return "";
        return std::string(input.output().node().name().buf()) + "." + input.output().name().buf();
    }
};

}  // namespace

TEST_F(SceneExportTest, TheWrittenSceneHoldsTheNetworkTheLightChainAndTheLiveLights) {
    build(true);
    RaraProgress progress;
    ASSERT_EQ(exporter->exportScene(&progress), MS::kSuccess);
    // The link is checked before writing too, which tells a fault in the export from one in the
    // file.
    EXPECT_EQ(source(scene().findNode("paint")["reflectance"]), "wood.outColor");
    Scene back = writtenAndRead("rara_scene_export.ksa");

    const Node paint = back.findNode("paint");
    ASSERT_TRUE(paint);
    EXPECT_EQ(source(paint["reflectance"]), "wood.outColor");
    const Node wood = back.findNode("wood");
    ASSERT_TRUE(wood);
    EXPECT_STREQ(wood.type().buf(), "fileTexture");
    EXPECT_EQ(source(wood["uvCoord"]), "woodPlace.outUV");

    const Node lamp = back.findNode("lamp");
    ASSERT_TRUE(lamp);
    EXPECT_STREQ(lamp.type().buf(), "pointLight");
    const auto paths = back.pathsTo(lamp, false);
    ASSERT_EQ(paths.size(), 1u);
    // Parents count upwards from the lamp: 0 is its own transform, 1 the group above.
    EXPECT_STREQ(paths[0].parent(0).name().buf(), "lampXform");
    EXPECT_STREQ(paths[0].parent(1).name().buf(), "hidden");

    const Node live = back.findNode("live");
    ASSERT_TRUE(live);
    EXPECT_STREQ(live.type().buf(), "liveLights");
}

TEST_F(SceneExportTest, WithoutALightTheSceneGetsTheColourDome) {
    // The live-lights node is still built here, so it alone does not keep the dome away.
    build(false);
    RaraProgress progress;
    ASSERT_EQ(exporter->exportScene(&progress), MS::kSuccess);
    Scene back = writtenAndRead("rara_scene_export_dark.ksa");
    const Node dome = back.settings()["environment"].asNode(false);
    ASSERT_TRUE(dome);
    EXPECT_TRUE(dome.isTypeOf("colorDome"));
}
