#pragma once

#include "node/attribute_table.h"
#include "rara/MHWRender.h"
#include "rara/MStateManager.h"
#include "rara/MTextureManager.h"
#include "shading_node_override.h"

namespace hl::korvel_rara::nodes {

/// The names of a type's three documents: computing fragment, output structure, graph.
struct TripleNames {
    MString fragment, structure, graph;
};

/// Adds the documents Rara's fragment manager lacks; the graph's name once all three are
/// present, empty without a renderer or when one is refused.
MString registerTriple(const TripleNames& names);
/// The same for a single computing fragment; its name, or empty.
MString registerFragment(const MString& fragment);

/// The four image textures: the picture as a texture with its sampler, converted to linear,
/// and whether a UV transform feeds the node.
class ImageTextureOverride : public ShadingNodeOverride {
public:
    ImageTextureOverride(const MObject& node, const TripleNames& names,
                         const AttributeTable& table);
    ~ImageTextureOverride() override;

    MString fragmentName() const override;
    void getCustomMappings(MHWRender::MAttributeParameterMappingList& mappings) override;
    bool valueChangeRequiresFragmentRebuild(const MPlug* plug) const override;
    void updateDG() override;
    void updateShader(MHWRender::MShaderInstance& shader,
                      const MHWRender::MAttributeParameterMappingList& mappings) override;

protected:
    const AttributeTable& table;
    MString texturePath;
    /// The texture file and colour space of the last conversion, so that a new file under
    /// the same colour space is converted too.
    MString convertedPath, convertedColorSpace;
    bool usesTexform = false;
    const MHWRender::MSamplerState* sampler = nullptr;
    mutable MString mapParameter, samplerParameter, texformParameter;

private:
    void convertColors(MHWRender::MTexture& texture);
};

/// The procedural textures: Rara binds every parameter to the attribute of its name.
class ProceduralOverride : public ShadingNodeOverride {
public:
    ProceduralOverride(const MObject& node, const TripleNames& names);
};

/// The two UV transforms: the fragment's int "mode" from the node's "mode" text.
class UvTransformOverride : public ShadingNodeOverride {
public:
    UvTransformOverride(const MObject& node, const MString& fragment);

    MString fragmentName() const override;
    void getCustomMappings(MHWRender::MAttributeParameterMappingList& mappings) override;
    void updateDG() override;
    void updateShader(MHWRender::MShaderInstance& shader,
                      const MHWRender::MAttributeParameterMappingList& mappings) override;

protected:
    mutable int decalMode = 0;
    MString modeParameter;
};

#define KORVEL_TEXTURE_OVERRIDE(Type, Base)                                    \
    class Type##Shader : public Base {                                         \
    public:                                                                    \
        explicit Type##Shader(const MObject& obj);                             \
        static MHWRender::MPxShadingNodeOverride* creator(const MObject& obj); \
    };

KORVEL_TEXTURE_OVERRIDE(korvelBumpMap, ImageTextureOverride)
KORVEL_TEXTURE_OVERRIDE(korvelDisplacementMap, ImageTextureOverride)
KORVEL_TEXTURE_OVERRIDE(korvelFileTexture, ImageTextureOverride)
KORVEL_TEXTURE_OVERRIDE(korvelNormalMap, ImageTextureOverride)
KORVEL_TEXTURE_OVERRIDE(korvelChecker, ProceduralOverride)
KORVEL_TEXTURE_OVERRIDE(korvelColor, ProceduralOverride)
KORVEL_TEXTURE_OVERRIDE(korvelGrid, ProceduralOverride)
KORVEL_TEXTURE_OVERRIDE(korvelRgbXform, ProceduralOverride)
KORVEL_TEXTURE_OVERRIDE(korvelRaraTexform, UvTransformOverride)
KORVEL_TEXTURE_OVERRIDE(korvelTexform, UvTransformOverride)

#undef KORVEL_TEXTURE_OVERRIDE

}  // namespace hl::korvel_rara::nodes
