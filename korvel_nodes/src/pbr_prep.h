#pragma once

// The pbr node's Prep in its two halves: the texture maps (where each map comes from and the
// texture node that reads it) and the material network built on them. One table drives every
// walk over the fourteen maps, so that the overrides, the path outputs and the map nodes keep
// one order.
#include <cstddef>

#include "korvel_sdk/input.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/services/pbr_texture_set.h"
#include "smart_node.h"

namespace hl::korvel_nodes::pbr {

/// The maps in the order of the overrides, the path outputs and the texture set's accessors.
using Map = korvel_sdk::impl::PbrTextureSet::Map;
using enum korvel_sdk::impl::PbrTextureSet::Map;
/// Named apart: clang 14 does not resolve the enumerator brought in by `using enum` in a loop
/// bound.
inline constexpr size_t kMapCount = size_t(Map::MapCount);

/// The attribute type a connected override output must have to be used as it is.
enum class OwnType { Real, Rgba, Vec3 };

struct MapRow {
    const char* name;      ///< the sub-input of "overrides"
    OwnType ownType;
    const char* fallback;  ///< the connected texture's output used otherwise
    const char* suffix;    ///< of the hidden texture node; null: none is made
    const char* type;      ///< of the hidden texture node
    bool interpolation;    ///< the hidden node takes the pbr node's interpolation
    hl::String (PbrTextureSet::*path)() const;
    NodeInfoOutput PbrNodeInfo::*output;  ///< the map's path output
};

inline constexpr MapRow kMaps[kMapCount] = {
    {"opacity", OwnType::Real, "outAlpha", "_opacityTex", "fileTexture", false,
     &PbrTextureSet::opacity, &PbrNodeInfo::outOpacityPath},
    {"color", OwnType::Rgba, "outColor", "_colorTex", "fileTexture", true,
     &PbrTextureSet::color, &PbrNodeInfo::outColorPath},
    {"roughness", OwnType::Real, "outAverage", "_roughnessTex", "fileTexture", false,
     &PbrTextureSet::roughness, &PbrNodeInfo::outRoughnessPath},
    {"metallic", OwnType::Real, "outAlpha", "_metallicTex", "fileTexture", false,
     &PbrTextureSet::metallic, &PbrNodeInfo::outMetallicPath},
    {"specular", OwnType::Real, "outAlpha", "_specularTex", "fileTexture", false,
     &PbrTextureSet::specular, &PbrNodeInfo::outSpecularPath},
    {"glossiness", OwnType::Real, "outAverageInv", "_glossinessTex", "fileTexture", false,
     &PbrTextureSet::glossiness, &PbrNodeInfo::outGlossinessPath},
    {"aniso", OwnType::Real, "outAverage", "_anisoTex", "fileTexture", false,
     &PbrTextureSet::aniso, &PbrNodeInfo::outAnisoPath},
    {"anisoRotation", OwnType::Real, "outAverage", "_anisoRotationTex", "fileTexture", false,
     &PbrTextureSet::anisoRotation, &PbrNodeInfo::outAnisoRotationPath},
    {"bump", OwnType::Vec3, "outNormal", "_bumpTex", "bumpMap", true, &PbrTextureSet::bump,
     &PbrNodeInfo::outBumpPath},
    {"normal", OwnType::Vec3, "outNormal", "_normalTex", "normalMap", true,
     &PbrTextureSet::normal, &PbrNodeInfo::outNormalPath},
    {"displacement", OwnType::Vec3, "outNormal", "_displacementTex", "bumpMap", true,
     &PbrTextureSet::displacement, &PbrNodeInfo::outDisplacementPath},
    // Reported by the node, but no texture and no part of the material reads it.
    {"emission", OwnType::Rgba, "outColor", nullptr, nullptr, false, &PbrTextureSet::emission,
     &PbrNodeInfo::outEmissionPath},
    {"scattering", OwnType::Rgba, "outColor", "_scatteringTex", "fileTexture", false,
     &PbrTextureSet::scattering, &PbrNodeInfo::outScatteringPath},
    {"ao", OwnType::Real, "outAverage", "_aoTex", "fileTexture", false, &PbrTextureSet::ao,
     &PbrNodeInfo::outAoPath},
};

/// What one Prep works with; nothing of it outlives the Prep.
struct PrepState {
    explicit PrepState(interfaces::INode* node) : net(node) {}

    SmartNetwork net;
    PbrNodeInfo* record = nullptr;

    // Per map: the connected texture output used as it is, the value compared with the last
    // resolve, and the node the network reads (empty, the user's texture or a hidden one).
    Output chosen[kMapCount];
    hl::String value[kMapCount];
    Node map[kMapCount];

    // Read once at the start.
    hl::String interpolation;
    double specularity = 0.5;
    double normalStrength = 1;
    bool normalFlipRed = false;
    bool normalFlipGreen = true;
    Input overrides, borderColor, variation, opacity, uvCoord, normal, projection, space, xform;

    Node colorNode;      ///< the colour map node, then the hidden rgbXform that replaces it
    Node colorSource;    ///< the colour, darkened by the ao map when there is one
    Node specularSource; ///< the specular map, darkened the same way
    Node normalSource;

    Node metallicMat, subsurfaceMat, plasticMat, specularLayer;

    bool has(Map m) const { return bool(map[m]); }
};

/// The maps' half: inputs read, overrides decided, the set resolved, the map nodes made.
void prepareMaps(PrepState& s);
/// The normal source, border colours and variation, the rgbXform and the ao blends.
void prepareSources(PrepState& s);
/// The material nodes that exist for the maps found (made before the sources).
void makeMaterials(PrepState& s);
/// The layer, conductor, subsurface and diffuse settings, the blend, and the network prepared.
void buildNetwork(PrepState& s);

}  // namespace hl::korvel_nodes::pbr
