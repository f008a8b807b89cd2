// urethane and polypropylene: a clear dielectric base, "<name>_base", under a layer,
// "<name>_layer", whose medium scatters light as the scattering node "<name>_sss" says. The
// colour becomes the scattering colour and translucence or transparency its anisotropy.
// urethane's Eval and Free are glass's bodies.
#include <cmath>

#include "smart_node.h"

using namespace hl::korvel_nodes;

namespace {

const Rgba kWhite{1, 1, 1, 1};

// 0.882 + 0.49 as a double: one unit in the last place below 1.372.
constexpr double kUrethaneAnisotropySlope = 1.3719999999999999;
constexpr double kUrethaneAnisotropyOffset = -0.49;

// The colour brightened in HSV space as translucence t grows: hue and saturation kept, white
// and black unchanged.
Rgba urethaneScatteringColor(const Rgba& c, double t) {
    const double luminance = 0.3 * c.r + 0.59 * c.g + 0.11 * c.b;
    hl::math::HsvT<double> hsv = rgbToHsv(c);
    const double m = hsv.v;
    double v = std::sqrt(m) * (1 - m) * ((1 - luminance) * t) + m;
    if (!(v <= 1)) v = 1;  // also a v that is not a number
    hsv.v = v;
    return hsvToRgba(hsv);
}

}  // namespace

bool urethaneInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<UrethaneNodeInfo>(node, userData);
}

bool urethanePrep(interfaces::INode* node, void* userData) {
    UrethaneNodeInfo* record = beginSmartPrep<UrethaneNodeInfo>(node, userData);
    if (!record) return false;
    const SmartNetwork net(node);
    const Input color = net.input("color");
    const Input roughness = net.input("roughness");
    const Input translucence = net.input("translucence");
    Node base = net.hidden("_base", "dielectric");
    Node layer = net.hidden("_layer", "layer");
    Node medium = net.hidden("_sss", "scattering");

    const double t = translucence.asReal(true, nullptr);
    const double anisotropy = t * kUrethaneAnisotropySlope + kUrethaneAnisotropyOffset;
    // Computed once from what the colour gives now; the medium's colour is never connected.
    const Rgba scattering = urethaneScatteringColor(color.asRgba(true, nullptr), t);

    copyMatchingInputs(net.node(), base);
    copyInputValue(layer["roughness"], roughness);
    layer["roughness"] = roughness.asReal(true, nullptr) / 2;
    layer["transmittance"] = kWhite;
    layer["ior"] = 1.5;
    layer["scattering"] = medium;
    medium["color"] = scattering;
    medium["anisotropy"] = anisotropy;
    base["roughness"] = 0.0;
    base["transmittance"] = kWhite;
    base["ior"] = 1.5;
    base["layer"] = layer;
    record->outNodeName = base.name();
    base.nodePrep();
    layer.nodePrep();
    medium.nodePrep();
    return true;
}

bool polypropyleneInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<PolypropyleneNodeInfo>(node, userData);
}

bool polypropylenePrep(interfaces::INode* node, void* userData) {
    PolypropyleneNodeInfo* record = beginSmartPrep<PolypropyleneNodeInfo>(node, userData);
    if (!record) return false;
    const SmartNetwork net(node);
    const Input color = net.input("color");
    const double p = net.input("transparency").asReal(true, nullptr);
    // Not in the record: read here only.
    const Input roughness = net.input("roughness");
    Node base = net.hidden("_base", "dielectric");
    Node layer = net.hidden("_layer", "layer");
    Node medium = net.hidden("_sss", "scattering");

    copyMatchingInputs(net.node(), base);
    const double halfRoughness = roughness.asReal(true, nullptr) / 2;
    copyInputValue(layer["roughness"], roughness);
    layer["roughness"] = halfRoughness;
    layer["transmittance"] = kWhite;
    layer["ior"] = 1.49;
    layer["scattering"] = medium;
    copyInputValue(medium["color"], color);
    medium["anisotropy"] = p * 0.995;
    medium["albedo"] = 1.0;
    copyInputValue(base["roughness"], roughness);
    base["roughness"] = halfRoughness;
    base["transmittance"] = kWhite;
    base["ior"] = 1.49;
    base["layer"] = layer;
    base["depth"] = 0.0;
    record->outNodeName = base.name();
    base.nodePrep();
    layer.nodePrep();
    medium.nodePrep();
    return true;
}

bool polypropyleneEval(EvalCtx* ctx, void* out) {
    return smartNodeEval<PolypropyleneNodeInfo>(ctx, out);
}

bool polypropyleneFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
