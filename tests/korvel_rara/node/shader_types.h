/*
 * Gives the node tests small shader types to register, create and connect. A tag struct describes
 * each type; TestShader turns the tag into a node class and TestOverride into its viewport
 * override, both reading the attribute table kept for that tag. Registering a type runs
 * initialize, which fills the table and adds the attributes, and the creator later takes the
 * colour attribute from it. ShaderTest performs this set-up before each test and supplies the
 * helpers for nodes, plugs and connections.
 */
#pragma once

// Small surface-shader types registered in the stand-in host, shaped like the plug-in's
// generated ones: a "vpshader" colour, an optional colour input, inputs of each kind for the
// value restore, and the shaded output handed to addSurfaceShaderAttrs.

#include <string>
#include <vector>

#include "host_fixture.h"
#include "node/attribute_table.h"
#include "node/surface_shader.h"
#include "node/surface_shader_override.h"
#include "rara/MFnAttribute.h"
#include "rara/MFnDependencyNode.h"
#include "rara/MFnPlugin.h"

namespace shader_test {

using namespace hl::korvel_rara::nodes;

/// "reflectance" is the preview colour; shades "outColor".
struct ReflectanceType {
    // shortName skips the first four characters, so a tag's name must start with a four-letter
    // prefix such as "test".
    static constexpr const char* name = "testShader";
    // Combined with a shared prefix into the MTypeId, so it must differ between the tags.
    static constexpr unsigned id = 1;
    // An empty string means no colour input; the code tests its first character, which is then the
    // terminator.
    static constexpr const char* colorAttr = "reflectance";
    static constexpr const char* output = "outColor";
    static constexpr bool hasColor = false;
};
/// No colour input and no "color"; shades "outColor".
struct PlainType {
    static constexpr const char* name = "testPlain";
    static constexpr unsigned id = 2;
    static constexpr const char* colorAttr = "";
    static constexpr const char* output = "outColor";
    static constexpr bool hasColor = false;
};
/// No colour input but a "color" attribute; shades "outNormal".
struct NormalType {
    static constexpr const char* name = "testNormal";
    static constexpr unsigned id = 3;
    static constexpr const char* colorAttr = "";
    static constexpr const char* output = "outNormal";
    static constexpr bool hasColor = true;
};
/// Leaves the output to addSurfaceShaderAttrs.
struct OwnOutputType {
    static constexpr const char* name = "testOwnOutput";
    static constexpr unsigned id = 4;
    static constexpr const char* colorAttr = "";
    // An empty name makes initialize pass a null object for the shaded output.
    static constexpr const char* output = "";
    static constexpr bool hasColor = false;
};

/// Set by a test: the next registration makes addSurfaceShaderAttrs' first create fail.
inline bool failFirstProtocolCreate = false;
/// Callback ids of the nodes destroyed so far.
inline std::vector<MCallbackId> removedCallbackIds;

template <class Tag>
class TestShader : public SurfaceShader {
public:
    TestShader(SurfaceShaderAttrs* attrs, MObject colorAttr)
        : SurfaceShader(attrs, std::move(colorAttr)) {}
    ~TestShader() override {
        // This body runs before the base destructor, while both id members can still be read.
        removedCallbackIds.push_back(nameChangedCallbackId);
        removedCallbackIds.push_back(attributeChangedCallbackId);
    }

    static void* creator() {
        // The table entry exists only after initialize has run, so the type has to be registered
        // before the host calls this. A tag without a colour input gets a null object.
        MObject colour = *Tag::colorAttr ? typeAttribute<Tag>(Tag::colorAttr) : MObject();
        return new TestShader(&surfaceShaderAttrs<Tag>(), colour);
    }

    static MStatus initialize();
    static MStatus registerType() {
        MFnPlugin fn(rara_host::pluginObject("/plugins"), "Korvel tests", "1", "Any");
        const MString classification("drawdb/shader/surface/test");
        return fn.registerNode(Tag::name, MTypeId(0x12F800, Tag::id), creator, initialize,
                               MPxNode::kDependNode, &classification);
    }

    // Pointer arithmetic drops the first four characters: "testShader" gives "Shader".
    hl::String shortName() const override { return hl::String(Tag::name + 4); }
    hl::String fullName() const override { return hl::String(Tag::name); }

    MStatus compute(const MPlug& plug, MDataBlock& block) override {
        // Counted before the base class is asked, so calls it turns down are included.
        ++computeCount;
        return SurfaceShader::compute(plug, block);
    }
    // The key is the attribute's short name, such as "if" for "inFloat".
    bool hasSaved(const char* key) const { return savedValues.contains(hl::String(key)); }
    int computeCount = 0;
};

template <class Tag>
MStatus TestShader<Tag>::initialize() {
    MFnNumericAttribute num;
    MFnTypedAttribute typed;
    MFnMessageAttribute message;
    std::vector<MObject> added;
    // Puts the attribute in the type's table, where the creator and the override look it up, and
    // queues it in creation order for addAttribute below.
    auto store = [&](const char* name, MObject a) {
        typeAttribute<Tag>(name) = a;
        added.push_back(a);
    };
    store("vpshader", num.createColor("vpshader", "vp"));
    if (*Tag::colorAttr) store(Tag::colorAttr, num.createColor(Tag::colorAttr, "rc"));
    if (Tag::hasColor) store("color", num.createColor("color", "c"));
    // The 0.3 default is relied on by the restore tests, which expect it back from an input that
    // was never set.
    store("inFloat", num.create("inFloat", "if", MFnNumericData::kFloat, 0.3));
    store("uv", num.create("uv", "uv", MFnNumericData::k2Float));
    store("pos", num.create("pos", "ps", MFnNumericData::k3Double));
    store("inInt", num.create("inInt", "ii", MFnNumericData::kInt, 7));
    store("inBool", num.create("inBool", "ib", MFnNumericData::kBoolean, 1));
    store("inDouble", num.create("inDouble", "id", MFnNumericData::kDouble, 0.125));
    store("cell", num.create("cell", "ce", MFnNumericData::k2Int));
    store("steps", num.create("steps", "st", MFnNumericData::k3Short));
    store("label", typed.create("label", "lb", MFnData::kString));
    store("link", message.create("link", "lk"));
    const std::string output = Tag::output;
    if (output == "outColor") {
        store("outColor", num.createColor("outColor", "oc"));
        num.setNiceNameOverride("Out Color");
    } else if (output == "outNormal") {
        store("outNormal", num.create("outNormal", "on", MFnNumericData::k3Float));
    }
    if (!output.empty()) {
        // num still refers to the attribute it created last. That is the shaded output, because it
        // is created after the inputs, so these flags touch it alone; creating another attribute
        // with num in between would move them.
        num.setWritable(false);
        num.setStorable(false);
    }
    // Attributes are added only now, with their flags already set. The first failure ends
    // initialize and becomes the result of the registration.
    for (const MObject& a : added) {
        MStatus s = MPxNode::addAttribute(a);
        if (!s) return s;
    }
    // Armed after the type's own attributes have been made, so the failure strikes a create inside
    // addSurfaceShaderAttrs and not one above.
    if (failFirstProtocolCreate) rara_host::failNext("MFnNumericAttribute::create", 1);
    const MObject shaded = output.empty() ? MObject() : typeAttribute<Tag>(output.c_str());
    MStatus s = addSurfaceShaderAttrs(surfaceShaderAttrs<Tag>(), shaded);
    if (!s) return s;
    // Read after addSurfaceShaderAttrs, since for a tag without an output of its own nothing above
    // has made one.
    const MObject& out = surfaceShaderAttrs<Tag>().outColor;
    // attributeAffects needs both attributes on the node type already, which is why it comes last.
    MPxNode::attributeAffects(typeAttribute<Tag>("vpshader"), out);
    if (*Tag::colorAttr) MPxNode::attributeAffects(typeAttribute<Tag>(Tag::colorAttr), out);
    return MS::kSuccess;
}

/// The Viewport 2.0 override of a test type, written as the generated ones are.
template <class Tag>
class TestOverride : public SurfaceShaderOverride {
public:
    using SurfaceShaderOverride::SurfaceShaderOverride;
    void getCustomMappings(MHWRender::MAttributeParameterMappingList& mappings) override {
        // The tag supplies the table and the colour name; appendColorMapping makes the choice
        // between them and a connected "vpshader".
        appendColorMapping(mappings, node, attributeTable<Tag>(), Tag::colorAttr);
    }
};

/// A fresh host with the four test types registered.
class ShaderTest : public HostTest {
protected:
    void SetUp() override {
        // The host is reset first, so that the registrations below go into the new one.
        HostTest::SetUp();
        removedCallbackIds.clear();
        // the tables are per-type statics that outlive a test: start them empty, as a freshly
        // loaded module does, so that entries an earlier test looked up are gone
        attributeTable<ReflectanceType>().clear();
        attributeTable<PlainType>().clear();
        attributeTable<NormalType>().clear();
        attributeTable<OwnOutputType>().clear();
        ASSERT_TRUE(TestShader<ReflectanceType>::registerType());
        ASSERT_TRUE(TestShader<PlainType>::registerType());
        ASSERT_TRUE(TestShader<NormalType>::registerType());
        ASSERT_TRUE(TestShader<OwnOutputType>::registerType());
    }

    static MObject create(const char* type, const char* name) {
        MStatus s;
        MObject node = rara_host::createNode(type, name, &s);
        // EXPECT, as ASSERT cannot be used in a function that returns a value; on failure the
        // caller still receives whatever createNode returned.
        EXPECT_TRUE(s) << type << " " << name;
        return node;
    }
    template <class Tag>
    static TestShader<Tag>* shader(const MObject& node) {
        // The result is null when the node was made from a different tag, so Tag must match the
        // type name given to create.
        return dynamic_cast<TestShader<Tag>*>(rara_host::userNode(node));
    }
    static MPlug plug(const MObject& node, const char* name) {
        return MFnDependencyNode(node).findPlug(name, true);
    }
    static MStatus connect(const MPlug& from, const MPlug& to) {
        // A modifier of its own for each call keeps doIt down to this one connection, and its
        // status is what the caller asserts on.
        MDGModifier m;
        m.connect(from, to);
        return m.doIt();
    }
    static MStatus disconnect(const MPlug& from, const MPlug& to) {
        MDGModifier m;
        m.disconnect(from, to);
        return m.doIt();
    }
};

}  // namespace shader_test
