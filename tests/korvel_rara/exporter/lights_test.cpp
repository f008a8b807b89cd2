/*
 * Exports host lights of several kinds and compares the engine nodes that come out, then changes
 * or breaks connections and checks how the engine scene follows. A typical test builds a shape
 * with light(), exports it with exported() and reads the node that is mapped to the shape
 * afterwards. A disconnect is first carried out in the host and then reported to updateLight as a
 * PlugChange, because the host change alone does not call the exporter here. Nodes are compared by
 * impl(), which tells a node that was kept from one that was rebuilt. The last test needs no
 * light: it resolves plug names to engine inputs.
 */
#include "exporter_fixture.h"
#include "extensions/extend_rara_nodes.h"
#include "exporter/plug_inputs.h"
#include "rara/MNodeClass.h"

using namespace hl::korvel_rara;
using hl::korvel_sdk::Node;
using exporter_test::attr;

namespace {

class LightsTest : public exporter_test::ExporterFixture {
protected:
    void SetUp() override {
        ExporterFixture::SetUp();
        rara_host::enablePhotometricLight();
        // third-party light classes, known by their type names only
        for (const char* name : {"aiAreaLight", "aiMeshLight", "ambientLight"}) {
            // Each class gets no more than a colour and an intensity of 1, so other values found
            // on its engine node have to come from defaults. A failing ASSERT leaves SetUp at
            // once, and gtest then skips the test body.
            ASSERT_EQ(rara_host::addHostClass(name, static_cast<MFn::Type>(303),
                                              {MFn::kDagNode, MFn::kLight},
                                              {attr("color", "color", 1, 1, 1),
                                               attr("intensity", "double", 1)}),
                      MS::kSuccess);
        }
        // Comes last, when the base fixture is up and the light classes above are registered.
        ASSERT_EQ(extendLights(), MS::kSuccess);
    }
    /// A light shape under its own transform.
    static MObject light(const char* type, const char* name) {
        // The transform is named after the shape, so "panel" hangs under "panelXform"; the test of
        // the exported emitter looks the parent up by that name.
        const MObject parent = dag("transform", (std::string(name) + "Xform").c_str());
        return dag(type, name, parent);
    }
    // Uses EXPECT because gtest's ASSERT macros need a function that returns void. A failed export
    // therefore still returns whatever is mapped, possibly nothing, and callers test the node
    // before they read it. The lookup comes after the export, since exporting a light replaces its
    // node.
    Node exported(const MObject& shape) {
        EXPECT_EQ(exporter->exportLight(MObjectHandle(shape)), MS::kSuccess);
        return exporter->lookupNode(MObjectHandle(shape));
    }
    // The first plug is the destination that lost its source, the second is that former source.
    // Both callers keep this order: light or material first, IES node or texture second.
    static PlugChange broken(const MPlug& a, const MPlug& b) {
        return makePlugChange(PlugChange::ConnectionBroken, a, b);
    }
    /// Breaks the IES link in Rara and reports it from the light's side.
    void unlinkIes(const MObject& ies, const MObject& spot) {
        // The modifier just queues the disconnect; doIt carries it out. The link has to be gone
        // before updateLight is told, because the light is expected to be rebuilt without it. The
        // ASSERTs leave only this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to
        // stop as well.
        MDGModifier mod;
        ASSERT_EQ(mod.disconnect(plug(ies, "message"), plug(spot, "korvelIesLight")), MS::kSuccess);
        ASSERT_EQ(mod.doIt(), MS::kSuccess);
        ASSERT_EQ(exporter->updateLight(broken(plug(spot, "korvelIesLight"), plug(ies, "message"))),
                  MS::kSuccess);
    }
};

}  // namespace

TEST_F(LightsTest, KindsAndIntensitiesFollowTheSceneScale) {
    // The expected values below hold for this scale. The photometric multiplier comes out at 0.01,
    // the others at 1 or 4.
    ASSERT_NEAR(scene().scale()[0], 0.01, 1e-12);  // Rara in centimetres
    // One row per host type: the engine type it becomes, the input that carries its strength and
    // the value expected there. The input differs by row: the photometric and the Arnold area
    // light are read from "multiplier", the rest from "intensity".
    const struct {
        const char* rara;
        const char* engine;
        const char* input;
        double value;
    } cases[] = {{"pointLight", "pointLight", "intensity", 4},
                 {"spotLight", "spotLight", "intensity", 1},
                 {"areaLight", "areaLight", "intensity", 1},
                 {"aiPhotometricLight", "iesLight", "multiplier", 0.01},
                 {"directionalLight", "directionalLight", "intensity", 1},
                 {"aiAreaLight", "areaLight", "multiplier", 1}};
    // Numbers the names light0 to light5 in table order. The lookup of "light5" after the loop
    // depends on aiAreaLight staying the sixth row.
    int i = 0;
    for (const auto& c : cases) {
        const std::string name = "light" + std::to_string(i++);
        const Node engine = exported(light(c.rara, name.c_str()));
        ASSERT_TRUE(engine) << c.rara;
        EXPECT_STREQ(engine.type().buf(), c.engine) << c.rara;
        EXPECT_NEAR(engine[c.input].asReal(false), c.value, 1e-9) << c.rara;
    }
    // an Arnold area light has none of the extension attributes: their defaults
    const Node area = exporter->findNode("light5");
    EXPECT_STREQ(area["shape"].asString(false).buf(), "rectangle");
    EXPECT_EQ(area["sides"].asUInt(false), 4u);
    EXPECT_STREQ(area["output"].asString(false).buf(), "absolute");
}

TEST_F(LightsTest, UnsupportedLightsOnlyLoseTheNodeMappedBefore) {
    for (const char* type : {"aiMeshLight", "ambientLight"}) {
        const MObject shape = light(type, type);
        // Maps an engine light to the shape by hand, so that the export has something to take
        // away. The count is read after this, which makes before - 1 mean that exactly this node
        // went.
        exporter->createNode(MObjectHandle(shape), "pointLight");
        const uint64_t before = scene().nodes("light", false).size();
        // An unsupported type is no error: the export succeeds and leaves the shape unmapped. The
        // null handle after the loop is refused with kInvalidParameter instead.
        EXPECT_EQ(exporter->exportLight(MObjectHandle(shape)), MS::kSuccess);
        EXPECT_FALSE(exporter->lookupNode(MObjectHandle(shape))) << type;
        EXPECT_EQ(scene().nodes("light", false).size(), before - 1) << type;
    }
    EXPECT_EQ(exporter->exportLight(MObjectHandle()), MS::kInvalidParameter);
}

TEST_F(LightsTest, ALightIsRebuiltOnEveryExportAlsoDuringAFullOne) {
    const MObject shape = light("pointLight", "bulb");
    const Node first = exported(shape);
    // With this flag set a light that is already mapped is still built anew, unlike a mesh, which
    // a full export leaves as it is.
    exporter->fullExport = true;
    plug(shape, "intensity").setValue(2.0);
    const Node second = exported(shape);
    exporter->fullExport = false;
    ASSERT_TRUE(second);
    EXPECT_NE(first.impl(), second.impl());
    EXPECT_STREQ(second.name().buf(), "bulb");
    // Intensity 2 gives 8, the same factor of 4 that the point light row of the first test shows.
    // The replacement also has the shape's plain name again.
    EXPECT_NEAR(second["intensity"].asReal(false), 8.0, 1e-9);
}

TEST_F(LightsTest, ASpotLightWithAnIesNodeBecomesAnIesLightUntilUnlinked) {
    // The callback gives the type the one attribute this test sets. The next test registers the
    // type without it and still gets an IES light.
    registerType("korvelIesLight", [] {
        MFnNumericAttribute fn;
        return MPxNode::addAttribute(fn.create("multiplier", "multiplier", MFnNumericData::kDouble));
    });
    const MObject ies = node("korvelIesLight", "ies1");
    plug(ies, "multiplier").setValue(7.0);
    const MObject spot = light("spotLight", "spot1");
    ASSERT_EQ(connect(plug(ies, "message"), plug(spot, "korvelIesLight")), MS::kSuccess);

    const Node engine = exported(spot);
    ASSERT_TRUE(engine);
    EXPECT_STREQ(engine.type().buf(), "iesLight");
    // The 7 arrives unchanged; the scene scale of 0.01 is not applied to it.
    EXPECT_DOUBLE_EQ(engine["multiplier"].asReal(false), 7.0);
    // Light and IES node share one engine node while they are linked. This double mapping is what
    // has to be undone when the link breaks.
    EXPECT_EQ(exporter->lookupNode(MObjectHandle(ies)).impl(), engine.impl());

    ASSERT_NO_FATAL_FAILURE(unlinkIes(ies, spot));
    // No export is called in between: updateLight itself has replaced the node, so it must be
    // looked up again.
    const Node rebuilt = exporter->lookupNode(MObjectHandle(spot));
    ASSERT_TRUE(rebuilt);
    EXPECT_STREQ(rebuilt.type().buf(), "spotLight");

    // linked again: an IES light once more, nothing reported
    lines.clear();
    ASSERT_EQ(connect(plug(ies, "message"), plug(spot, "korvelIesLight")), MS::kSuccess);
    const Node again = exported(spot);
    ASSERT_TRUE(again);
    EXPECT_STREQ(again.type().buf(), "iesLight");
    EXPECT_EQ(countOf(hl::LogType::Error) + countOf(hl::LogType::Warning), 0);
    // One light is left after three builds, so each change of type removed the node before it.
    EXPECT_EQ(scene().nodes("light", false).size(), 1u);
}

// While linked, the IES node was mapped to the spot light's engine node. If that mapping outlived
// the link, deleting or relinking the IES node would act on the light rebuilt since.
TEST_F(LightsTest, AnUnlinkedIesNodeLeavesTheRebuiltSpotLightAlone) {
    registerType("korvelIesLight");
    // what happens to the IES node after its link to the first light is broken
    const struct {
        const char* then;
        bool relink;
    } cases[] = {{"deleted", false}, {"linked to another light", true}};
    int i = 0;
    for (const auto& c : cases) {
        // The suffix keeps the names of the two rounds apart, as both live in one scene.
        const std::string suffix = std::to_string(i++);
        const MObject ies = node("korvelIesLight", ("ies" + suffix).c_str());
        const MObject spot = light("spotLight", ("spot" + suffix).c_str());
        ASSERT_EQ(connect(plug(ies, "message"), plug(spot, "korvelIesLight")), MS::kSuccess);
        ASSERT_STREQ(exported(spot).type().buf(), "iesLight");
        ASSERT_NO_FATAL_FAILURE(unlinkIes(ies, spot));
        const Node rebuilt = exporter->lookupNode(MObjectHandle(spot));
        ASSERT_STREQ(rebuilt.type().buf(), "spotLight");

        if (c.relink) {
            const MObject other = light("spotLight", ("other" + suffix).c_str());
            ASSERT_EQ(connect(plug(ies, "message"), plug(other, "korvelIesLight")), MS::kSuccess);
            EXPECT_STREQ(exported(other).type().buf(), "iesLight") << c.then;
        } else {
            exporter->removeNode(MObjectHandle(ies));
        }
        // Checks both places that could have lost the node: the scene, searched by name, and the
        // exporter's mapping of the shape.
        const Node live = scene().findNode(rebuilt.name());
        EXPECT_EQ(live.impl(), rebuilt.impl()) << c.then;
        EXPECT_EQ(exporter->lookupNode(MObjectHandle(spot)).impl(), rebuilt.impl()) << c.then;
    }
}

TEST_F(LightsTest, APhotometricColourFollowsItsTemperatureSwitch) {
    const MObject shape = light("aiPhotometricLight", "photo");
    const MObject file = node("file", "gel");
    ASSERT_EQ(connect(plug(file, "outColor"), plug(shape, "color")), MS::kSuccess);
    plug(shape, "aiFilename").setValue("/ies/beam.ies");

    Node engine = exported(shape);
    // The file node feeds the host colour, yet the engine input stays unconnected while the
    // temperature switch is off.
    EXPECT_FALSE(engine["color"].connected());
    EXPECT_EQ(std::string(engine.asPath().buf()), "/ies/beam.ies");

    plug(shape, "aiUseColorTemperature").setValue(true);
    plug(shape, "aiColorTemperature").setValue(6503.0f);
    // The handle is fetched anew because the export replaces the light. The temperature node is
    // named after the shape: "photo" gives "photo_temp".
    engine = exported(shape);
    const Node temperature = scene().findNode("photo_temp");
    ASSERT_TRUE(temperature);
    EXPECT_STREQ(temperature.type().buf(), "temperature");
    EXPECT_DOUBLE_EQ(temperature["value"].asReal(false), 6503.0);
    ASSERT_TRUE(engine["color"].connected());
    EXPECT_EQ(engine["color"].output().node().impl(), temperature.impl());
    // re-exported: the same temperature node
    exported(shape);
    // The light is rebuilt again, but the helper node under this name must stay the same one.
    EXPECT_EQ(scene().findNode("photo_temp").impl(), temperature.impl());
}

TEST_F(LightsTest, AnUnexportedEmitterOverrideIsReported) {
    registerType("korvelEmitter");
    const MObject emitter = node("korvelEmitter", "glowMat");
    const MObject spot = light("spotLight", "spot1");
    ASSERT_EQ(connect(plug(emitter, "message"), plug(spot, "korvelEmitter")), MS::kSuccess);
    // The emitter was connected without being exported first, so it has no engine node to use. The
    // light is exported all the same and the gap is reported once.
    EXPECT_TRUE(exported(spot));
    EXPECT_EQ(logged(hl::LogType::Warning, "Failed to find emitter 'glowMat'."), 1);
}

TEST_F(LightsTest, BreakingATextureIntoALambertColourClearsItsReflectance) {
    const MObject lambert = node("lambert", "lam");
    const MObject file = node("file", "wood");
    ASSERT_EQ(connect(plug(file, "outColor"), plug(lambert, "color")), MS::kSuccess);
    // Held across the change on purpose: the material is edited in place, so the same handle must
    // show the cleared input.
    const Node material = exporter->exportShadingNode(MObjectHandle(lambert));
    ASSERT_TRUE(material["reflectance"].connected());

    MDGModifier mod;
    ASSERT_EQ(mod.disconnect(plug(file, "outColor"), plug(lambert, "color")), MS::kSuccess);
    ASSERT_EQ(mod.doIt(), MS::kSuccess);
    ASSERT_EQ(exporter->updateLight(broken(plug(lambert, "color"), plug(file, "outColor"))),
              MS::kSuccess);
    EXPECT_FALSE(material["reflectance"].connected());
    // Without a destination plug there is nothing to clear, and the call fails.
    EXPECT_EQ(exporter->updateLight(broken(MPlug(), plug(file, "outColor"))), MS::kFailure);
}

TEST_F(LightsTest, LiveLightsAreExportedAgainAndTheFlagIsPutBack) {
    registerType("korvelLiveLights", [] {
        MFnNumericAttribute fn;
        return MPxNode::addAttribute(fn.create("gain", "gain", MFnNumericData::kDouble));
    });
    const MObject live = node("korvelLiveLights", "live");
    // Exported once beforehand, so that exportLiveLights has a node to export again.
    ASSERT_EQ(exporter->exportKorvelNode(MObjectHandle(live)), MS::kSuccess);
    // Set to true so that a call which left the flag cleared would show below.
    exporter->fullExport = true;
    EXPECT_EQ(exporter->exportLiveLights(), MS::kSuccess);
    EXPECT_TRUE(exporter->fullExport);
    EXPECT_TRUE(exporter->lookupNode(MObjectHandle(live)));
    EXPECT_TRUE(scene().state()["settings"].asNode(false));
}

TEST_F(LightsTest, AnExportedEmitterOverrideBecomesTheMaterialOfTheLightsXforms) {
    registerType("korvelEmitter");
    const MObject emitter = node("korvelEmitter", "glowMat");
    // Exporting the emitter before the light is what separates this test from the one that expects
    // a warning.
    ASSERT_EQ(exporter->exportKorvelNode(MObjectHandle(emitter)), MS::kSuccess);
    const MObject area = light("spotLight", "panel");
    ASSERT_EQ(connect(plug(emitter, "message"), plug(area, "korvelEmitter")), MS::kSuccess);
    // the DAG walk hands lights to the light exporter
    ASSERT_EQ(exporter->exportDagNode(MObjectHandle(area)), MS::kSuccess);
    const Node engine = exporter->lookupNode(MObjectHandle(area));
    ASSERT_TRUE(engine);
    // The shape has a single transform, hence one path. The material sits on that transform and
    // not on the light node.
    const auto paths = scene().pathsTo(engine, true);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_STREQ(paths[0].parent(0).name().buf(), "panelXform");
    EXPECT_EQ(paths[0].parent(0)["material"].asNode(false).impl(),
              exporter->lookupNode(MObjectHandle(emitter)).impl());
}

TEST_F(LightsTest, PlugNamesResolveToEngineInputs) {
    // The node is called "lines" and its type is "grid": a prefix in a plug name has to match the
    // node's name. Without a prefix the attribute alone decides, as "fillerColor" shows.
    Node grid = scene().createNode("grid", "lines");
    Node world = scene().world(true);
    const struct {
        Node node;
        const char* plug;
        const char* path;  // "" when nothing matches
    } cases[] = {{grid, "lines.lineColor", "color"},
                 {grid, "fillerColor", "background"},
                 {grid, "lines.missing", ""},
                 {grid, "other.color", ""},
                 {grid, "lines.", ""},
                 {world, "world.steps[0].xform", "xform"},
                 {world, "world.steps_xform", ""}};
    for (const auto& c : cases) {
        const hl::korvel_sdk::Input input = findInputForPlug(c.node, c.plug);
        // An input that was not found has no name to read, so it is turned into the empty string
        // the table uses.
        EXPECT_EQ(std::string(input ? input.name().buf() : ""), c.path) << c.plug;
    }
    EXPECT_FALSE(findInputForPlug(Node(), "lines.color"));
}
