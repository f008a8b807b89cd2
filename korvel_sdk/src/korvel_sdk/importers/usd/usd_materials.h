#pragma once

// The branches of the shader translation: preview surfaces into the engine's materials,
// texture shaders into texture nodes, measured spectral data into dielectrics and conductors.

#include <vector>

#include "hl/export.h"
#include "hl/string.h"
#include "korvel_sdk/importers/usd/usd_context.h"
#include "korvel_sdk/importers/usd/usd_shader_inputs.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/usd/prim.h"
#include "korvel_sdk/usd/shading.h"

namespace hl::korvel_sdk::importers {

/// One shader being translated and what names its nodes.
struct ShaderSite {
    usd::Prim material;  ///< the Material prim; its display name labels every node
    usd::Prim parent;    ///< the node graph being descended; invalid outside one
    usd::Connectable shader;
    hl::String inputName;  ///< the consuming input; empty for a surface
    hl::String nodeName;   ///< the shader's node name
    hl::String label;      ///< the material's display name
};

/// A read shader input: its value (the default when nothing is read) and its link.
template <class T>
struct ShaderReading {
    T value;
    ShaderInputLink link;
};

/// Reads the site's shader input `name` into the reading.
template <class T>
void readInput(UsdImportContext& context, const ShaderSite& site, const char* name,
               ShaderReading<T>& reading) {
    reading.link =
        context.readShaderInput(site.material, site.parent, site.shader, name, reading.value);
}

/// Everything read from a preview surface before its node is made.
struct PreviewSurface {
    ShaderReading<float> korvelOpacity{1.0f, {}};
    ShaderReading<Rgba> diffuseColor{{0.18, 0.18, 0.18, 1.0}, {}};
    ShaderReading<Rgba> emissiveColor{{0.0, 0.0, 0.0, 1.0}, {}};
    ShaderReading<int> useSpecularWorkflow{0, {}};
    ShaderReading<Rgba> specularColor{{0.0, 0.0, 0.0, 1.0}, {}};
    ShaderReading<float> metallic{0.0f, {}};
    ShaderReading<float> roughness{0.5f, {}};
    ShaderReading<float> clearcoat{0.0f, {}};
    ShaderReading<float> clearcoatRoughness{0.01f, {}};
    ShaderReading<float> opacity{1.0f, {}};
    ShaderReading<float> opacityThreshold{0.0f, {}};
    ShaderReading<float> ior{1.5f, {}};
    ShaderReading<Vec3> normal{{0.0, 0.0, 1.0}, {}};
    ShaderReading<float> displacement{0.0f, {}};
    ShaderReading<float> occlusion{1.0f, {}};

    // Plain attributes of the shader prim; texts trimmed and lower-cased (the path only
    // trimmed: it names a file).
    bool dispersion = false;
    float abbe = 59.0f;
    hl::String type;
    hl::String pbrPath;
    hl::String quickType = hl::String("diffuse");
    hl::String quickGemType = hl::String("diamond");
    float quickSpecularity = 0.5f;
    float quickTranslucence = 0.25f;
    float quickAnisotropy = 0.05f;
    float quickRotation = 0.0f;
    float quickDepth = 3.0f;
    hl::String quickEmitterUnit = hl::String("lumen");
    float quickEmitterEnergy = 1000.0f;
    usd::Array<usd::Vec2f> quickEmitterSpd;
    hl::String sgType;
};

/// Reads the inputs (translating their upstream shaders) and the plain attributes.
PreviewSurface readPreviewSurface(UsdImportContext& context, const ShaderSite& site);
/// A dark, clear, smooth dielectric of ordinary glass's index with nothing textured.
HL_API bool looksLikeGlass(const PreviewSurface& surface);
/// The text of a string or token attribute, trimmed; the fallback when it has neither.
HL_API hl::String textAttr(const usd::Attribute& attribute, const hl::String& fallback);

Node translatePreviewSurface(UsdImportContext& context, const ShaderSite& site);
Node translateUvTexture(UsdImportContext& context, const ShaderSite& site);
Node translateTransform2d(UsdImportContext& context, const ShaderSite& site);
/// The measured branch: a dielectric or conductor from the "sg:" attributes.
Node translateSpectral(UsdImportContext& context, const ShaderSite& site,
                       const PreviewSurface& surface);

/// Whether the prim's "info:id" token is "UsdPreviewSurface".
HL_API bool previewSurfaceOf(const usd::Prim& prim);
/// The prim and its descendants, depth first, that are preview surfaces.
HL_API std::vector<usd::Prim> findPreviewSurfaces(const usd::Prim& prim);

}  // namespace hl::korvel_sdk::importers
