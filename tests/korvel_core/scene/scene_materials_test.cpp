/*
 * Checks how SDK nodes become core materials and how geometry finds the material it is drawn with.
 * A node first needs createMaterial, which chooses the class and lists the object; updates and
 * index lookups then work on what is registered and do not create it. The later tests build on
 * that with an override slot and a default slot, whose effect depends on the type of the node's
 * own material. The fixture shares one set of definitions and gives each test a clone of it, so
 * nodes made by one test are not seen by another.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "../runtime/log_capture.h"
#include "../support/value_nodes.h"
#include "korvel/core/lights/emitter_area.h"
#include "korvel/core/lights/emitter_cone.h"
#include "korvel/core/lights/emitter_directional.h"
#include "korvel/core/lights/emitter_ies.h"
#include "korvel/core/lights/emitter_point.h"
#include "korvel/core/materials/material_composition.h"
#include "korvel/core/materials/material_layer.h"
#include "korvel/core/materials/material_std.h"
#include "korvel/core/materials/material_volumetric.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/korvel_sdk.h"

namespace {

using namespace hl::korvel;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;

// The built-in nodes, the test module (for a smart material) and one type no row knows; each
// test works on its own copy of the definitions.
class Materials : public korvel_test::ValueNodes {
protected:
    void SetUp() override {
        ValueNodes::SetUp();
        // The definitions scene may already hold this type from an earlier test, so it is parsed
        // only when it is not there.
        if (scene().findDef("testPaint").isNull()) {
            // Based on material, so the node is accepted as a material while its type name matches
            // no known class.
            ASSERT_TRUE(scene().parseDefs(R"({"testPaint": {"bases": ["material"]}})"));
        }
        sdk = scene().clone();
        render.renderScene = sdk;
    }

    // True when at least one captured message equals the text exactly; other messages are ignored.
    static bool logged(const korvel_test::LogCapture& log, const std::string& text) {
        for (const auto& m : log.messages())
            if (m.text == text) return true;
        return false;
    }

    hl::korvel_sdk::Scene sdk;
    Scene render;
};

TEST_F(Materials, ClassPerNodeType) {
    struct Case {
        const char* type;
        // References, because std::type_info cannot be copied. The objects that typeid refers to
        // last until the program ends.
        const std::type_info& cpuCore;  // with the CPU core's materials
        const std::type_info& other;
    } cases[] = {
        {"conductor", typeid(MaterialStd), typeid(MaterialLayer)},
        {"dielectric", typeid(MaterialStd), typeid(MaterialLayer)},
        {"orenNayar", typeid(MaterialStd), typeid(MaterialLayer)},
        {"subsurface", typeid(MaterialStd), typeid(MaterialLayer)},
        {"sheet", typeid(MaterialStd), typeid(MaterialLayer)},
        {"complexMaterial", typeid(MaterialStd), typeid(MaterialLayer)},
        {"complexSheet", typeid(MaterialStd), typeid(MaterialLayer)},
        {"emitter", typeid(EmitterArea), typeid(EmitterArea)},
        {"areaLight", typeid(EmitterArea), typeid(EmitterArea)},
        {"pointLight", typeid(EmitterPoint), typeid(EmitterPoint)},
        {"spotLight", typeid(EmitterCone), typeid(EmitterCone)},
        {"directionalLight", typeid(EmitterDirectional), typeid(EmitterDirectional)},
        {"iesLight", typeid(EmitterIES), typeid(EmitterIES)},
        {"lambert", typeid(MaterialLambert), typeid(MaterialLambert)},
        {"volumetricMaterial", typeid(MaterialVolumetric), typeid(MaterialVolumetric)},
        {"blendMaterial", typeid(MaterialComposition), typeid(MaterialComposition)},
    };
    // Both runs fill the same core scene, so the list goes on growing, and the expected index is
    // read from its size before each creation.
    for (uint8_t cpu : {uint8_t(1), uint8_t(0)}) {
        render.vantorSolver = cpu;
        for (const Case& c : cases) {
            // A fresh node for every case, since a node that already has an object would get that
            // one back, whatever the solver flag says now.
            const Node node = sdk.createNode(c.type, "");
            ASSERT_FALSE(node.isNull()) << c.type;
            const uint64_t before = render.materials.size;
            korvel_test::LogCapture log;
            Material* m = render.createMaterial(node);
            ASSERT_NE(m, nullptr) << c.type;
            // typeid compares the exact class. A dynamic_cast would also accept a derived one and
            // could miss a wrong choice.
            EXPECT_EQ(typeid(*m), cpu ? c.cpuCore : c.other) << c.type;
            for (const auto& msg : log.messages())
                EXPECT_EQ(msg.text.find("Unrecognized"), std::string::npos) << c.type;
            // Listed once, at the index it records, and found again by its node.
            ASSERT_EQ(render.materials.size, before + 1) << c.type;
            EXPECT_EQ(render.materials[before], m) << c.type;
            EXPECT_EQ(m->tableIndex, int32_t(before)) << c.type;
            EXPECT_EQ(render.materialIndex(node), int32_t(before)) << c.type;
            // Asking again must return the same object and leave the list as long as it was.
            EXPECT_EQ(render.createMaterial(node), m) << c.type;
            EXPECT_EQ(render.materials.size, before + 1) << c.type;
        }
    }
    // A null node is a normal input here: it gives no object and the index -1.
    EXPECT_EQ(render.createMaterial(Node()), nullptr);
    EXPECT_EQ(render.materialIndex(Node()), -1);
}

TEST_F(Materials, UnknownTypeRendersAsLambertWithOneMessageEach) {
    const Node paint = sdk.createNode("testPaint", "paint");
    const std::string message = "Unrecognized material type: testPaint";
    {
        korvel_test::LogCapture log;
        Material* m = render.createMaterial(paint);
        ASSERT_NE(m, nullptr);
        EXPECT_NE(dynamic_cast<MaterialLambert*>(m), nullptr);
        // The fallback is reported as an error, yet creation still succeeds and the node can be
        // rendered.
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(log.messages()[0].text, message);
        EXPECT_EQ(log.messages()[0].type, hl::LogType::Error);
    }
    hl::logInfo("created");  // the log drops a line equal to the one before
    {
        korvel_test::LogCapture log;
        EXPECT_TRUE(render.updateMaterial(paint));
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(log.messages()[0].text, message);
    }
    // The lambert stand-in renders the default grey.
    auto* lambert = static_cast<MaterialLambert*>(render.createMaterial(paint));
    EXPECT_FLOAT_EQ(lambert->reflectanceColor[1], 0.5f);
    // Update does not create what is missing. A node that never went through createMaterial makes
    // it return false.
    EXPECT_FALSE(render.updateMaterial(sdk.createNode("lambert", "")));  // no object yet
}

TEST_F(Materials, SmartMaterialGivesTheGeneratedNodesObject) {
    const Node generated = sdk.createNode("conductor", "generated");
    const Node smart = sdk.createNode("keSmartMaterial", "smart");
    // The smart node refers to its generated node by name, and the name is looked up in the SDK
    // scene.
    ASSERT_TRUE(smart.input("target").setString("generated"));
    Material* fromSmart = render.createMaterial(smart);
    ASSERT_NE(fromSmart, nullptr);
    // The object was created through the smart node, yet the generated node finds it too. Both
    // nodes must lead to one object, or a change made through one would not show through the
    // other.
    EXPECT_EQ(render.createMaterial(generated), fromSmart);
    EXPECT_EQ(render.materialIndex(smart), fromSmart->tableIndex);
    // Ten reserved entries and one new one.
    EXPECT_EQ(render.materials.size, 11u);  // one object for both nodes
    EXPECT_EQ(fromSmart->smartNode, smart);  // what a pick reports as the material
    EXPECT_TRUE(render.updateMaterial(smart));

    // A smart node naming nothing has no object.
    const Node lost = sdk.createNode("keSmartMaterial", "lost");
    ASSERT_TRUE(lost.input("target").setString("missing"));
    EXPECT_EQ(render.createMaterial(lost), nullptr);
}

TEST_F(Materials, UpdateCoversSceneAndReferencedScenesButNotTheSun) {
    const Node paint = sdk.createNode("lambert", "paint");
    const Node bulb = sdk.createNode("pointLight", "bulb");
    const Node sun = sdk.createNode("sun", "sun");
    // The default material from the settings is expected in slot 0 after the update, which is the
    // index used for geometry without a usable material.
    ASSERT_TRUE(sdk.settings(true).input("defaultMaterial").setNode(paint));

    // A referenced scene holds its own copy of the lambert.
    hl::korvel_sdk::Scene referenced = scene().clone();
    // Same type and same name as the node in the main scene, but a different node. The map goes by
    // node, so the two must get separate objects.
    const Node copy = referenced.createNode("lambert", "paint");
    const Node reference = sdk.createNode("reference", "ref");
    ASSERT_FALSE(reference.isNull());
    // Registers the referenced scene by hand, so updateMaterials has it to walk through as well.
    render.referenceScenes.set(reference, referenced);

    ASSERT_TRUE(render.updateMaterials());
    // The sun gets no entry among the materials, although other lights such as the point light do.
    EXPECT_EQ(render.materialsByNode.find(sun), nullptr);
    Material* own = render.materialsByNode.find(paint)->value;
    ASSERT_NE(render.materialsByNode.find(copy), nullptr);
    EXPECT_NE(render.materialsByNode.find(copy)->value, own);
    EXPECT_NE(dynamic_cast<EmitterPoint*>(render.materialsByNode.find(bulb)->value), nullptr);
    EXPECT_EQ(render.materials[0], own);

    // A second run finds every object again.
    const uint64_t count = render.materials.size;
    ASSERT_TRUE(render.updateMaterials());
    EXPECT_EQ(render.materials.size, count);
}

// One material node that yields no object makes the whole step return false, and the message names
// that node.
TEST_F(Materials, NodeWithoutObjectEndsTheStep) {
    const Node lost = sdk.createNode("keSmartMaterial", "lost");
    ASSERT_TRUE(lost.input("target").setString("missing"));
    korvel_test::LogCapture log;
    EXPECT_FALSE(render.updateMaterials());
    EXPECT_TRUE(logged(log, "Failed to find/add material 'lost'."));
}

// ---- Resolution

class Resolution : public Materials {
protected:
    void SetUp() override {
        Materials::SetUp();
        plain = sdk.createNode("conductor", "plain");
        glass = sdk.createNode("dielectric", "glass");
        override = sdk.createNode("lambert", "override");
        // The objects are made up front because resolving an index only looks nodes up. A node
        // without an object would count as not found.
        for (const Node& n : {plain, glass, override}) ASSERT_NE(render.createMaterial(n), nullptr);
    }
    // The three fields belong together and are switched as one: with the override off, the node is
    // null, the index is -1 and valid is false. The index can only be found because SetUp has
    // already created the override's object.
    void setOverride(bool on) {
        render.overrideSlot.node = on ? override : Node();
        render.overrideSlot.index = on ? render.materialIndex(override) : -1;
        render.overrideSlot.valid = on;
    }
    Node plain, glass, override;
};

TEST_F(Resolution, PathMaterialIndex) {
    // A proper material node that is deliberately left without a core object.
    const Node unknown = sdk.createNode("conductor", "unlisted");  // no object
    const Node mesh = sdk.createNode("mesh", "shape");
    const int32_t iPlain = render.materialIndex(plain), iGlass = render.materialIndex(glass),
                  iOverride = render.materialIndex(override);
    // The cases fix the order of choice. An active override wins over a plain material and over
    // the default, but not over a dielectric. With no material and no override, a valid default
    // gives 0 and otherwise the result is -1. A node that is not a material gives -1 even with
    // both slots active, while a material without an object gives 0 even when the default slot is
    // not valid.
    struct Case {
        const char* what;
        Node node;
        bool override, defaultValid;
        int32_t index;
        const char* message;  // nullptr: none
    } cases[] = {
        {"plain", plain, false, false, iPlain, nullptr},
        {"plain, overridden", plain, true, false, iOverride, nullptr},
        {"dielectric keeps itself", glass, true, false, iGlass, nullptr},
        {"none, overridden", Node(), true, true, iOverride, nullptr},
        {"none, default", Node(), false, true, 0, nullptr},
        {"none at all", Node(), false, false, -1, nullptr},
        {"not a material", mesh, true, true, -1,
         "Expected material at /shape, found 'mesh' 'shape', will use default material."},
        {"no object", unknown, false, false, 0,
         "Material unlisted not found, will use default material."},
    };
    for (const Case& c : cases) {
        // Both slots are set for every case, so the result does not depend on the cases before it.
        setOverride(c.override);
        render.defaultSlot.valid = c.defaultValid;
        korvel_test::LogCapture log;
        EXPECT_EQ(render.pathMaterialIndex(c.node, "/shape"), c.index) << c.what;
        if (c.message) {
            ASSERT_EQ(log.messages().size(), 1u) << c.what;
            EXPECT_EQ(log.messages()[0].text, c.message) << c.what;
        } else {
            // Ordinary fallbacks must stay silent; only the two wrong assignments at the end of
            // the table are reported.
            EXPECT_TRUE(log.messages().empty()) << c.what;
        }
    }
}

TEST_F(Resolution, OverridableTypes) {
    // No material at all counts as overridable, which is how geometry without an assignment comes
    // to take the override.
    EXPECT_TRUE(isOverridableMaterial(Node()));
    EXPECT_TRUE(isOverridableMaterial(plain));
    EXPECT_TRUE(isOverridableMaterial(override));
    EXPECT_FALSE(isOverridableMaterial(glass));
    EXPECT_FALSE(isOverridableMaterial(sdk.createNode("sheet", "")));
    EXPECT_FALSE(isOverridableMaterial(sdk.createNode("emitter", "")));
}

// The view looks at the same memory as 32-bit words and copies nothing, so the pointer and the
// byte offset stay the same. Types of 4 bytes also keep count and stride. For other sizes the
// count is total bytes / 4 and the stride becomes 4: three Vec2u are 24 bytes, so 6 words, and
// four UInt16 are 8 bytes, so 2 words.
TEST(Uint32View, ReinterpretsOtherElementSizesAsWords) {
    uint32_t data[8] = {};
    struct Case {
        hl::DataType type;
        uint64_t count, stride, offset;
        uint64_t viewCount, viewStride;
    } cases[] = {
        {hl::DataType::UInt32, 3, 0, 4, 3, 0},
        {hl::DataType::Int32, 3, 8, 4, 3, 8},  // keeps count, stride and offset
        {hl::DataType::Float, 2, 0, 0, 2, 0},
        {hl::DataType::Vec2u, 3, 0, 8, 6, 4},  // twice as many words
        {hl::DataType::UInt64, 2, 0, 0, 4, 4},
        {hl::DataType::UInt16, 4, 0, 0, 2, 4},
    };
    for (const Case& c : cases) {
        hl::BufRef in;
        in.ptr = data;
        in.type = c.type;
        in.count = c.count;
        in.stride = c.stride;
        in.offset = c.offset;
        const hl::BufRef view = uint32View(in);
        EXPECT_EQ(view.type, hl::DataType::UInt32) << hl::dataTypeName(c.type);
        EXPECT_EQ(view.ptr, static_cast<void*>(data)) << hl::dataTypeName(c.type);
        EXPECT_EQ(view.count, c.viewCount) << hl::dataTypeName(c.type);
        EXPECT_EQ(view.stride, c.viewStride) << hl::dataTypeName(c.type);
        EXPECT_EQ(view.offset, c.offset) << hl::dataTypeName(c.type);  // bytes either way
    }
}

// Each element of the array pairs a material with the indices of the geometry elements that use
// it. The cases mix index types, a repeated material, an empty list and a node that is not a
// material.
TEST_F(Resolution, ElementMaterials) {
    const Node parent = sdk.createNode("instancer", "group");
    ASSERT_TRUE(parent.hasInput(hl::String("materials")));
    Input array = parent.input("materials");
    auto add = [&](const Node& material, hl::DataType type, const void* values, uint64_t count) {
        Input element = array.appendElement();
        EXPECT_TRUE(element.input("material").setNode(material));
        hl::BufRef buffer;
        // The buffer reference holds a plain pointer, so const is cast away. The arrays are const,
        // so nothing may write through it.
        buffer.ptr = const_cast<void*>(values);
        buffer.type = type;
        buffer.count = count;
        EXPECT_TRUE(element.input("indices").setBuffer(buffer));
        return element;
    };
    // Not in ascending order on purpose: the indices must come out as 4, 0, 2, neither sorted nor
    // changed by the step from signed to unsigned.
    const int32_t ints[3] = {4, 0, 2};
    const uint32_t pairs[4] = {1, 3, 5, 7};  // two Vec2u: four element indices
    const uint32_t first[2] = {9, 9};
    const uint32_t second[1] = {6};
    const Node other = sdk.createNode("orenNayar", "other");
    // The objects of the other materials come from SetUp. This node is new, so it needs its own
    // before the map is read.
    ASSERT_NE(render.createMaterial(other), nullptr);
    add(plain, hl::DataType::Int32, ints, 3);
    add(glass, hl::DataType::Vec2u, pairs, 2);
    add(other, hl::DataType::UInt32, first, 2);
    add(other, hl::DataType::UInt32, second, 1);      // the same material: replaces the first
    add(override, hl::DataType::UInt32, nullptr, 0);  // empty: nothing, no message
    // Kept because the expected message contains the path of this array element.
    const Input wrong = add(sdk.createNode("mesh", "notMaterial"), hl::DataType::UInt32, first, 1);

    MaterialElementMap map;
    // Starts after the array has been filled, so the single message counted below comes from
    // reading it.
    korvel_test::LogCapture log;
    render.readElementMaterials(parent, map);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0].text, "Expected material node at " +
                                          std::string(wrong.path().buf()) +
                                          ", found 'mesh' 'notMaterial', skipping assignment.");
    // Six elements leave three entries: plain, glass and other. The second list for other replaces
    // the first, and the empty and the wrong element add none.
    EXPECT_EQ(map.size(), 3u);
    auto indices = [&](const Node& n) {
        // The map is keyed by the core material object and not by the node, so the node is
        // translated first. A material without an entry gives an empty list.
        const auto* e = map.find(render.materialsByNode.find(n)->value);
        std::vector<uint32_t> out;
        if (e)
            for (uint32_t v : e->value) out.push_back(v);
        return out;
    };
    EXPECT_EQ(indices(plain), (std::vector<uint32_t>{4, 0, 2}));
    EXPECT_EQ(indices(glass), (std::vector<uint32_t>{1, 3, 5, 7}));
    EXPECT_EQ(indices(other), (std::vector<uint32_t>{6}));

    // Under an override, plain materials are replaced; the dielectric keeps its own.
    setOverride(true);
    MaterialElementMap overridden;
    render.readElementMaterials(parent, overridden);
    Material* replacement = render.materialsByNode.find(override)->value;
    // The override's own array element has no indices and adds nothing, so an entry for it can
    // only come from a material it replaced.
    ASSERT_NE(overridden.find(replacement), nullptr);
    EXPECT_NE(overridden.find(render.materialsByNode.find(glass)->value), nullptr);
    EXPECT_EQ(overridden.find(render.materialsByNode.find(plain)->value), nullptr);
}

}  // namespace
