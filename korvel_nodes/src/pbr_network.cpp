// The pbr node's material network: a blend of a conductor weighted by the metallic (or
// specular) map, a subsurface material weighted by the scattering map and an Oren-Nayar base,
// the latter two under one specular layer; the blend is the network's top node.
#include <algorithm>

#include "korvel_sdk/input.h"
#include "korvel_sdk/output.h"
#include "pbr_prep.h"

namespace hl::korvel_nodes::pbr {

namespace {

/// An output of a map node or source; empty (so a connection to it disconnects) when the node
/// is empty.
Output out(const Node& n, const char* name) { return n ? n.output(name) : Output(); }

/// Specular-glossiness when glossiness comes without metallic; metal-roughness otherwise.
bool isSpecularGlossiness(const PrepState& s) { return s.has(Glossiness) && !s.has(Metallic); }

void configureLayer(const PrepState& s, bool specGloss) {
    Node layer = s.specularLayer;
    const double k = s.specularity;
    layer["anisotropy"] |= out(s.map[Aniso], "outAverage");
    layer["rotation"] |= out(s.map[AnisoRotation], "outAverage");
    layer["mediumOpacity"] = "inherit";
    layer["transmittance"] = Rgba{1, 1, 1, 1};
    // Only the index of refraction is held to its range here.
    layer["surfaceOpacity"] = 75 * k + 25;
    layer["roughness"] = 45 - 45 * k;
    layer["ior"] = 1 + std::clamp(k, 0.0, 1.0);
    layer["multiScattering"] = false;
    Input opacity = layer["surfaceOpacity"];
    Input roughness = layer["roughness"];
    if (!specGloss && s.has(Roughness)) {
        opacity = 100.0;
        opacity |= out(s.map[Metallic], "outAlphaInv");
        roughness |= out(s.map[Roughness], "outAverage");
    } else if (specGloss && s.has(Specular) && s.has(Glossiness)) {
        opacity = 100.0;
        opacity |= out(s.map[Specular], "outAlpha");
        roughness |= out(s.map[Glossiness], "outAverageInv");
    } else {
        opacity.disconnect();
        roughness.disconnect();
    }
}

void configureConductor(const PrepState& s, bool specGloss) {
    Node metal = s.metallicMat;
    if (!metal) return;
    metal["roughness"] = 75.0;
    metal["anisotropy"] |= out(s.map[Aniso], "outAverage");
    metal["rotation"] |= out(s.map[AnisoRotation], "outAverage");
    Input roughness = metal["roughness"];
    Input reflectance = metal["reflectance"];
    if (!specGloss && s.has(Roughness) && s.colorNode) {
        roughness |= out(s.map[Roughness], "outAverage");
        reflectance |= out(s.colorSource, "outColor");
    } else if (specGloss && s.has(Glossiness) && s.has(Specular)) {
        roughness |= out(s.map[Glossiness], "outAverageInv");
        reflectance |= out(s.specularSource, "outColor");
    } else {
        roughness.disconnect();
        reflectance.disconnect();
    }
}

void configureBase(const PrepState& s) {
    if (Node sss = s.subsurfaceMat) {
        sss["layer"] = s.specularLayer;
        sss["color"] |= out(s.colorSource, "outColor");
        sss["radius"] = Rgba{1, 1, 1, 1};
        sss["scale"] = 0.1;
        sss["anisotropy"] = 0.0;
    }
    Node diffuse = s.plasticMat;
    diffuse["layer"] = s.specularLayer;
    diffuse["gd"] = 0.0;
    diffuse["reflectance"] |= out(s.colorSource, "outColor");
}

/// One element of the blend: material weighted by weight, or an empty slot at 0.
void setElement(Input element, const Node& material, const Output& weight) {
    Input opacity = element.input("opacity");
    if (material && weight) {
        element.input("material") = material;
        opacity |= weight;
        return;
    }
    element.input("material") = Node();
    opacity = 0.0;
    opacity.disconnect();
}

}  // namespace

void makeMaterials(PrepState& s) {
    // The colour map counts as found here, before an rgbXform may stand in for it.
    const bool metal = (s.has(Color) && s.has(Roughness)) || (s.has(Glossiness) && s.has(Specular));
    if (metal) s.metallicMat = s.net.hidden("_metallicMat", "conductor");
    if (s.has(Scattering)) s.subsurfaceMat = s.net.hidden("_subsurfaceMat", "subsurface");
    s.plasticMat = s.net.hidden("_plasticMat", "orenNayar");
    s.specularLayer = s.net.hidden("_specularLayer", "layer");
}

void buildNetwork(PrepState& s) {
    const bool specGloss = isSpecularGlossiness(s);
    configureLayer(s, specGloss);
    configureConductor(s, specGloss);
    configureBase(s);

    const Node& pbr = s.net.node();
    Node blend = s.net.hidden("_blendMat", "blendMaterial");
    copyMatchingInputs(pbr, blend);
    blend["mixing"] = "ordered";
    Input materials = blend["materials"];
    materials.clearInputs();
    growArray(materials, 3);

    const Node& weightMap = specGloss ? s.map[Specular] : s.map[Metallic];
    setElement(materials.input(uint64_t(0)), s.metallicMat, out(weightMap, "outAlpha"));
    setElement(materials.input(uint64_t(1)), s.subsurfaceMat, out(s.map[Scattering], "outAlpha"));
    Input base = materials.input(uint64_t(2));
    base.input("material") = s.plasticMat;
    base.input("opacity") = 100.0;

    if (Node map = s.map[Opacity]) map["strictAlpha"] = false;
    // The user's own opacity connection wins over the set's opacity map.
    Input opacity = blend["opacity"];
    if (s.opacity.output() && !s.opacity.outputDisabled()) {
        copyInputValue(opacity, s.opacity);
    } else if (s.has(Opacity)) {
        opacity |= s.map[Opacity].output("outAlpha");
    } else {
        opacity.disconnect();
    }

    // The normal reaches the blended materials, never the blend itself: the pbr node's own
    // normal already feeds the normal or bump texture.
    const Output normal = out(s.normalSource, "outNormal");
    if (blend.type() == "blendMaterial") {
        if (blend.hasInput(hl::String("normal"))) blend["normal"].disconnect();
        for (uint64_t k = 0; k < materials.inputCount(); ++k) {
            Node material = materials.input(k).input("material").asNode(false, nullptr);
            if (material && material.hasInput(hl::String("normal"))) material["normal"] |= normal;
        }
    } else if (blend.hasInput(hl::String("normal"))) {
        blend["normal"] |= normal;
    }
    blend["bevel"] = s.net.input("bevel").asNode(false, nullptr);

    s.record->outNodeName = blend.name();
    prepareWithDependencies(blend);
}

}  // namespace hl::korvel_nodes::pbr
