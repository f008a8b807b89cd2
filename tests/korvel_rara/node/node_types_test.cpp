/*
 * Checks the plug-in's node types against the registry that describes them. Several tests walk the
 * registry bucket by bucket, build a node from each record and compare its names, base class and
 * override creators with what the record says; another registers the records with the host and
 * then creates and deletes a node of each type. The other tests take single types and look at the
 * viewport colour mapping, the colour attribute handed to the base class, and freshly made image
 * caches. Attributes reach nodes and overrides through a table per type, filled when the type's
 * initialize function runs, so registration comes before node creation.
 */
#include <memory>
#include <string>
#include <typeinfo>

#include "host_fixture.h"
#include "rara/MFnAttribute.h"
#include "rara/MFnDependencyNode.h"
#include "rara/MFnPlugin.h"
#include "rara_node_types.h"

using namespace hl::korvel_rara::nodes;

namespace {

class NodeTypesTest : public HostTest {};

MFnPlugin plugin() { return MFnPlugin(rara_host::pluginObject("/plugins"), "Korvel", "1", "Any"); }

// The surface shader's colour attribute, read through a member pointer of a derived class.
struct ColourPeek : korvelUber {
    // Naming the member through ColourPeek satisfies the rule for protected access, while the
    // resulting pointer belongs to the base class that declares colorAttr. It can therefore be
    // applied to a SurfaceShader of another type, such as korvelBitmapTexture.
    static const MObject& of(const SurfaceShader& node) { return node.*(&ColourPeek::colorAttr); }
};

MStatus uberTestInitialize() {
    MFnNumericAttribute fn;
    MObject colour = fn.createColor("thinMedium_color", "tmc");
    // The table entry is what korvelUber's creator later picks up as its colour, so it is written
    // here, before a node of the type can exist.
    korvelUber::attr().set("thinMedium_color", colour);
    return MPxNode::addAttribute(colour);
}

// "vpshader" and the type's colour input, as every surface-shader type's initialize makes them.
template <class Type>
MStatus colourTestInitialize() {
    // All three names exist on each type registered this way, so the mapped name shows the
    // override's choice and not merely which attribute was available.
    for (const char* name : {"vpshader", "reflectance", "color"}) {
        MFnNumericAttribute fn;
        MObject a = fn.createColor(name, name);
        Type::attr().set(name, a);
        if (!MPxNode::addAttribute(a)) return MS::kFailure;
    }
    return MS::kSuccess;
}

/// The attribute the override maps the fragment's colour to.
template <class Type, class Shader>
std::string mappedColour(const char* nodeName) {
    MFnPlugin fn = plugin();
    const NodeInfo& info = Type::info();
    // A type name is registered once per host, so a repeated call for the same type goes straight
    // to node creation.
    if (!rara_host::hasNodeType(info.typeName)) {
        // EXPECT is used because ASSERT needs a function returning void, and this one returns a
        // string.
        EXPECT_TRUE(
            fn.registerNode(info.typeName, info.typeId, info.creator, &colourTestInitialize<Type>));
    }
    const MObject node = rara_host::createNode(info.typeName, nodeName);
    std::unique_ptr<MHWRender::MPxSurfaceShadingNodeOverride> shader(
        info.surfaceOverrideCreator(node));
    EXPECT_NE(dynamic_cast<Shader*>(shader.get()), nullptr);
    MHWRender::MAttributeParameterMappingList mappings;
    shader->getCustomMappings(mappings);
    EXPECT_EQ(mappings.length(), 1u);
    const MHWRender::MAttributeParameterMapping* m = mappings.findByParameterName("color");
    // With no mapping for "color" the result is empty, which also fails the caller's comparison.
    return m ? m->attributeName().asUTF8() : "";
}

}  // namespace

TEST_F(NodeTypesTest, SurfaceOverridesMapTheTypesColour) {
    // The extra parentheses keep the comma between the template arguments from being read as a
    // macro argument separator.
    EXPECT_EQ((mappedColour<korvelLambert, korvelLambertShader>("a")), "reflectance");
    EXPECT_EQ((mappedColour<korvelBitmapTexture, korvelBitmapTextureShader>("b")), "color");
    EXPECT_EQ((mappedColour<korvelGlass, korvelGlassShader>("c")), "color");

    // a connected viewport colour wins
    const MObject source = rara_host::createNode("korvelGlass", "source");
    const MObject target = rara_host::createNode("korvelLambert", "target");
    MFnDependencyNode src(source), dst(target);
    MDGModifier mod;
    ASSERT_TRUE(mod.connect(src.findPlug("color", true), dst.findPlug("vpshader", true)));
    ASSERT_TRUE(mod.doIt());
    std::unique_ptr<MHWRender::MPxSurfaceShadingNodeOverride> shader(
        korvelLambertShader::creator(target));
    MHWRender::MAttributeParameterMappingList mappings;
    shader->getCustomMappings(mappings);
    ASSERT_EQ(mappings.length(), 1u);
    EXPECT_STREQ(mappings.getMapping(0)->attributeName().asUTF8(), "vpshader");
}

TEST_F(NodeTypesTest, NamesFollowTheEngineType) {
    int count = 0;
    for (size_t b = 0; b < NodeInfoRegistry::kBucketCount; ++b) {
        for (const NodeInfoRegistry::Entry& e : buildNodeInfos().bucket(b)) {
            // Checked before the call below, as a null creator could not be called.
            ASSERT_NE(e.record.creator, nullptr) << e.key.asUTF8();
            std::unique_ptr<Node> node(static_cast<Node*>(e.record.creator()));
            EXPECT_STREQ(node->shortName().buf(), e.record.shortName.asUTF8());
            EXPECT_STREQ(node->fullName().buf(), e.record.typeName.asUTF8());
            ++count;
        }
    }
    // The loops would pass without a single check on an empty registry; the fixed total rules that
    // out.
    EXPECT_EQ(count, 137);
    // The pinned names show the rule by example: the short name is the full one without "korvel"
    // and with its next letter in lower case, so korvelUvPass becomes uvPass.
    std::unique_ptr<Node> vantor(static_cast<Node*>(korvelBeautyPassVantorDev::creator()));
    EXPECT_STREQ(vantor->shortName().buf(), "beautyPassVantorDev");
    EXPECT_STREQ(vantor->fullName().buf(), "korvelBeautyPassVantorDev");
    std::unique_ptr<Node> uv(static_cast<Node*>(korvelUvPass::creator()));
    EXPECT_STREQ(uv->shortName().buf(), "uvPass");
    EXPECT_STREQ(uv->fullName().buf(), "korvelUvPass");
}

TEST_F(NodeTypesTest, CreatorsMakeTheirBaseAndEmptyImageCaches) {
    int surface = 0, shading = 0, plain = 0;
    for (size_t b = 0; b < NodeInfoRegistry::kBucketCount; ++b) {
        for (const NodeInfoRegistry::Entry& e : buildNodeInfos().bucket(b)) {
            std::unique_ptr<Node> node(static_cast<Node*>(e.record.creator()));
            const bool isSurface = dynamic_cast<SurfaceShader*>(node.get()) != nullptr;
            const bool isShading = dynamic_cast<ShadingNode*>(node.get()) != nullptr;
            // The two sides must agree in both directions: a surface shader without a surface
            // override creator fails, and so does another node that has one. The next check does
            // the same for shading nodes.
            EXPECT_EQ(isSurface, e.record.surfaceOverrideCreator != nullptr) << e.key.asUTF8();
            EXPECT_EQ(isShading, e.record.shadingOverrideCreator != nullptr) << e.key.asUTF8();
            // Each bool adds 0 or 1. The expected totals, 39 + 10 + 88, make 137, the full number
            // of types, so no type may count as both surface and shading.
            surface += isSurface;
            shading += isShading;
            plain += !isSurface && !isShading;
        }
    }
    EXPECT_EQ(surface, 39);
    EXPECT_EQ(shading, 10);
    EXPECT_EQ(plain, 88);

    std::unique_ptr<korvelFileTexture> file(
        static_cast<korvelFileTexture*>(korvelFileTexture::creator()));
    std::unique_ptr<korvelBumpMap> bump(static_cast<korvelBumpMap*>(korvelBumpMap::creator()));
    std::unique_ptr<korvelNormalMap> normal(
        static_cast<korvelNormalMap*>(korvelNormalMap::creator()));
    EXPECT_EQ(file->imagePath.length(), 0u);
    EXPECT_EQ(bump->imagePath.length(), 0u);
    EXPECT_EQ(normal->imagePath.length(), 0u);
    // Starting at 1 proves that getSize wrote the zeros, which an untouched variable could not
    // show.
    unsigned w = 1, h = 1;
    file->image.getSize(w, h);
    EXPECT_EQ(w + h, 0u);
    EXPECT_EQ(file->imageWidth + file->imageHeight + bump->imageWidth + normal->imageHeight, 0u);

    std::unique_ptr<Node> lib(static_cast<Node*>(korvelLibInfo::creator()));
    EXPECT_STREQ(lib->fullName().buf(), "korvelLibInfo");
    EXPECT_EQ(korvelLibInfo::info().creator, &korvelLibInfo::creator);
}

TEST_F(NodeTypesTest, SurfaceCreatorHandsItsBaseTheColourAttribute) {
    // Registration runs uberTestInitialize, which fills the attribute table; the node must be
    // created afterwards for its creator to find the colour there.
    ASSERT_TRUE(plugin().registerNode("korvelUber", korvelUber::info().typeId, korvelUber::creator,
                                      uberTestInitialize));
    const MObject uber = rara_host::createNode("korvelUber", "uber");
    auto* node = dynamic_cast<korvelUber*>(rara_host::userNode(uber));
    ASSERT_NE(node, nullptr);
    const MObject& colour = ColourPeek::of(*node);
    EXPECT_FALSE(colour.isNull());
    EXPECT_TRUE(colour == korvelUber::attr().find("thinMedium_color")->value);
    EXPECT_TRUE(rara_host::deleteNode(uber));

    // These two are built straight from their creators, without registration or a host node, and
    // must hand their base a null colour.
    std::unique_ptr<SurfaceShader> bitmap(
        static_cast<SurfaceShader*>(korvelBitmapTexture::creator()));
    std::unique_ptr<SurfaceShader> blend(
        static_cast<SurfaceShader*>(korvelBlendMaterial::creator()));
    EXPECT_TRUE(ColourPeek::of(*bitmap).isNull());
    EXPECT_TRUE(ColourPeek::of(*blend).isNull());
}

TEST_F(NodeTypesTest, EveryRecordRegistersAndEveryNodeLives) {
    MFnPlugin fn = plugin();
    int surface = 0, shading = 0, types = 0;
    for (size_t b = 0; b < NodeInfoRegistry::kBucketCount; ++b) {
        for (const NodeInfoRegistry::Entry& e : nodeInfos().bucket(b)) {
            const NodeInfo& r = e.record;
            // Unlike the colour tests, this uses the record's own initialize, so the type's real
            // attributes are built. ASSERT ends the test at the first type that fails, naming it.
            ASSERT_TRUE(fn.registerNode(r.typeName, r.typeId, r.creator, r.initialize,
                                        static_cast<MPxNode::Type>(r.nodeType), &r.classification))
                << r.typeName.asUTF8();
            ++types;
            if (r.surfaceOverrideCreator) {
                ASSERT_TRUE(MHWRender::MDrawRegistry::registerSurfaceShadingNodeOverrideCreator(
                    r.drawClassification, r.registrantId, r.surfaceOverrideCreator));
                ++surface;
            }
            if (r.shadingOverrideCreator) {
                ASSERT_TRUE(MHWRender::MDrawRegistry::registerShadingNodeOverrideCreator(
                    r.drawClassification, r.registrantId, r.shadingOverrideCreator));
                ++shading;
            }
            // An override is found under its draw classification and registrant id together. A
            // record with an empty registrant id must have none, so the expectation covers plain
            // types as well.
            EXPECT_EQ(rara_host::hasDrawOverride(r.drawClassification, r.registrantId),
                      r.registrantId.length() > 0);
        }
    }
    EXPECT_EQ(types, 137);
    EXPECT_EQ(surface, 39);
    EXPECT_EQ(shading, 10);
    EXPECT_TRUE(rara_host::hasDrawOverride("drawdb/shader/texture/2d/korvelChecker",
                                           "korvelCheckerShader"));

    // Nodes are created in a second pass, once all the types are registered. Each is deleted
    // before the next is made, so the name "n" can be used again.
    for (size_t b = 0; b < NodeInfoRegistry::kBucketCount; ++b) {
        for (const NodeInfoRegistry::Entry& e : nodeInfos().bucket(b)) {
            EXPECT_TRUE(rara_host::hasNodeType(e.key)) << e.key.asUTF8();
            MStatus status;
            const MObject node = rara_host::createNode(e.key, "n", &status);
            ASSERT_TRUE(status) << e.key.asUTF8();
            EXPECT_NE(rara_host::userNode(node), nullptr);
            EXPECT_TRUE(rara_host::deleteNode(node)) << e.key.asUTF8();
        }
    }
}

TEST_F(NodeTypesTest, OverrideCreatorsMakeTheirOverrides) {
    // A null node is enough here, since only the override's type, fragment name and draw APIs are
    // asked for, and no mapping.
    const MObject node;
    std::unique_ptr<MHWRender::MPxSurfaceShadingNodeOverride> lambert(
        korvelLambertShader::creator(node));
    EXPECT_NE(dynamic_cast<korvelLambertShader*>(lambert.get()), nullptr);
    EXPECT_STREQ(lambert->fragmentName().asUTF8(), "raraLambertSurface");
    std::unique_ptr<MHWRender::MPxShadingNodeOverride> checker(korvelCheckerShader::creator(node));
    EXPECT_NE(dynamic_cast<korvelCheckerShader*>(checker.get()), nullptr);
    EXPECT_EQ(checker->supportedDrawAPIs(), MHWRender::kAllDevices);
    // The first override of the type registers its documents with the viewport.
    EXPECT_STREQ(checker->fragmentName().asUTF8(), "korvelCheckerShaderGraph");
}
