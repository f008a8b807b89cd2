#include <string>
#include <vector>

#include "exporter/plug_inputs.h"
#include "geometry_fixture.h"

using namespace hl::korvel_rara;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;

namespace {

class InteractiveUpdatesTest : public exporter_test::GeometryFixture {
protected:
    static PlugChange attributeSet(const MPlug& plug) {
        return makePlugChange(PlugChange::AttributeSet, plug, MPlug());
    }
    static PlugChange connectionMade(const MPlug& plug, const MPlug& other) {
        return makePlugChange(PlugChange::ConnectionMade, plug, other);
    }
    /// A korvel colour node with a colour input and output.
    static void registerColor() {
        registerType("korvelColor", [] {
            MFnNumericAttribute in, out;
            const MStatus status = MPxNode::addAttribute(in.createColor("color", "color"));
            return status ? MPxNode::addAttribute(out.createColor("outColor", "outColor")) : status;
        });
    }
    static std::string source(const Input& input) {
        const hl::korvel_sdk::Output out = input.output();
        if (!input.connected() || !out) return "";
        return std::string(out.node().name().buf()) + "." + out.name().buf();
    }
};

TEST_F(InteractiveUpdatesTest, AnUndoneMeshDeletionRestoresTheSameEngineNode) {
    scene().enableUndo();  // as an interactive render runs it: removed nodes stay restorable
    const MObject shape = shapeUnder("mesh", "boxShape", "box", cube());
    const MObjectHandle handle(shape);
    ASSERT_EQ(exporter->exportMesh(handle), MS::kSuccess);
    const Node before = engineNode(shape);
    ASSERT_TRUE(before);
    const std::string name = before.name().buf();

    EXPECT_EQ(exporter->removeNode(handle), MS::kSuccess);
    EXPECT_FALSE(scene().findNode(name.c_str()));
    EXPECT_FALSE(exporter->lookupNode(handle));
    ASSERT_TRUE(exporter->removedNodes.find(handle));

    // a fresh export would take the new geometry: the restore keeps the removed node's
    rara_host::setMesh(shape, quad());
    EXPECT_EQ(exporter->updateDagNode(handle), MS::kSuccess);
    const Node after = engineNode(shape);
    ASSERT_TRUE(after);
    EXPECT_EQ(std::string(after.name().buf()), name);
    EXPECT_EQ(polygonCount(after), 6u);
    EXPECT_FALSE(exporter->removedNodes.find(handle));
    EXPECT_EQ(exporter->removeNode(handle), MS::kSuccess);  // removable again
}

TEST_F(InteractiveUpdatesTest, AnAddedTransformExportsItsShapeOnceOverAllItsPaths) {
    const MObject left = dag("transform", "left");
    const MObject right = dag("transform", "right");
    const MObject patch = dag("transform", "patch", left);
    ASSERT_EQ(rara_host::addParent(patch, right), MS::kSuccess);
    const MObject surface = dag("nurbsSurface", "patchShape", patch);
    ASSERT_EQ(rara_host::setMesh(surface, cube()), MS::kSuccess);
    // a shape further down is not this operation's
    const MObject inner = dag("transform", "inner", patch);
    const MObject deeper = dag("nurbsSurface", "deeperShape", inner);
    ASSERT_EQ(rara_host::setMesh(deeper, quad()), MS::kSuccess);

    rara_host::clearJournal();
    EXPECT_EQ(exporter->updateDagNode(MObjectHandle(patch)), MS::kSuccess);
    EXPECT_EQ(calls("MFnNurbsSurface::tesselate").size(), 1u);
    const Node mesh = engineNode(surface);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(polygonCount(mesh), 6u);
    EXPECT_FALSE(engineNode(deeper));

    EXPECT_EQ(exporter->updateDagNode(MObjectHandle()), MS::kInvalidParameter);
}

TEST_F(InteractiveUpdatesTest, RemovalsReportWhatTheyFound) {
    const MObject shape = shapeUnder("mesh", "boxShape", "box", cube());
    ASSERT_EQ(exporter->exportMesh(MObjectHandle(shape)), MS::kSuccess);
    const MObject box = dag("transform", "box2");
    ASSERT_TRUE(exporter->pathNode(dagPath("|box")));

    // transforms live in the path map and are never removed here
    EXPECT_EQ(exporter->removeNode(MObjectHandle(dagPath("|box").node())), MS::kFailure);
    EXPECT_TRUE(exporter->pathNode(dagPath("|box")));
    EXPECT_EQ(exporter->removeNode(MObjectHandle(box)), MS::kFailure);
    EXPECT_EQ(exporter->removeNode(MObjectHandle()), MS::kInvalidParameter);
    EXPECT_EQ(exporter->updateDagPath(MDagPath()), MS::kInvalidParameter);
}

TEST_F(InteractiveUpdatesTest, AChangedTransformRewritesItsXformInPlace) {
    const MObject shape = shapeUnder("mesh", "boxShape", "box", cube());
    ASSERT_EQ(exporter->exportMesh(MObjectHandle(shape)), MS::kSuccess);
    const MDagPath path = dagPath("|box");
    const Node xform = exporter->pathNode(path);
    ASSERT_TRUE(xform);
    rara_host::setTranslate(path.node(), 4, 0, 0);
    EXPECT_EQ(exporter->updateDagPath(path), MS::kSuccess);
    EXPECT_EQ(exporter->pathNode(path).impl(), xform.impl());
    EXPECT_DOUBLE_EQ(firstStep(xform).input("xform").asMat4(false)(3, 0), 4.0);
}

TEST_F(InteractiveUpdatesTest, AttributeChangesConvertAgainOrWriteTheOneInput) {
    // a converted Rara material is rebuilt from all its attributes
    const MObject lambert = node("lambert", "lam");
    ASSERT_TRUE(exporter->exportRaraShadingNode(MObjectHandle(lambert)));
    ASSERT_EQ(plug(lambert, "colorR").setValue(1.0f), MS::kSuccess);
    EXPECT_EQ(exporter->updateAttribute(attributeSet(plug(lambert, "colorR"))), MS::kSuccess);
    EXPECT_NEAR(exporter->lookupNode(MObjectHandle(lambert))["reflectance"].asRgba(false).r, 0.8,
                1e-6);

    // a korvel node takes only the plug that changed
    registerType("korvelPlastic", [] {
        MFnNumericAttribute roughness, specularity, gloss;
        MStatus s = MPxNode::addAttribute(
            roughness.create("roughness", "roughness", MFnNumericData::kFloat, 25));
        if (s)
            s = MPxNode::addAttribute(
                specularity.create("specularity", "specularity", MFnNumericData::kFloat, 0.5));
        if (s) s = MPxNode::addAttribute(gloss.create("gloss", "gloss", MFnNumericData::kFloat));
        return s;
    });
    const MObject plastic = node("korvelPlastic", "shell");
    ASSERT_EQ(exporter->exportKorvelNode(MObjectHandle(plastic)), MS::kSuccess);
    const Node engine = exporter->lookupNode(MObjectHandle(plastic));
    ASSERT_TRUE(engine);
    engine["specularity"].setReal(0.9);
    ASSERT_EQ(plug(plastic, "roughness").setValue(60.0f), MS::kSuccess);
    EXPECT_EQ(exporter->updateAttribute(attributeSet(plug(plastic, "roughness"))), MS::kSuccess);
    EXPECT_DOUBLE_EQ(engine["roughness"].asReal(false), 60.0);
    EXPECT_DOUBLE_EQ(engine["specularity"].asReal(false), 0.9);

    const struct {
        const char* what;
        PlugChange change;
        MStatus::MStatusCode expected;
    } cases[] = {
        {"no input for the plug", attributeSet(plug(plastic, "gloss")), MS::kFailure},
        {"a connection record", connectionMade(plug(plastic, "roughness"), plug(lambert, "colorR")),
         MS::kFailure},
        {"an unexported node", attributeSet(plug(node("korvelPlastic", "other"), "roughness")),
         MS::kFailure},
        {"a transform", attributeSet(plug(dag("transform", "t"), "translateX")), MS::kSuccess},
        {"no node", PlugChange(), MS::kFailure},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exporter->updateAttribute(c.change), c.expected) << c.what;
}

TEST_F(InteractiveUpdatesTest, ALightsChangedAttributeKeepsTheEngineUnits) {
    const MObject bulb = dag("pointLight", "bulbShape", dag("transform", "lamp"));
    ASSERT_EQ(exporter->exportLight(MObjectHandle(bulb)), MS::kSuccess);
    ASSERT_EQ(plug(bulb, "intensity").setValue(3.0f), MS::kSuccess);
    EXPECT_EQ(exporter->updateAttribute(attributeSet(plug(bulb, "intensity"))), MS::kSuccess);
    const double updated = exporter->lookupNode(MObjectHandle(bulb))["intensity"].asReal(false);
    ASSERT_EQ(exporter->exportLight(MObjectHandle(bulb)), MS::kSuccess);
    EXPECT_DOUBLE_EQ(updated, exporter->lookupNode(MObjectHandle(bulb))["intensity"].asReal(false));
    EXPECT_NE(updated, 3.0);  // not the raw plug value
}

TEST_F(InteractiveUpdatesTest, AConnectionWritesTheDestinationWhicheverEndReportsIt) {
    registerColor();
    const MObject base = node("korvelColor", "base");
    const MObject tint = node("korvelColor", "tint");
    const MPlug out = plug(base, "outColor");
    const MPlug in = plug(tint, "color");
    ASSERT_EQ(connect(out, in), MS::kSuccess);

    for (const PlugChange& change : {connectionMade(in, out), connectionMade(out, in)}) {
        exporter->lookupNode(MObjectHandle(tint))["color"].disconnect();
        EXPECT_EQ(exporter->updateShader(change), MS::kSuccess) << change.plugName.buf();
        const Node engine = exporter->lookupNode(MObjectHandle(tint));
        ASSERT_TRUE(engine);
        EXPECT_EQ(source(engine["color"]), "base.outColor") << change.plugName.buf();
        EXPECT_FALSE(exporter->lookupNode(MObjectHandle(base))["color"].connected());
    }
    PlugChange unnamed = connectionMade(in, out);
    unnamed.otherPlugName = hl::String();
    EXPECT_EQ(exporter->updateShader(unnamed), MS::kFailure);
}

TEST_F(InteractiveUpdatesTest, AnIesNodeLinkedToASpotLightExportsTheLightAgain) {
    registerType("korvelIesLight");
    // reported from the IES node's end, then from the light's
    for (const bool fromLight : {false, true}) {
        const std::string suffix = fromLight ? "B" : "A";
        const MObject lamp = dag("transform", ("lamp" + suffix).c_str());
        const MObject spot = dag("spotLight", ("spotShape" + suffix).c_str(), lamp);
        ASSERT_EQ(exporter->exportLight(MObjectHandle(spot)), MS::kSuccess);
        ASSERT_TRUE(exporter->lookupNode(MObjectHandle(spot)));
        EXPECT_STRNE(exporter->lookupNode(MObjectHandle(spot)).type().buf(), "iesLight");

        const MObject ies = node("korvelIesLight", ("profile" + suffix).c_str());
        const MPlug message = plug(ies, "message");
        const MPlug slot = plug(spot, "korvelIesLight");
        ASSERT_EQ(connect(message, slot), MS::kSuccess);
        const PlugChange change =
            fromLight ? connectionMade(slot, message) : connectionMade(message, slot);
        EXPECT_EQ(exporter->updateShader(change), MS::kSuccess);
        const Node light = exporter->lookupNode(MObjectHandle(spot));
        ASSERT_TRUE(light);
        EXPECT_STREQ(light.type().buf(), "iesLight") << suffix;
    }
}

TEST_F(InteractiveUpdatesTest, AShadingGroupAssignsItsMembersMaterialsAgain) {
    const MObject shape = shapeUnder("mesh", "boxShape", "box", cube());
    const MObject lambert = node("lambert", "lam");
    const MObject group = node("shadingEngine", "lamSG");
    ASSERT_EQ(connect(plug(lambert, "outColor"), plug(group, "surfaceShader")), MS::kSuccess);
    ASSERT_EQ(rara_host::assignShadingGroup(shape, group), MS::kSuccess);
    ASSERT_EQ(exporter->exportMesh(MObjectHandle(shape)), MS::kSuccess);
    const Node xform = exporter->pathNode(dagPath("|box"));
    ASSERT_TRUE(xform);
    ASSERT_TRUE(xform["material"].asNode(false));

    xform["material"] = Node();
    ASSERT_FALSE(xform["material"].asNode(false));
    EXPECT_EQ(exporter->exportShadingGroup(MObjectHandle(group)), MS::kSuccess);
    const Node material = xform["material"].asNode(false);
    ASSERT_TRUE(material);
    EXPECT_EQ(material.impl(), exporter->lookupNode(MObjectHandle(lambert)).impl());

    EXPECT_EQ(exporter->exportShadingGroup(MObjectHandle(lambert)), MS::kFailure);
}

TEST_F(InteractiveUpdatesTest, RemovingAnInstancerLeavesTheOthersNodes) {
    const MObject shape = shapeUnder("mesh", "boxShape", "box", cube());
    ASSERT_EQ(exporter->exportMesh(MObjectHandle(shape)), MS::kSuccess);
    const MObject first = dag("instancer", "instA");
    const MObject second = dag("instancer", "instB");
    for (const MObject& inst : {first, second}) {
        rara_host::InstancerArrays arrays;
        arrays.paths = {dagPath("|box")};
        arrays.matrices = {MMatrix()};
        arrays.startIndices = {0, 1};
        arrays.pathIndices = {0};
        ASSERT_EQ(rara_host::setInstancer(inst, arrays), MS::kSuccess);
    }
    ASSERT_EQ(exporter->exportRenderLayer(false), MS::kSuccess);
    const auto* kept = exporter->instancerNodes.find(hl::String("|instB"));
    ASSERT_TRUE(kept);
    ASSERT_FALSE(kept->value.empty());
    ASSERT_TRUE(exporter->instancerNodes.find(hl::String("|instA")));
    std::vector<std::string> removed;
    for (const Node& n : exporter->instancerNodes.find(hl::String("|instA"))->value)
        removed.push_back(n.name().buf());
    ASSERT_FALSE(removed.empty());

    EXPECT_EQ(exporter->removeNode(MObjectHandle(first)), MS::kSuccess);
    EXPECT_FALSE(exporter->instancerNodes.find(hl::String("|instA")));
    for (const std::string& name : removed) EXPECT_FALSE(scene().findNode(name.c_str())) << name;
    kept = exporter->instancerNodes.find(hl::String("|instB"));
    ASSERT_TRUE(kept);
    for (const Node& n : kept->value) EXPECT_TRUE(scene().findNode(n.name())) << n.name().buf();
}

TEST_F(InteractiveUpdatesTest, PlugNamesResolveToEngineInputsAndOutputs) {
    const Node plastic = scene().createNode("plastic", "node", "");
    const Node xform = scene().createNode("xform", "holder", "");
    xform["materials"].appendElement();
    xform["materials"].appendElement();
    const Node area = scene().createNode("areaLight", "panel", "");
    const Node spaced = scene().createNode("plastic", "ns_node", "");

    const struct {
        Node node;
        const char* plug;
        Input expected;
    } cases[] = {
        {plastic, "node.color", plastic["color"]},
        {plastic, "color", plastic["color"]},
        {plastic, "node.lineColor", plastic["color"]},
        // a compound child's name splits at "_"; "steps" is an array, so only an element has
        // the child
        {xform, "holder.steps_xform", Input()},
        {xform, "holder.steps[0].xform", firstStep(xform).input("xform")},
        {xform, "holder.steps[0].steps_xform", firstStep(xform).input("xform")},
        {xform, "holder.materials[1].material",
         xform["materials"].input(uint64_t(1)).input("material")},
        {xform, "holder.materials[1].materials_material",
         xform["materials"].input(uint64_t(1)).input("material")},
        {xform, "holder.materials[7].material", Input()},
        {area, "panel.korvelShape", area["shape"]},
        {plastic, "node.bogus", Input()},
        {plastic, "node.", Input()},
        {plastic, "node", Input()},
        {plastic, "", Input()},
        {Node(), "node.color", Input()},
        {spaced, "ns:node.color", spaced["color"]},
    };
    for (const auto& c : cases) {
        const Input found = findInputForPlug(c.node, c.plug);
        EXPECT_EQ(bool(found), bool(c.expected)) << c.plug;
        if (found && c.expected) {
            EXPECT_EQ(found.name(), c.expected.name()) << c.plug;
            EXPECT_EQ(found.parent().name(), c.expected.parent().name()) << c.plug;
        }
    }

    EXPECT_EQ(engineInputName("fillerColor"), hl::String("background"));
    EXPECT_EQ(engineInputName("korvel"), hl::String("korvel"));
    EXPECT_EQ(engineInputName("roughness"), hl::String("roughness"));

    const Node tint = scene().createNode("color", "tint", "");
    const Node spacedTint = scene().createNode("color", "ns_tint", "");
    EXPECT_EQ(findOutputForPlug(tint, "tint.outColor").name(), hl::String("outColor"));
    EXPECT_EQ(findOutputForPlug(spacedTint, "ns:tint.outAlpha.extra").name(),
              hl::String("outAlpha"));
    EXPECT_FALSE(findOutputForPlug(tint, "tint.color"));
    EXPECT_FALSE(findOutputForPlug(tint, "tint"));
    EXPECT_FALSE(findOutputForPlug(Node(), "tint.outColor"));
}

}  // namespace
