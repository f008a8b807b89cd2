/*
 * Drives the exporter's separate stages on small scenes and checks the engine scene and the log
 * lines each stage leaves: node copies, settings, environment, colour management and the full
 * export. scene() reads from the current exporter, so tests that go through several cases make a
 * new exporter for each case and fetch their nodes again afterwards. Host queries are answered
 * from scripted replies, which have to be in place before the stage that asks for them. Log lines
 * are cleared just before the call under test, so the counts belong to that call alone.
 */
#include <cstdio>
#include <fstream>
#include <sstream>

#include "exporter_fixture.h"
#include "korvel_sdk/color_config.h"

using namespace hl::korvel_rara;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;
using rara_host::CommandAnswer;

namespace {

using DriverTest = exporter_test::ExporterFixture;

// Set-up for the korvelAces type. The attribute has the same name as the engine node's input,
// which is how the tests read the copied value back.
MStatus gainAttribute() {
    MFnNumericAttribute fn;
    return MPxNode::addAttribute(fn.create("exposureBias", "exposureBias", MFnNumericData::kDouble));
}

}  // namespace

TEST_F(DriverTest, KorvelNodesGetOneEngineNodeEachAndAFullExportCopiesOnce) {
    registerType("korvelAces", gainAttribute);
    const MObject a = node("korvelAces", "toneA");
    const MObject b = node("korvelAces", "toneB");
    plug(a, "exposureBias").setValue(2.0);
    ASSERT_EQ(exporter->exportAllNodes(), MS::kSuccess);
    const Node na = exporter->lookupNode(MObjectHandle(a));
    const Node nb = exporter->lookupNode(MObjectHandle(b));
    ASSERT_TRUE(na && nb);
    EXPECT_NE(na.impl(), nb.impl());
    EXPECT_STREQ(na.type().buf(), "aces");
    EXPECT_DOUBLE_EQ(na["exposureBias"].asReal(false), 2.0);

    // met again in the same full export: left as it is; outside one: updated
    plug(a, "exposureBias").setValue(3.0);
    // With the flag set, a node that is already mapped is skipped: the plug holds 3.0 while the
    // engine keeps 2.0. Clearing the flag lets the same call copy the 3.0.
    exporter->fullExport = true;
    ASSERT_EQ(exporter->exportKorvelNode(MObjectHandle(a)), MS::kSuccess);
    EXPECT_DOUBLE_EQ(na["exposureBias"].asReal(false), 2.0);
    exporter->fullExport = false;
    ASSERT_EQ(exporter->exportKorvelNode(MObjectHandle(a)), MS::kSuccess);
    EXPECT_DOUBLE_EQ(na["exposureBias"].asReal(false), 3.0);
    // The update writes into the engine node that exists. A new node would leave na, and whatever
    // links to it, on the old one.
    EXPECT_EQ(exporter->lookupNode(MObjectHandle(a)).impl(), na.impl());
}

TEST_F(DriverTest, ANodeOutsideTheRegistryFails) {
    const MObject plain = node("transform", "plain");
    EXPECT_EQ(exporter->exportKorvelNode(MObjectHandle(plain)), MS::kFailure);
    EXPECT_EQ(logged(hl::LogType::Error,
                     "Failed to find Korvel node info for 'plain' of type 'transform'."),
              1);
    // An empty handle has no node behind it and has to be reported as a failure too.
    EXPECT_EQ(exporter->exportKorvelNode(MObjectHandle()), MS::kFailure);
}

TEST_F(DriverTest, SettingsArePreferredByNameOrCreated) {
    ASSERT_EQ(exporter->ensureSettings(), MS::kSuccess);
    EXPECT_EQ(logged(hl::LogType::Info, "No settings node found in scene, creating one."), 1);
    const Node made = scene().state()["settings"].asNode(false);
    ASSERT_TRUE(made);
    EXPECT_STREQ(made["iprNavigation"].asString(false).buf(), "rara");

    // The state already points to the settings node made above. A node named korvelSettings takes
    // its place, and without the message about creating one.
    const Node own = scene().createNode("settings", "korvelSettings", "");
    lines.clear();
    ASSERT_EQ(exporter->ensureSettings(), MS::kSuccess);
    EXPECT_EQ(scene().state()["settings"].asNode(false).impl(), own.impl());
    EXPECT_TRUE(lines.empty());
}

TEST_F(DriverTest, TheColourDomeLightsOnlyASceneWithoutEmitters) {
    for (const bool emitter : {false, true}) {
        // The second case must not find the dome that was created for the first.
        exporter = std::make_unique<Exporter>();
        Node xf = scene().createNode("xform", "holder");
        xf.parentTo(scene().world(true));
        scene().createNode("mesh", "shape").parentTo(xf);
        // The emitter is the material of an xform that holds a mesh and hangs under the world, so
        // it belongs to geometry that is part of the rendered scene.
        if (emitter) xf["material"].set(scene().createNode("emitter", "glow"));
        lines.clear();
        ASSERT_EQ(exporter->exportEnvironment(true), MS::kSuccess);
        const Node settings = scene().settings();
        const Node environment = settings["environment"].asNode(false);
        EXPECT_TRUE(settings["beautyPass"].asNode(false).isTypeOf("beautyPass")) << emitter;
        if (emitter) {
            EXPECT_FALSE(environment);
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_TRUE(environment);
            EXPECT_TRUE(environment.isTypeOf("colorDome"));
            EXPECT_EQ(logged(hl::LogType::Info, "No colorDome node found in the scene, creating one."), 1);
        }
    }
}

TEST_F(DriverTest, ColourManagementSetsTheDisplaySpaceOnlyWhereRaraChoseIt) {
    // With management off the space is linear whatever the display is. With it on, the display and
    // view pick the space: Rec709/Standard gives Rec709. An unknown pair such as Projector/Film is
    // reported once and replaced by sRGB/Standard, which gives sRGB, and empty names show up as
    // <blank> in that warning. A null warning means that neither warnings nor errors may be
    // logged.
    const struct {
        int enabled;
        const char* display;
        const char* view;
        const char* space;
        const char* warning;
    } cases[] = {
        {0, "sRGB", "Standard", "linear", nullptr},
        {1, "sRGB", "Standard", "sRGB", nullptr},
        {1, "Rec709", "Standard", "Rec709", nullptr},
        {1, "Projector", "Film", "sRGB",
         "failed to find a color space for display/view 'Projector/Film'; trying with the "
         "default 'sRGB/Standard' combination."},
        {1, "", "", "sRGB", "display/view '<blank>/<blank>'"},
    };
    for (const auto& c : cases) {
        rara_host::answer("colorManagementPrefs -query -cmEnabled", CommandAnswer::ofInt(c.enabled));
        rara_host::answer("colorManagementPrefs -query -displayName", CommandAnswer::ofStrings({c.display}));
        rara_host::answer("colorManagementPrefs -query -viewName", CommandAnswer::ofStrings({c.view}));
        exporter = std::make_unique<Exporter>();
        Node settings = scene().settings(true);
        // This value marks the space as Rara's choice, and it is what the exporter replaces. The
        // pass below holds Raw, a space of its own, which has to survive.
        settings["colorSpace"] = "Rara Display Transform";
        Node pass = scene().createNode("renderPass", "pass", "");
        ASSERT_TRUE(pass.hasInput("colorSpace"));
        pass["colorSpace"] = "Raw";
        lines.clear();
        exporter->exportColorManagement();
        EXPECT_STREQ(settings["colorSpace"].asString(false).buf(), c.space) << c.display;
        EXPECT_STREQ(pass["colorSpace"].asString(false).buf(), "Raw");
        // The configuration input reads the same in every case, also with management off.
        EXPECT_STREQ(settings["ocioConfig"].asString(false).buf(), "OCIO");
        if (c.warning) EXPECT_EQ(logged(hl::LogType::Warning, c.warning), 1) << c.warning;
        else EXPECT_EQ(countOf(hl::LogType::Warning) + countOf(hl::LogType::Error), 0) << c.display;
    }
}

TEST_F(DriverTest, AFullExportReportsItsTimeAndClearsItsFlag) {
    registerType("korvelAces", gainAttribute);
    const MObject a = node("korvelAces", "toneA");
    RaraProgress given;
    // The cancel query is scripted to answer 0, so the export runs to its end and the cancel
    // message must be absent.
    scriptProgressBar();
    ASSERT_EQ(exporter->exportScene(&given), MS::kSuccess);
    // A flag left set would make later updates skip the nodes that are already mapped.
    EXPECT_FALSE(exporter->fullExport);
    EXPECT_TRUE(exporter->lookupNode(MObjectHandle(a)));
    EXPECT_EQ(logged(hl::LogType::Info, "Exporting model..."), 1);
    EXPECT_EQ(logged(hl::LogType::Info, "Export time: "), 1);
    EXPECT_EQ(logged(hl::LogType::Info, "Export cancelled."), 0);
    // The scene holds no emitter, so the full export also goes through the step that adds a dome.
    EXPECT_TRUE(scene().settings()["environment"].asNode(false).isTypeOf("colorDome"));
}

TEST_F(DriverTest, AConfigurationFileFeedsTheSettingsAndUnknownSpacesFallBack) {
    // the built-in configuration with a display whose views name spaces it lacks
    const std::string builtIn =
        std::string(KORVEL_RARA_NODE_DATA) + "/../../../korvel_sdk/data/ocio/config.ocio";
    std::ifstream in(builtIn);
    ASSERT_TRUE(in) << builtIn;
    std::stringstream text;
    text << in.rdbuf();
    std::string config = text.str();
    const std::string displays = "displays:\n";
    // Inserting right behind the "displays:" line, indented by two spaces, makes Broadcast one
    // more entry of that map. The view named Named takes the display's own name as its space, so
    // Broadcast itself is looked up as a colour space.
    config.insert(config.find(displays) + displays.size(),
                  "  Broadcast:\n"
                  "    - !<View> {name: TV, colorspace: Rec 709}\n"
                  "    - !<View> {name: Dotted, colorspace: Rec.709}\n"
                  "    - !<View> {name: Named, colorspace: <USE_DISPLAY_NAME>}\n");
    const std::string path = ::testing::TempDir() + "rara_exporter_config.ocio";
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before the exporter opens it.
    std::ofstream(path) << config;

    // Each view names a space the configuration lacks, and each logs an error. 'Rec 709' still
    // ends as Rec709, the name without its blank, while 'Rec.709' and 'Broadcast' end as sRGB.
    const struct {
        const char* display;
        const char* view;
        const char* space;
        const char* error;
    } cases[] = {
        {"Broadcast", "TV", "Rec709", "The color space 'Rec 709' does not exist"},
        {"Broadcast", "Dotted", "sRGB", "The color space 'Rec.709' does not exist"},
        {"Broadcast", "Named", "sRGB", "The color space 'Broadcast' does not exist"},
    };
    rara_host::answer("colorManagementPrefs -query -cmEnabled", CommandAnswer::ofInt(1));
    rara_host::answer("colorManagementPrefs -query -cmConfigFileEnabled", CommandAnswer::ofInt(1));
    rara_host::answer("colorManagementPrefs -query -configFilePath", CommandAnswer::ofStrings({path}));
    for (const auto& c : cases) {
        rara_host::answer("colorManagementPrefs -query -displayName", CommandAnswer::ofStrings({c.display}));
        rara_host::answer("colorManagementPrefs -query -viewName", CommandAnswer::ofStrings({c.view}));
        exporter = std::make_unique<Exporter>();
        Node settings = scene().settings(true);
        settings["colorSpace"] = "Rara Display Transform";
        lines.clear();
        exporter->exportColorManagement();
        const Node configNode = scene().findNode("ocioConfigPath");
        ASSERT_TRUE(configNode);
        // With a configuration file the input is linked to a node instead of holding a plain
        // value, so the check follows the link to its source.
        EXPECT_EQ(settings["ocioConfig"].output().node().impl(), configNode.impl());
        EXPECT_STREQ(settings["colorSpace"].asString(false).buf(), c.space) << c.view;
        EXPECT_EQ(logged(hl::LogType::Error, c.error), 1) << c.error;
    }
    // back to the built-in configuration for the tests after this one
    hl::korvel_sdk::ColorConfig::loadOcioConfig("");
    std::remove(path.c_str());
}
