/*
 * Copies attribute values and connections from Rara nodes to engine nodes and checks what arrives.
 * The engine types are defined in a JSON text that the fixture parses into the exporter's scene,
 * and a matching Rara type is registered with attributes of the same names. A test makes node
 * pairs, sets or connects plugs on the Rara side, and runs copyNodeInputs for a whole node or
 * connectPlug for a single input. The source's engine node must exist before the connection is
 * copied, since the link is made to that node.
 */
#include <cmath>
#include <memory>

#include "exporter/exporter.h"
#include "rara/MFnAttribute.h"
#include "util/plug_readers.h"
#include "exporter_fixture.h"

using namespace hl::korvel_rara;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;

namespace {

// An engine type with one input of each kind the copy handles, and a source with the outputs
// the connection step chooses from.
const char* kDefs = R"({
    "copyTest": {"inputs": {
        "xform": {"type": "mat4"}, "tint": {"type": "rgba"},
        "gain": {"type": "real", "value": 0.5}, "count": {"type": "int"},
        "flag": {"type": "bool"}, "values": {"type": "real[]"},
        "settings": {"type": "object", "inputs": {"a": {"type": "real"}, "plain": {"type": "real"}}},
        "source": {"type": "node", "accepts": ["copySource"]}, "layers": {"type": "node[]"},
        "opacity": {"type": "real"}, "weight": {"type": "real"}, "uvCoord": {"type": "vec2"}, "map": {"type": "rgba"}},
        "outputs": {"outAlpha": {"type": "real"}}},
    "copySource": {"outputs": {"outAlpha": {"type": "real"}, "outAverage": {"type": "real"},
        "outX": {"type": "real"}, "outColor": {"type": "rgba"}}},
    "copyBare": {"outputs": {"outX": {"type": "real"}}}})";

// The value is the attribute's default, which a node reports until its plug is set.
MStatus addNumeric(const char* name, MFnNumericData::Type type, double value = 0.0,
                   bool array = false) {
    MFnNumericAttribute fn;
    MObject attr = fn.create(name, name, type, value);
    // Has to come before addAttribute, so that the attribute is already an array when it joins the
    // type.
    if (array) fn.setArray(true);
    return MPxNode::addAttribute(attr);
}

// Runs as the initialiser of the registered type. Apart from the transform and the compound's
// children, the names equal those of the engine inputs, and that is how the copy pairs them up.
MStatus copyTestAttributes() {
    MFnNumericAttribute colour;
    MPxNode::addAttribute(colour.createColor("tint", "tint"));
    // The engine has a single xform matrix, while the Rara side spreads it over three attributes
    // that begin with the input's name. Scale defaults to 1, since 0 would flatten an untouched
    // node.
    addNumeric("xformPosition", MFnNumericData::k3Double);
    addNumeric("xformRotation", MFnNumericData::k3Double);
    addNumeric("xformScale", MFnNumericData::k3Double, 1.0);
    addNumeric("gain", MFnNumericData::kDouble);
    addNumeric("count", MFnNumericData::kInt);
    addNumeric("flag", MFnNumericData::kBoolean);
    addNumeric("opacity", MFnNumericData::kDouble);
    addNumeric("outAlpha", MFnNumericData::kDouble);
    addNumeric("values", MFnNumericData::kDouble, 0.0, true);
    // The part after the underscore names the nested input, so settings_a goes to input a of
    // settings. The child called plain has no such prefix, which makes it the case that is passed
    // over even though the engine has an input of that name.
    MFnNumericAttribute child;
    MObject a = child.create("settings_a", "settings_a", MFnNumericData::kDouble);
    MObject plain = child.create("plain", "plain", MFnNumericData::kDouble);
    MFnCompoundAttribute settings;
    MObject compound = settings.create("settings", "settings");
    settings.addChild(a);
    settings.addChild(plain);
    MPxNode::addAttribute(compound);
    MFnMessageAttribute message;
    // Message attributes carry no value, so these inputs can be filled through a connection alone.
    for (const char* name : {"source", "weight", "uvCoord", "map"})
        MPxNode::addAttribute(message.create(name, name));
    MObject layers = message.create("layers", "layers");
    // The function set now holds layers, the attribute created last, so the four made in the loop
    // above stay single plugs.
    message.setArray(true);
    MPxNode::addAttribute(layers);
    return MS::kSuccess;
}

class PlugCopyTest : public exporter_test::ExporterFixture {
protected:
    void SetUp() override {
        ExporterFixture::SetUp();
        // The definitions must be in the scene before any node of these types is created. On
        // failure the last log line is printed, as it may hold the parser's message.
        ASSERT_TRUE(exporter->scene.parseDefs(kDefs)) << (lines.empty() ? "" : lines.back().second);
        registerType("korvelPbr", copyTestAttributes);
    }
    /// A Rara node of the test type with its engine node.
    std::pair<MObject, Node> pair(const char* name, const char* engineType = "copyTest") {
        // The Rara type is the same for all pairs and just the engine type varies, so differences
        // in the chosen output come from the engine side. createNode also ties the engine node to
        // the handle, which is how a connection later finds its source.
        const MObject rara = node("korvelPbr", name);
        return {rara, exporter->createNode(MObjectHandle(rara), engineType)};
    }
    static void set3(MPlug plug, double x, double y, double z) {
        plug.child(0).setValue(x);
        plug.child(1).setValue(y);
        plug.child(2).setValue(z);
    }
};

}  // namespace

TEST_F(PlugCopyTest, ValuesTransformsArraysAndCompoundsReachTheEngineInputs) {
    auto [rara, engine] = pair("n");
    set3(plug(rara, "xformRotation"), 90, 0, 0);
    set3(plug(rara, "xformScale"), 2, 1, 1);
    set3(plug(rara, "xformPosition"), 3, 4, 5);
    set3(plug(rara, "tint"), 255, 128, 0);
    plug(rara, "gain").setValue(2.5);
    plug(rara, "count").setValue(-7);
    plug(rara, "flag").setValue(true);
    plug(rara, "settings_a").setValue(0.25);
    plug(rara, "plain").setValue(9.0);
    const double sparse[] = {1.0, 2.0, 3.0};
    // Gaps on purpose: the engine array has no holes, so the elements must be packed in order of
    // their logical index.
    const unsigned logical[] = {0, 5, 9};
    for (int i = 0; i < 3; ++i) plug(rara, "values").elementByLogicalIndex(logical[i]).setValue(sparse[i]);

    ASSERT_EQ(exporter->copyNodeInputs(MObjectHandle(rara), engine), MS::kSuccess);

    const hl::math::Mat4d m = engine["xform"].asMat4(false);
    // Row vectors: scale first, then the rotation in degrees, then the translation in the last
    // row. The point (1, 0, 0) goes to (2, 0, 0) and ends at (5, 4, 5), while (0, 1, 0) turns to
    // (0, 0, 1) and ends at (3, 4, 6). The comparison needs a tolerance because the cosine of 90
    // degrees is not exactly zero in floating point.
    const double expected[16] = {2, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 3, 4, 5, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-12) << "element " << i;
    const auto tint = engine["tint"].asRgba(false);
    EXPECT_DOUBLE_EQ(tint.r, 1.0);
    EXPECT_NEAR(tint.g, 128.0 / 255.0, 1e-7);
    EXPECT_DOUBLE_EQ(tint.b, 0.0);
    EXPECT_DOUBLE_EQ(tint.a, 1.0);  // an opaque 0-255 colour stays opaque
    EXPECT_DOUBLE_EQ(engine["gain"].asReal(false), 2.5);
    EXPECT_EQ(engine["count"].asInt(false), -7);
    EXPECT_TRUE(engine["flag"].asBool(false));
    EXPECT_DOUBLE_EQ(engine["settings"].input("a").asReal(false), 0.25);
    EXPECT_DOUBLE_EQ(engine["settings"].input("plain").asReal(false), 0.0);  // no underscore: skipped
    Input values = engine["values"];
    ASSERT_EQ(values.inputCount(), 3u);  // logical 0, 5, 9 compacted to 0, 1, 2
    for (uint64_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(values.input(i).asReal(false), sparse[i]);

    // a longer engine array keeps its extras
    values.appendElement().setReal(42.0);
    ASSERT_EQ(exporter->copyNodeInputs(MObjectHandle(rara), engine), MS::kSuccess);
    ASSERT_EQ(values.inputCount(), 4u);
    EXPECT_DOUBLE_EQ(values.input(uint64_t(3)).asReal(false), 42.0);

    EXPECT_EQ(exporter->copyNodeInputs(MObjectHandle(), engine), MS::kInvalidParameter);
}

TEST_F(PlugCopyTest, ColoursFollowTheZeroToOneRule) {
    // One channel above 1 marks the whole colour as 0-255. In the first row red, green and blue
    // are divided by 255 while alpha 1 is kept. In the third row alpha 255 alone is enough to turn
    // 0.5 into 0.5 / 255, and alpha itself becomes 1. A colour of all ones is left as it is.
    const struct {
        float in[4];
        double out[4];
    } cases[] = {{{255, 128, 0, 1}, {1, 128.0 / 255, 0, 1}},
                 {{1, 1, 1, 1}, {1, 1, 1, 1}},
                 {{0.5f, 0.5f, 0.5f, 255}, {0.5 / 255, 0.5 / 255, 0.5 / 255, 1}}};
    for (const auto& c : cases) {
        const auto rgba = fromMColor(MColor(c.in[0], c.in[1], c.in[2], c.in[3]));
        const double got[4] = {rgba.r, rgba.g, rgba.b, rgba.a};
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.out[i], 1e-7) << c.in[0] << " " << i;
    }
}

TEST_F(PlugCopyTest, ConnectionsChooseTheOutputBySourceAndInput) {
    auto [rara, engine] = pair("dst");
    auto [src, source] = pair("src", "copySource");
    auto [bare, bareSource] = pair("bare", "copyBare");
    auto [check, checker] = pair("check", "checker");
    // The checker type is not in the test's definitions but comes with the scene. This makes sure
    // the output expected below exists there.
    ASSERT_TRUE(checker.hasOutput("outAverage"));
    // A message plug names no output, so the input's type decides: a real takes outAverage, or
    // outX if there is nothing better, and a colour takes outColor. A named outAlpha is used if
    // the source has it, though a checker gives outAverage instead. Where nothing fits, the input
    // ends up disconnected, and the warning names the plug for a message and the node for a named
    // output.
    const struct {
        MObject from;
        const char* output;
        const char* input;
        const char* connected;  // null: disconnected with a warning
        const char* warning;
    } cases[] = {
        {src, "message", "weight", "outAverage", nullptr},
        {bare, "message", "weight", "outX", nullptr},
        {bare, "message", "uvCoord", nullptr, "Don't know how to connect dst.uvCoord to bare.message."},
        {src, "message", "map", "outColor", nullptr},
        {bare, "message", "map", nullptr, "Don't know how to connect dst.map to bare.message."},
        {src, "outAlpha", "opacity", "outAlpha", nullptr},
        {check, "outAlpha", "opacity", "outAverage", nullptr},
        {bare, "outAlpha", "opacity", nullptr, "Don't know how to connect dst.opacity to node bare."},
    };
    for (const auto& c : cases) {
        const MPlug to = plug(rara, c.input);
        ASSERT_EQ(connect(plug(c.from, c.output), to), MS::kSuccess) << c.input;
        lines.clear();
        // A connection that cannot be made still returns kSuccess, so the warning and the empty
        // output are the signs to check.
        EXPECT_EQ(exporter->connectPlug(to, engine[c.input]), MS::kSuccess);
        const auto out = engine[c.input].output();
        if (c.connected) {
            EXPECT_EQ(out.name(), c.connected) << c.input << " from " << c.output;
        } else {
            // Rows on the same input run one after the other, and undoing the Rara connection does
            // not touch the engine. The map and opacity inputs therefore still hold the previous
            // row's link, and connectPlug has to remove it.
            EXPECT_FALSE(out) << c.input;
            EXPECT_EQ(logged(hl::LogType::Warning, c.warning), 1) << c.warning;
        }
        // Frees the plug for the next row, as several rows connect to the same input and a plug
        // takes one source at a time.
        MDGModifier undo;
        ASSERT_EQ(undo.disconnect(plug(c.from, c.output), to), MS::kSuccess);
        ASSERT_EQ(undo.doIt(), MS::kSuccess);
    }
    // an unconnected plug leaves an existing engine connection
    engine["opacity"] |= source.output("outAlpha");
    // No source at all differs from an unsuitable one: the first leaves the engine input alone,
    // the second clears it.
    EXPECT_EQ(exporter->connectPlug(plug(rara, "opacity"), engine["opacity"]), MS::kSuccess);
    EXPECT_EQ(engine["opacity"].output().name(), "outAlpha");
}

TEST_F(PlugCopyTest, NodeInputsTakeAcceptedNodesAndArraysTakeEverySource) {
    auto [rara, engine] = pair("dst");
    auto [src, source] = pair("src", "copySource");
    auto [bare, bareSource] = pair("bare", "copyBare");
    ASSERT_EQ(connect(plug(src, "message"), plug(rara, "source")), MS::kSuccess);
    ASSERT_EQ(exporter->copyNodeInputs(MObjectHandle(rara), engine), MS::kSuccess);
    // Handles to the same engine node share one impl pointer, so this compares identity and not
    // just name or type.
    EXPECT_EQ(engine["source"].asNode(false).impl(), source.impl());

    // a refused node empties the input
    MDGModifier swap;
    ASSERT_EQ(swap.disconnect(plug(src, "message"), plug(rara, "source")), MS::kSuccess);
    ASSERT_EQ(swap.doIt(), MS::kSuccess);
    ASSERT_EQ(connect(plug(bare, "message"), plug(rara, "source")), MS::kSuccess);
    lines.clear();
    // The input still holds src from the copy above, so finding it null afterwards shows that the
    // refusal removed the old node.
    exporter->connectPlug(plug(rara, "source"), engine["source"]);
    EXPECT_TRUE(engine["source"].asNode(false).isNull());
    EXPECT_EQ(logged(hl::LogType::Warning,
                     "Cannot connect bare of type copyBare to dst.source (accepts nodes of type "
                     "copySource)."),
              1);

    auto [third, thirdNode] = pair("third", "copyBare");
    const MObject sources[] = {src, bare, third};
    // Logical indices 0, 4 and 8 have to arrive as 0, 1 and 2.
    for (unsigned i = 0; i < 3; ++i)
        ASSERT_EQ(connect(plug(sources[i], "message"), plug(rara, "layers").elementByLogicalIndex(i * 4)),
                  MS::kSuccess);
    // The source plug is still connected to the refused node, and the copy returns kSuccess all
    // the same. The layers input has no accepts list, so it takes nodes of both types.
    ASSERT_EQ(exporter->copyNodeInputs(MObjectHandle(rara), engine), MS::kSuccess);
    Input layers = engine["layers"];
    ASSERT_EQ(layers.inputCount(), 3u);
    EXPECT_EQ(layers.input(uint64_t(0)).asNode(false).impl(), source.impl());
    EXPECT_EQ(layers.input(uint64_t(1)).asNode(false).impl(), bareSource.impl());
    EXPECT_EQ(layers.input(uint64_t(2)).asNode(false).impl(), thirdNode.impl());
}

// The plug has a stored value of 0.75 and a connection as well. A change to the order in which
// values and connections are copied must still leave the link in place at the end.
TEST_F(PlugCopyTest, AConnectedValueEndsConnected) {
    auto [rara, engine] = pair("dst");
    auto [src, source] = pair("src", "copySource");
    plug(rara, "opacity").setValue(0.75);
    ASSERT_EQ(connect(plug(src, "outAlpha"), plug(rara, "opacity")), MS::kSuccess);
    ASSERT_EQ(exporter->copyNodeInputs(MObjectHandle(rara), engine), MS::kSuccess);
    EXPECT_EQ(engine["opacity"].output().name(), "outAlpha");
    EXPECT_EQ(engine["opacity"].output().node().impl(), source.impl());
}

TEST_F(PlugCopyTest, AFileTexturesAlphaIntoAMapReadsItsAverage) {
    // The map plug is a plain number on the Rara side, while the engine input of that name is a
    // colour.
    registerType("korvelBumpMap", [] { return addNumeric("map", MFnNumericData::kDouble); });
    const MObject rara = node("korvelBumpMap", "bump");
    Node engine = exporter->createNode(MObjectHandle(rara), "copyTest");
    // Both engine types offer outAlpha, and copySource has outAverage too, yet just the file
    // texture is switched to its average. The choice therefore depends on the source's type and
    // not on which outputs exist.
    const struct {
        const char* engineType;
        const char* connected;
    } cases[] = {{"fileTexture", "outAverage"}, {"copySource", "outAlpha"}};
    for (const auto& c : cases) {
        auto [src, source] = pair(c.engineType, c.engineType);
        ASSERT_TRUE(source.hasOutput("outAlpha")) << c.engineType;
        ASSERT_EQ(connect(plug(src, "outAlpha"), plug(rara, "map")), MS::kSuccess);
        EXPECT_EQ(exporter->connectPlug(plug(rara, "map"), engine["map"]), MS::kSuccess);
        EXPECT_EQ(engine["map"].output().name(), c.connected) << c.engineType;
        EXPECT_EQ(engine["map"].output().node().impl(), source.impl()) << c.engineType;
        // The second row connects to the same map plug, so the first source has to be taken off
        // before it.
        MDGModifier undo;
        ASSERT_EQ(undo.disconnect(plug(src, "outAlpha"), plug(rara, "map")), MS::kSuccess);
        ASSERT_EQ(undo.doIt(), MS::kSuccess);
    }
}
