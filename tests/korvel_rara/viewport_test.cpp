/*
 * Checks which fragment documents the renderer accepts, how a shading node override's parameters
 * are resolved during a shader build, and how texture and sampler acquires pair with releases. A
 * build test calls tintNode() to register the node, its override and its fragment, then
 * buildShader() runs the override and returns the mappings and shader for checking. Registered
 * fragments live in the renderer until rara_host::reset(), and TintOverride::resolve is static, so
 * both outlast the statement that changes them. The names in the XML text, the override and the
 * registration calls have to agree.
 */
#include <OpenImageIO/imageio.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host_fixture.h"
#include "rara/MFnPlugin.h"
#include "rara/MPxNode.h"
#include "rara/MStateManager.h"
#include "rara/MViewport2Renderer.h"
#include "rara/viewport_control.h"

namespace {

using namespace MHWRender;

// The name "tint" is what registration returns, what kGraph refers to and what
// TintOverride::fragmentName() gives, so a rename has to touch all of them.
const char* kFragment =
    R"(<fragment uiName="tint" name="tint" type="plumbing" class="ShadeFragment" version="1.0">
  <properties><float3 name="color" /><bool name="flag" /><int name="mode" /></properties>
  <outputs><float3 name="outColor" /></outputs>
</fragment>)";

// Refers to "tint" by name, so it registers once kFragment is in. It exposes color and flag but
// leaves mode out.
const char* kGraph =
    R"(<fragment_graph name="tintGraph" ref="tintGraph" class="FragmentGraph" version="1.0">
  <fragments><fragment_ref name="tint" ref="tint" /></fragments>
  <properties><float3 name="color" ref="tint.color" /><bool name="flag" ref="tint.flag" /></properties>
</fragment_graph>)";

// Dereferences the renderer without a check, so call it while the renderer is available. The
// manager is looked up afresh on each call, which keeps this usable after a reset.
MFragmentManager& fragments() { return *MRenderer::theRenderer()->getFragmentManager(); }

class PlainNode : public MPxNode {
public:
    static void* creator() { return new PlainNode; }
    static MStatus initialize() { return MS::kSuccess; }
};

/// Sets "flag" and "mode", through their resolved names unless told to skip resolution.
class TintOverride : public MPxShadingNodeOverride {
public:
    // Static because the creator receives nothing but the node, so a test has no instance to
    // configure before the build.
    static inline bool resolve = true;
    explicit TintOverride(const MObject& node) : MPxShadingNodeOverride(node) {}
    static MPxShadingNodeOverride* creator(const MObject& node) { return new TintOverride(node); }
    MString fragmentName() const override { return "tint"; }
    void getCustomMappings(MAttributeParameterMappingList& mappings) override {
        // The empty attribute name ties "mode" to no node attribute. "flag" and "color" are not
        // listed here, yet the finished build has mappings for them too.
        mappings.append({"mode", "", false, true});
    }
    void updateShader(MShaderInstance& shader,
                      const MAttributeParameterMappingList& mappings) override {
        for (const char* name : {"flag", "mode"}) {
            const MAttributeParameterMapping* m = mappings.findByParameterName(name);
            // The condition groups as (resolve && m), so a null mapping is never dereferenced and
            // falls back to the plain name.
            const MString resolved = resolve && m ? m->resolvedParameterName() : MString(name);
            // Wrapping in std::string compares the text; two const char pointers would compare
            // addresses. The branch exists because flag takes a bool and mode an int.
            if (std::string(name) == "flag") {
                shader.setParameter(resolved, true);
            } else {
                shader.setParameter(resolved, 3);
            }
        }
    }
};

class ViewportTest : public HostTest {
protected:
    // Call once per reset: a second fragment registration under the same name returns an empty
    // string and fails the check. The checks are EXPECT because ASSERT macros need a function
    // returning void.
    MObject tintNode() {
        MFnPlugin fn(rara_host::pluginObject("/plugins"), "Tests", "1", "Any");
        // The part after the colon must equal the string given to
        // registerShadingNodeOverrideCreator below, since that is what links the node to
        // TintOverride.
        const MString classification("texture/2d:drawdb/shader/texture/2d/tintNode");
        EXPECT_TRUE(fn.registerNode("tintNode", MTypeId(0x1000, 21), PlainNode::creator,
                                    PlainNode::initialize, MPxNode::kDependNode, &classification));
        EXPECT_TRUE(MDrawRegistry::registerShadingNodeOverrideCreator(
            "drawdb/shader/texture/2d/tintNode", "tintOverride", TintOverride::creator));
        EXPECT_EQ(fragments().addShadeFragmentFromBuffer(kFragment, false), MString("tint"));
        return rara_host::createNode("tintNode", "tint1");
    }
};

TEST_F(ViewportTest, DocumentsAreRefusedUnlessWellFormedAndNamed) {
    ASSERT_NE(MRenderer::theRenderer(), nullptr);
    const char* refused[] = {
        "<fragment name=\"a\"",       // malformed
        "<shader name=\"a\" />",      // wrong root
        "<fragment uiName=\"a\" />",  // no name
        "<fragment name=\"\" />",     // empty name
        nullptr,
    };
    // The null entry is a case to test, not an end marker; the range loop visits it like the
    // others.
    for (const char* text : refused) {
        EXPECT_EQ(fragments().addShadeFragmentFromBuffer(text, false).length(), 0u)
            << (text ? text : "null");
    }
    // A graph needs its fragments registered first, and a fragment is no graph.
    EXPECT_EQ(fragments().addFragmentGraphFromBuffer(kGraph).length(), 0u);
    // kFragment is well formed and named, so its root element is what gets it refused here.
    EXPECT_EQ(fragments().addFragmentGraphFromBuffer(kFragment).length(), 0u);
    EXPECT_FALSE(fragments().hasFragment("tint"));

    EXPECT_EQ(fragments().addShadeFragmentFromBuffer(kFragment, false), MString("tint"));
    EXPECT_TRUE(fragments().hasFragment("tint"));
    // A name already taken is refused, even when the text is identical.
    EXPECT_EQ(fragments().addShadeFragmentFromBuffer(kFragment, false).length(), 0u);
    EXPECT_EQ(fragments().addFragmentGraphFromBuffer(kGraph), MString("tintGraph"));
    EXPECT_TRUE(fragments().hasFragment("tintGraph"));

    // fragments() must not be called from here until the reset below, as theRenderer() returns
    // null in between.
    rara_host::setRendererAvailable(false);
    EXPECT_EQ(MRenderer::theRenderer(), nullptr);
    rara_host::reset();
    ASSERT_NE(MRenderer::theRenderer(), nullptr);
    EXPECT_FALSE(fragments().hasFragment("tint"));
}

TEST_F(ViewportTest, TheShaderBuildResolvesEveryParameter) {
    const MObject node = tintNode();
    TintOverride::resolve = true;
    rara_host::ShaderBuild build = rara_host::buildShader(node);
    ASSERT_TRUE(build.status) << build.status;
    EXPECT_EQ(build.fragment, "tint");
    const MAttributeParameterMapping* mode = build.mappings.findByParameterName("mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->attributeName().length(), 0u);
    const MAttributeParameterMapping* color = build.mappings.findByParameterName("color");
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->attributeName(), MString("color"));
    // The resolved name differs from the one in the fragment, which is why updateShader() has to
    // look it up before setting a value.
    EXPECT_NE(color->resolvedParameterName(), MString("color"));
    const auto* flag = build.shader->parameter(
        build.mappings.findByParameterName("flag")->resolvedParameterName().str());
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->value, "true");

    // Code that skips the resolution finds no parameter.
    TintOverride::resolve = false;
    // updateShader() returns nothing, so the rejected plain names show up in the status of the
    // whole build.
    EXPECT_EQ(rara_host::buildShader(node).status.statusCode(), MS::kInvalidParameter);
    TintOverride::resolve = true;
}

TEST_F(ViewportTest, TexturesAndSamplersBalance) {
    const std::filesystem::path file =
        std::filesystem::path(testing::TempDir()) / "korvel_viewport_texture.png";
    {
        // The inner scope destroys the writer before the file is loaded as a texture.
        auto out = OIIO::ImageOutput::create(file.string());
        ASSERT_TRUE(out);
        OIIO::ImageSpec spec(2, 1, 4, OIIO::TypeDesc::UINT8);
        const unsigned char pixels[8] = {255, 0, 0, 255, 0, 255, 0, 255};
        ASSERT_TRUE(out->open(file.string(), spec));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, pixels));
        ASSERT_TRUE(out->close());
    }
    MTextureManager& textures = *MRenderer::theRenderer()->getTextureManager();
    EXPECT_EQ(textures.acquireTexture("", ""), nullptr);
    EXPECT_EQ(textures.acquireTexture((file.string() + ".missing").c_str(), ""), nullptr);
    MTexture* texture = textures.acquireTexture(file.string().c_str(), "");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(rara_host::liveTextures(), 1);
    // The same file gives the same texture, held once more.
    EXPECT_EQ(textures.acquireTexture(file.string().c_str(), ""), texture);
    // Two acquires need two releases. This one leaves the texture alive, so the pointer may still
    // be used below.
    textures.releaseTexture(texture);
    EXPECT_EQ(rara_host::liveTextures(), 1);
    ASSERT_EQ(texture->pixels().size(), 8u);
    // Four bytes per pixel put the second pixel at index 4, and its green channel at 4 + 1 = 5,
    // written as 255 above.
    EXPECT_EQ(texture->pixels()[4 + 1], 255);
    const unsigned char black[8] = {};
    EXPECT_TRUE(texture->update(black, false));
    EXPECT_EQ(texture->pixels()[4 + 1], 0);
    textures.releaseTexture(texture);
    EXPECT_EQ(rara_host::liveTextures(), 0);

    MSamplerStateDesc desc;
    desc.filter = MSamplerState::kAnisotropic;
    desc.maxAnisotropy = 16;
    const MSamplerState* sampler = MStateManager::acquireSamplerState(desc);
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(rara_host::liveSamplers(), 1);
    MStateManager::releaseSamplerState(sampler);
    EXPECT_EQ(rara_host::liveSamplers(), 0);
    std::filesystem::remove(file);
}

}  // namespace
