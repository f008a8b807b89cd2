/*
 * Converts small networks of host shading nodes into engine nodes and reads the outcome back from
 * the engine scene. A test builds materials, textures and placements, links their plugs, runs one
 * of the exporter's conversions and then checks types, inputs and links of the engine nodes. A
 * conversion yields either the engine node itself or a ShadingValue, whose nodes list gathers what
 * the walk met, in walk order. Conversion has to come before lookupNode, which finds the engine
 * node recorded for a host node. Exporter, scene and log lines belong to the fixture and carry
 * over between the steps of a test.
 */
#include <cmath>

#include "exporter_fixture.h"
#include "korvel_sdk/scene_observer.h"

using namespace hl::korvel_rara;
using hl::korvel_sdk::Node;
using exporter_test::attr;

namespace {

/// Counts the value changes the scene reports.
struct ChangeCounter : hl::korvel_sdk::SceneObserver {
    // Value writes and new links go into the same counter, so 0 means that neither reached the
    // observer while it was subscribed.
    void onInputChanged(hl::korvel_sdk::InputHandle) override { ++changes; }
    void onInputConnected(hl::korvel_sdk::InputHandle) override { ++changes; }
    int changes = 0;
};

class ShadingTest : public exporter_test::ExporterFixture {
protected:
    /// A lambert-family class of the given API type that also has an eccentricity.
    static void addShinyClass(const char* name, int apiType) {
        // A failed ASSERT_EQ returns from this helper but not from the calling test, which then
        // goes on without the class. The defaults matter to the callers: phongLike keeps the
        // eccentricity of 0.3 and is expected back with roughness 30.
        ASSERT_EQ(rara_host::addHostClass(
                      name, static_cast<MFn::Type>(apiType), {},
                      {attr("color", "color", 0.5, 0.5, 0.5), attr("transparency", "color"),
                       attr("ambientColor", "color"), attr("incandescence", "color"),
                       attr("diffuse", "double", 0.8), attr("eccentricity", "double", 0.3),
                       attr("outColor", "color")}),
                  MS::kSuccess);
    }
    static void setColor(const MObject& n, const char* name, float r, float g, float b) {
        const std::string base(name);
        // The colour is written through its three child plugs, so "color" becomes colorR, colorG
        // and colorB. The name passed in has to be that of a compound with children so named.
        ASSERT_EQ(plug(n, (base + "R").c_str()).setValue(r), MS::kSuccess);
        ASSERT_EQ(plug(n, (base + "G").c_str()).setValue(g), MS::kSuccess);
        ASSERT_EQ(plug(n, (base + "B").c_str()).setValue(b), MS::kSuccess);
    }
    static MObject placedFile(const char* name, const char* placement) {
        const MObject file = node("file", name);
        const MObject place = node("place2dTexture", placement);
        // EXPECT_EQ is used because ASSERT_EQ cannot stand in a function that returns a value. The
        // link made here shows up on the engine side as "woodPlace.outUV" when the placement is
        // called woodPlace.
        EXPECT_EQ(connect(plug(place, "outUV"), plug(file, "uvCoord")), MS::kSuccess);
        return file;
    }
    /// The output the input is connected to, as "node.output", or "".
    static std::string source(const hl::korvel_sdk::Input& input) {
        const hl::korvel_sdk::Output out = input.output();
        // Both a missing link and a null output give "", so a test can compare with "" to check
        // that an input was left free.
        if (!input.connected() || !out) return "";
        return std::string(out.node().name().buf()) + "." + out.name().buf();
    }
};

}  // namespace

// The engine type follows from the values as well as from the class: three nodes of the same
// lambert class become a lambert, an emitter and a dielectric, depending on incandescence and
// transparency.
TEST_F(ShadingTest, MaterialsMapOntoEngineTypesByTheirValues) {
    // The classes have to be registered before node() can create instances of them below.
    addShinyClass("phongLike", 373);
    addShinyClass("phongELike", 374);
    const MObject lambert = node("lambert", "lam");
    const MObject glow = node("lambert", "glow");
    setColor(glow, "incandescence", 1, 0.5, 0);
    const MObject phong = node("phongLike", "phong");
    const MObject phongE = node("phongELike", "phongE");
    ASSERT_EQ(plug(phongE, "eccentricity").setValue(0.5), MS::kSuccess);
    const MObject glass = node("lambert", "glass");
    setColor(glass, "transparency", 1, 1, 1);

    struct Case {
        MObject node;
        const char* type;
        const char* input;
        double value;
    };
    // The glow's incandescence of (1, 0.5, 0) has an HSL lightness of (1 + 0) / 2 = 0.5, and ten
    // times that is the expected energy of 5. The two shiny classes differ in API type and end up
    // with different conductor roughness: 30 at eccentricity 0.3 for one, 100 at 0.5 for the
    // other.
    const Case cases[] = {{lambert, "lambert", "", 0},         {glow, "emitter", "energy", 5},
                          {phong, "conductor", "roughness", 30}, {phongE, "conductor", "roughness", 100},
                          {glass, "dielectric", "ior", 1.51}};
    for (const Case& c : cases) {
        const Node m = exporter->exportShadingNode(MObjectHandle(c.node));
        ASSERT_TRUE(m) << c.type;
        EXPECT_STREQ(m.type().buf(), c.type);
        // An empty input name marks a case that checks the type alone. The lambert is such a case;
        // its reflectance is read after the loop.
        if (*c.input) {
            EXPECT_NEAR(m[c.input].asReal(false), c.value, 1e-6) << c.type;
        }
    }
    // Reflectance is the colour scaled by diffuse: the default grey of 0.5 times the default
    // diffuse of 0.8 gives 0.4 in each channel.
    const auto reflectance = exporter->lookupNode(MObjectHandle(lambert))["reflectance"].asRgba(false);
    EXPECT_NEAR(reflectance.r, 0.4, 1e-6);
    EXPECT_NEAR(reflectance.g, 0.4, 1e-6);
    EXPECT_NEAR(reflectance.b, 0.4, 1e-6);
    const Node dielectric = exporter->lookupNode(MObjectHandle(glass));
    EXPECT_DOUBLE_EQ(dielectric["roughness"].asReal(false), 0.0);
    EXPECT_DOUBLE_EQ(dielectric["depth"].asReal(false), 3.0);

    // The conductor carries a second node in its "layer" input, named after the material with
    // "_layer" added. Here the eccentricity of 0.5 shows up in the layer as roughness 25, while
    // the conductor itself stays at 100.
    const Node coated = exporter->lookupNode(MObjectHandle(phongE));
    const Node layer = coated["layer"].asNode(false);
    ASSERT_TRUE(layer);
    EXPECT_STREQ(layer.name().buf(), "phongE_layer");
    EXPECT_NEAR(layer["ior"].asReal(false), 1.15, 1e-12);
    EXPECT_NEAR(layer["roughness"].asReal(false), 25.0, 1e-9);
    // a second conversion reuses the layer
    exporter->exportShadingNode(MObjectHandle(phongE));
    EXPECT_EQ(coated["layer"].asNode(false).impl(), layer.impl());
    // Comparing impl() shows that the link still points at the same node; this line also rules out
    // a stray duplicate left in the scene under a numbered name.
    EXPECT_FALSE(scene().findNode("phongE_layer1"));
}

TEST_F(ShadingTest, StandardSurfacesChooseByEmissionTransmissionAndSpecular) {
    // A negative roughness means that the case does not check that input, as for the emitter.
    struct Case {
        double diffuseRoughness, transmission, emission;
        const char* type;
        double roughness;
    };
    // Rows one and two show the conductor's roughness going from 50 to 100 as diffuseRoughness
    // goes from 0 to 1. An emission of 0.001 is still too weak to make an emitter, while 0.5 does,
    // so the switch lies somewhere between them and not at zero.
    const Case cases[] = {{0, 0, 0, "conductor", 50},  {1, 0, 0, "conductor", 100},
                          {0, 1, 0, "dielectric", 1},  {0, 0, 0.001, "conductor", 50},
                          {0, 0, 0.5, "emitter", -1}};
    int i = 0;
    for (const Case& c : cases) {
        // Each case gets a node of its own. A material that has been converted keeps its engine
        // type, so reusing one node would carry the type of the first row into the later ones.
        const std::string name = "surface" + std::to_string(i++);
        const MObject s = node("standardSurface", name.c_str());
        plug(s, "diffuseRoughness").setValue(c.diffuseRoughness);
        plug(s, "transmission").setValue(c.transmission);
        plug(s, "emission").setValue(c.emission);
        const Node m = exporter->exportShadingNode(MObjectHandle(s));
        ASSERT_TRUE(m);
        EXPECT_STREQ(m.type().buf(), c.type) << name;
        if (c.roughness >= 0) {
            EXPECT_NEAR(m["roughness"].asReal(false), c.roughness, 1e-9) << name;
        }
        if (std::string(c.type) == "conductor") {
            const Node layer = m["layer"].asNode(false);
            ASSERT_TRUE(layer) << name;
            EXPECT_NEAR(layer["ior"].asReal(false), 1.25, 1e-12);
            EXPECT_NEAR(layer["roughness"].asReal(false), 20.0, 1e-6);  // specularRoughness 0.2
        }
        if (std::string(c.type) == "dielectric") {
            EXPECT_NEAR(m["ior"].asReal(false), 1.51, 1e-12);
            EXPECT_DOUBLE_EQ(m["depth"].asReal(false), 3.0);
        }
        if (std::string(c.type) == "emitter") {  // 10 x 0.5 x lightness of white
            EXPECT_NEAR(m["energy"].asReal(false), 5.0, 1e-9);
        }
    }
}

TEST_F(ShadingTest, AMaterialConvertsOncePerFullExportAndKeepsItsTypeWithAWarning) {
    const MObject lambert = node("lambert", "lam");
    const Node first = exporter->exportShadingNode(MObjectHandle(lambert));
    setColor(lambert, "color", 1, 0, 0);
    // With fullExport set, a material that already has its engine node is not written again, so
    // the red set above does not arrive and the channel stays at 0.4. Once the flag is off, the
    // next conversion writes 1 x 0.8 = 0.8. The handle in first refers to the live node and sees
    // both states.
    exporter->fullExport = true;
    exporter->exportShadingNode(MObjectHandle(lambert));
    EXPECT_NEAR(first["reflectance"].asRgba(false).r, 0.4, 1e-6);
    exporter->fullExport = false;
    exporter->exportShadingNode(MObjectHandle(lambert));
    EXPECT_NEAR(first["reflectance"].asRgba(false).r, 0.8, 1e-6);

    // White incandescence would make a new lambert an emitter. This one already has an engine node
    // that others may be linked to, so the node and its type stay and a warning is logged instead.
    setColor(lambert, "incandescence", 1, 1, 1);
    // Clearing the captured lines limits the count below to what this one conversion logs.
    lines.clear();
    const Node again = exporter->exportShadingNode(MObjectHandle(lambert));
    EXPECT_EQ(again.impl(), first.impl());
    EXPECT_STREQ(again.type().buf(), "lambert");
    EXPECT_EQ(logged(hl::LogType::Warning, "Cannot change 'lam' to type emitter without re-export."),
              1);
}

TEST_F(ShadingTest, APlacedFileTextureIsListedLinkedAndDrivesTheMaterial) {
    const MObject lambert = node("lambert", "lam");
    const MObject file = placedFile("wood", "woodPlace");
    ASSERT_EQ(connect(plug(file, "outColor"), plug(lambert, "color")), MS::kSuccess);

    ShadingValue value;
    MFnDependencyNode fn(lambert);
    ASSERT_EQ(exporter->readShadingInput(fn, "color", value), MS::kSuccess);
    // An ASSERT is needed here because the next lines index the list. The texture comes before the
    // placement that drives it.
    ASSERT_EQ(value.nodes.size(), 2u);
    EXPECT_STREQ(value.nodes[0].type().buf(), "fileTexture");
    EXPECT_STREQ(value.nodes[1].type().buf(), "raraTexform");

    const Node m = exporter->exportShadingNode(MObjectHandle(lambert));
    const Node texture = exporter->lookupNode(MObjectHandle(file));
    ASSERT_TRUE(m && texture);
    EXPECT_EQ(source(texture["uvCoord"]), "woodPlace.outUV");
    // The host's color input ends up as the engine's reflectance, so that is where the link from
    // the texture is looked for.
    EXPECT_EQ(source(m["reflectance"]), "wood.outColor");
}

TEST_F(ShadingTest, APlacedCheckerOverAPlacedFileGivesTheWalkOrderAndLinks) {
    const MObject checker = node("checker", "check");
    const MObject checkerPlace = node("place2dTexture", "checkPlace");
    ASSERT_EQ(connect(plug(checkerPlace, "outUV"), plug(checker, "uvCoord")), MS::kSuccess);
    const MObject file = placedFile("wood", "woodPlace");
    ASSERT_EQ(connect(plug(file, "outColor"), plug(checker, "color1")), MS::kSuccess);

    const Node engine = exporter->exportRaraShadingNode(MObjectHandle(checker));
    ASSERT_TRUE(engine);
    EXPECT_STREQ(engine.type().buf(), "checker");
    // The checker's own placement is not linked to the checker when a placed file feeds it. It is
    // chained in front of the file's placement instead: checkPlace drives woodPlace, and woodPlace
    // drives wood.
    EXPECT_EQ(source(engine["uvCoord"]), "");
    EXPECT_EQ(source(exporter->lookupNode(MObjectHandle(file))["uvCoord"]), "woodPlace.outUV");
    EXPECT_EQ(source(scene().findNode("woodPlace")["uvCoord"]), "checkPlace.outUV");

    ShadingValue value;
    // The checker was converted above already. A fresh value still receives the full list, so
    // listing does not depend on whether the engine nodes are new.
    ASSERT_EQ(exporter->exportRaraChecker(MObjectHandle(checker), value), MS::kSuccess);
    std::vector<std::string> names;
    for (const Node& n : value.nodes) names.emplace_back(n.name().buf());
    // The walk lists the checker, then goes into its colour input with the file and the file's
    // placement, and adds the checker's own placement last.
    EXPECT_EQ(names, (std::vector<std::string>{"check", "wood", "woodPlace", "checkPlace"}));
    // the same texture again for one value is listed once
    ASSERT_EQ(exporter->exportRaraFile(MObjectHandle(file), value), MS::kSuccess);
    EXPECT_EQ(value.nodes.size(), 4u);
}

// The two checkers feed each other, so the walk has to stop at a node it has already met. Without
// that the test would not fail on a check but recurse without end. Each checker is listed once,
// hence 2.
TEST_F(ShadingTest, ACycleOfTexturesEnds) {
    const MObject a = node("checker", "a");
    const MObject b = node("checker", "b");
    ASSERT_EQ(connect(plug(b, "outColor"), plug(a, "color1")), MS::kSuccess);
    ASSERT_EQ(connect(plug(a, "outColor"), plug(b, "color1")), MS::kSuccess);
    ShadingValue value;
    EXPECT_EQ(exporter->exportRaraChecker(MObjectHandle(a), value), MS::kSuccess);
    EXPECT_EQ(value.nodes.size(), 2u);
}

TEST_F(ShadingTest, TexturesAndPlacementsMapTheirAttributes) {
    const MObject checker = node("checker", "check");
    plug(checker, "invert").setValue(true);
    const MObject grid = node("grid", "lines");
    const MObject place = node("place2dTexture", "place");
    // The host plug takes radians while the engine input is in degrees, so pi / 4 has to come back
    // as 45.
    plug(place, "rotateUV").setValue(45.0 * M_PI / 180.0);
    ShadingValue value;
    // The three conversions append to the same value, so their order fixes the indices used below:
    // 0 is the checker, 1 the grid and 2 the placement.
    ASSERT_EQ(exporter->exportRaraChecker(MObjectHandle(checker), value), MS::kSuccess);
    ASSERT_EQ(exporter->exportRaraGrid(MObjectHandle(grid), value), MS::kSuccess);
    ASSERT_EQ(exporter->exportRaraPlace2d(MObjectHandle(place), value), MS::kSuccess);
    EXPECT_EQ(exporter->exportRaraGrid(MObjectHandle(), value), MS::kFailure);

    // The flag was set to true on the host and is expected as false here, so a mapping that copies
    // it straight across would fail the test.
    EXPECT_FALSE(value.nodes[0]["invert"].asBool(false));
    const auto count = value.nodes[1]["count"].asVec2(false);
    EXPECT_DOUBLE_EQ(count[0], 1.0);
    EXPECT_DOUBLE_EQ(count[1], 1.0);
    EXPECT_DOUBLE_EQ(value.nodes[1]["thickness"].asVec2(false)[0], 0.1);
    EXPECT_NEAR(value.nodes[2]["rotate"].asReal(false), 45.0, 1e-9);
    EXPECT_TRUE(value.nodes[2]["wrapU"].asBool(false));
}

TEST_F(ShadingTest, FileTexturesSplitTheirPathAndColourSpaceOnlyWhenChanged) {
    const MObject file = node("file", "tex");
    // Starting from an empty value on each call puts this texture at index 0. Repeated calls
    // update the same engine node, which is why engine can be read again after later conversions.
    const auto convert = [&] {
        ShadingValue value;
        EXPECT_EQ(exporter->exportRaraFile(MObjectHandle(file), value), MS::kSuccess);
        return value.nodes[0];
    };
    const auto text = [](const Node& n, const char* input) {
        return std::string(n[input].asString(false).buf());
    };
    // Backslashes become forward slashes before the path is split, and the extension keeps its
    // dot.
    plug(file, "fileTextureName").setValue("C:\\tex\\wood.png");
    Node engine = convert();
    EXPECT_EQ(text(engine, "dir"), "C:/tex");
    EXPECT_EQ(text(engine, "file"), "wood");
    EXPECT_EQ(text(engine, "ext"), ".png");

    // an unchanged texture sends the engine no change
    plug(file, "fileTextureName").setValue("/maps/a.png");
    // This call brings the new path into the engine before the hash is taken and the observer
    // subscribed, so that the repeat below has nothing left to change.
    convert();
    const uint64_t hash = engine.hash();
    ChangeCounter counter;
    scene().subscribe(&counter);
    convert();
    // The scene holds a pointer to a local object, so the observer has to be removed before it
    // goes out of scope. It also keeps the later conversions out of the count.
    scene().unsubscribe(&counter);
    EXPECT_EQ(counter.changes, 0);
    EXPECT_EQ(engine.hash(), hash);

    // A name without a dot has to clear the extension; otherwise ".png" from the previous path
    // would remain.
    plug(file, "fileTextureName").setValue("/maps/b");
    convert();
    EXPECT_EQ(text(engine, "dir"), "/maps");
    EXPECT_EQ(text(engine, "file"), "b");
    EXPECT_EQ(text(engine, "ext"), "");

    const struct {
        const char* rara;
        // "Raw" is matched in either spelling and becomes "linear"; the other names are expected
        // in lower case.
        const char* engine;
    } spaces[] = {{"Raw", "linear"}, {"RAW", "linear"}, {"sRGB", "srgb"}, {"ACEScg", "acescg"}};
    for (const auto& s : spaces) {
        plug(file, "colorSpace").setValue(s.rara);
        EXPECT_EQ(text(convert(), "colorSpace"), s.engine) << s.rara;
    }
}

TEST_F(ShadingTest, ConnectionSourcesAreExportedThroughTheShadingEntry) {
    registerType("korvelColor", [] {
        MFnNumericAttribute in, out;
        const MStatus status = MPxNode::addAttribute(in.createColor("color", "color"));
        // A true MStatus means success, so the second attribute is added only if the first one
        // was, and a failure of the first is what the registration gets back.
        return status ? MPxNode::addAttribute(out.createColor("outColor", "outColor")) : status;
    });
    const MObject color = node("korvelColor", "tint");
    const MObject file = placedFile("wood", "woodPlace");
    ASSERT_EQ(connect(plug(file, "outColor"), plug(color, "color")), MS::kSuccess);
    // Only the korvel node is exported by name. The file and its placement get their engine nodes
    // because they are the sources of its connections.
    ASSERT_EQ(exporter->exportKorvelNode(MObjectHandle(color)), MS::kSuccess);
    const Node tint = exporter->lookupNode(MObjectHandle(color));
    ASSERT_TRUE(tint);
    EXPECT_EQ(source(tint["color"]), "wood.outColor");
    EXPECT_EQ(source(scene().findNode("wood")["uvCoord"]), "woodPlace.outUV");

    // a korvel node inside a material's network is listed and walked through its inputs
    const MObject lambert = node("lambert", "lam");
    ASSERT_EQ(connect(plug(color, "outColor"), plug(lambert, "color")), MS::kSuccess);
    ShadingValue value;
    MFnDependencyNode fn(lambert);
    exporter->readShadingInput(fn, "color", value);
    ASSERT_GE(value.nodes.size(), 1u);
    // The same impl() shows that the walk lists the engine node exported earlier and does not
    // create a second one.
    EXPECT_EQ(value.nodes[0].impl(), tint.impl());
}

TEST_F(ShadingTest, CamerasAndDirectionTransformsAreConnectionSources) {
    const MObject camera = dag("camera", "viewShape", dag("transform", "view"));
    const Node engineCamera = exporter->exportRaraShadingNode(MObjectHandle(camera));
    ASSERT_TRUE(engineCamera);
    EXPECT_STREQ(engineCamera.type().buf(), "camera");

    registerType("korvelSun", [] { return addMessage("direction"); });
    const MObject sun = node("korvelSun", "sun");
    const MObject aim = dag("transform", "aim");
    const MObject plain = dag("transform", "plain");
    // A transform has no shading counterpart by itself, so a plain one gives a null node. It
    // becomes a source only when it drives a direction, as aim does below.
    EXPECT_FALSE(exporter->exportRaraShadingNode(MObjectHandle(plain)));
    ASSERT_EQ(connect(plug(aim, "message"), plug(sun, "direction")), MS::kSuccess);
    EXPECT_TRUE(drivesDirection(MObjectHandle(aim)));
    ASSERT_EQ(exporter->exportKorvelNode(MObjectHandle(sun)), MS::kSuccess);
    // The link starts at the message plug and so refers to the transform as a whole; the engine
    // input therefore holds a node and is read with asNode.
    const Node xform = exporter->lookupNode(MObjectHandle(sun))["direction"].asNode(false);
    ASSERT_TRUE(xform);
    EXPECT_STREQ(xform.type().buf(), "xform");
    EXPECT_STREQ(xform.name().buf(), "aim");
}
