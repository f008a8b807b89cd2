/*
 * Turns Rara materials into engine materials of type lambert, emitter, dielectric or conductor,
 * the last in some cases with a separate layer node. Each exporter reads its colours through
 * ColorInputs, which also converts the texture networks behind them, then picks one type by a
 * fixed order of tests and fills a MaterialRow. applyRow is the shared last step: it obtains the
 * engine node, writes the row and connects the driving texture. The row points into the
 * ColorInputs values, so these have to stay in scope until applyRow returns.
 */
#include <algorithm>

#include "exporter/exporter.h"
#include "hl/log.h"
#include "rara/MFnDependencyNode.h"
#include "util/scene_queries.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::Node;

// Creates a layer only when the material's "layer" input holds no node, so repeated exports reuse
// the same one. Its name derives from the material's: "skin" gets "skin_layer".
Node layerOf(hl::korvel_sdk::Scene scene, Node material) {
    Node layer = material["layer"].asNode(false);
    if (layer) return layer;
    layer = scene.createNode("layer", material.name() + "_layer", "");
    material["layer"] = layer;
    return layer;
}

namespace {

/// Rara's lightness of the converted colour: the mean of its largest and smallest component.
double lightness(const MColor& color) {
    const auto c = fromMColor(color);
    return rgbToHsl(c.r, c.g, c.b).l;
}

/// The engine inputs of one converted material: the chosen type, its values and the colour
/// whose texture drives one of them.
struct MaterialRow {
    // The defaults already form a complete lambert row, which is what remains when none of an
    // exporter's branches applies.
    const char* type = "lambert";
    bool layered = false;
    double layerIor = 0.0, layerRoughness = 0.0;
    const char* colorInput = "reflectance";
    MColor color;
    // Borrowed from the exporter's ColorInputs, not owned. Null or a value without nodes leaves
    // the input with its plain colour.
    const ShadingValue* texture = nullptr;
    struct Scalar {
        // A null name marks an unused slot, which applyRow skips.
        const char* name;
        double value;
    } scalars[3] = {};

    /// An emitter of the colour with 10 x strength x its lightness as energy.
    void emit(const ShadingValue& glow, double strength) {
        type = "emitter";
        colorInput = "color";
        color = glow.color;
        texture = &glow;
        // A converted colour of (0.8, 0.4, 0.2) has lightness (0.8 + 0.2) / 2 = 0.5, so strength 2
        // gives energy 10. The other two slots stay unused.
        scalars[0] = {"energy", 10.0 * strength * lightness(glow.color)};
    }
};

/// The colour values of one material, read with their networks and UV-linked.
template <size_t N>
struct ColorInputs {
    ShadingValue values[N];
    ColorInputs(Exporter& exporter, MFnDependencyNode& fn, const char* const (&names)[N],
                size_t linked = N) {
        // The returned status is dropped on purpose of use: a network that cannot be converted
        // still leaves the value's plain colour to work with.
        for (size_t i = 0; i < N; ++i) exporter.readShadingInput(fn, MString(names[i]), values[i]);
        for (size_t i = 0; i < linked; ++i) linkShadingUvs(values[i]);
    }
};

/// Takes the material's node and writes the row into it. A node made earlier as another
/// type is kept, but gets none of the row's inputs: they would land on inputs it lacks.
Node applyRow(Exporter& exporter, const MObjectHandle& handle, const MaterialRow& row) {
    Node material = exporter.nodeFor(handle, row.type);
    if (!material) return material;
    if (material.type() != row.type) {
        hl::logWarning("Cannot change '%s' to type %s without re-export.", material.name().buf(),
                       row.type);
        return material;
    }
    // The layer belongs to the row's type, so this has to stay behind the type check above.
    if (row.layered) {
        Node layer = layerOf(exporter.scene, material);
        layer["ior"].setReal(row.layerIor);
        layer["roughness"].setReal(row.layerRoughness);
    }
    material[row.colorInput].setRgba(fromMColor(row.color));
    for (const MaterialRow::Scalar& s : row.scalars) {
        if (s.name) material[s.name].setReal(s.value);
    }
    // The walk lists a texture before whatever lies upstream of it, so nodes[0] is the one
    // connected directly to the attribute; the rest reach the colour through it.
    if (row.texture && !row.texture->nodes.empty())
        connectInput(material[row.colorInput], row.texture->nodes[0].output("outColor"));
    return material;
}

}  // namespace

Node Exporter::exportRaraMaterial(const MObjectHandle& node) {
    if (!node.isValid()) return Node();
    MFnDependencyNode fn(node.object());
    // "translucence" and "specularColor" feed no input; their textures are still converted.
    static const char* const kColors[] = {"color", "incandescence", "transparency",
                                          "translucence", "specularColor"};
    ColorInputs<5> in(*this, fn, kColors);
    const ShadingValue& color = in.values[0];
    const ShadingValue& incandescence = in.values[1];
    const ShadingValue& transparency = in.values[2];
    const float diffuse = float(getValue(fn, "diffuse", 0.6));
    const double eccentricity = getValue(fn, "eccentricity", 0.0);
    // Has to equal the colour readShadingInput starts from, alpha 1 included. A material without
    // the attribute then compares as black and does not turn into an emitter or dielectric.
    const MColor black(0.0f, 0.0f, 0.0f, 1.0f);
    const MFn::Type apiType = node.object().apiType();

    MaterialRow row;
    row.color = color.color * diffuse;
    row.texture = &color;
    // The first match decides alone: glow wins over transparency, and both win over the node's API
    // type. A material that glows and is transparent becomes an emitter, and its transparency
    // value is not used.
    if (incandescence.color != black) {
        row.emit(incandescence, 1.0);
    } else if (transparency.color != black) {
        row.type = "dielectric";
        row.colorInput = "transmittance";
        // Diffuse scales the transmitted colour as well: transparency 1.0 with diffuse 0.6 gives a
        // transmittance of 0.6.
        row.color = transparency.color * diffuse;
        row.texture = &transparency;
        row.scalars[0] = {"roughness", 0.0};
        row.scalars[1] = {"ior", 1.51};
        row.scalars[2] = {"depth", 3.0};
    } else if (apiType == 373) {
        row.type = "conductor";
        row.scalars[0] = {"roughness", 100.0 * eccentricity};
    } else if (apiType == 374) {
        row.type = "conductor";
        row.layered = true;
        row.layerIor = 1.15;
        // The floor of 1 keeps a very sharp highlight from reaching zero: eccentricity 0.3 gives
        // 15, while 0.01 gives 0.5 and is raised to 1.
        row.layerRoughness = std::max(50.0 * eccentricity, 1.0);
        row.scalars[0] = {"roughness", 100.0};
    }
    return applyRow(*this, node, row);
}

Node Exporter::exportStandardSurface(const MObjectHandle& node) {
    if (!node.isValid()) return Node();
    MFnDependencyNode fn(node.object());
    static const char* const kColors[] = {"baseColor",       "specularColor", "transmissionColor",
                                          "subsurfaceColor", "coatColor",     "emissionColor"};
    // Reading a colour also converts its textures, so the networks of all six are exported
    // although the row draws on three of them.
    ColorInputs<6> in(*this, fn, kColors);
    const ShadingValue& baseColor = in.values[0];
    const ShadingValue& transmissionColor = in.values[2];
    const ShadingValue& emissionColor = in.values[5];
    const double base = getValue(fn, "base", 0.0);
    const double specular = getValue(fn, "specular", 0.0);
    const double transmission = getValue(fn, "transmission", 0.0);
    const double emission = getValue(fn, "emission", 0.0);
    const double diffuseRoughness = getValue(fn, "diffuseRoughness", 0.0);
    const double specularRoughness = getValue(fn, "specularRoughness", 0.0);
    const double extraRoughness = getValue(fn, "transmissionExtraRoughness", 0.0);

    MaterialRow row;
    row.color = baseColor.color * float(base);
    row.texture = &baseColor;
    // Emission, transmission and specular are tested in this order and the first weight above
    // 0.001 takes the whole material; nothing is blended. Transmission 0.2 beside specular 1.0
    // still gives a dielectric. With convertEmission off, a glowing material is judged by its
    // other weights.
    if (convertEmission && emission > 0.001) {
        row.emit(emissionColor, emission);
    } else if (transmission > 0.001) {
        row.type = "dielectric";
        row.colorInput = "transmittance";
        // The transmission weight only selects this branch; it does not scale the colour.
        row.color = transmissionColor.color;
        row.texture = &transmissionColor;
        row.scalars[0] = {"roughness", std::max(100.0 * extraRoughness, 1.0)};
        row.scalars[1] = {"ior", 1.51};
        row.scalars[2] = {"depth", 3.0};
    } else if (specular > 0.001) {
        row.type = "conductor";
        row.layered = true;
        row.layerIor = 1.25;
        row.layerRoughness = std::max(100.0 * specularRoughness, 1.0);
        // Maps a diffuse roughness of 0 to 1 onto 50 to 100, so 0.2 gives 50 x 1.2 = 60.
        row.scalars[0] = {"roughness", std::max(50.0 * (diffuseRoughness + 1.0), 1.0)};
    }
    return applyRow(*this, node, row);
}

Node Exporter::exportArnoldStandard(const MObjectHandle& node) {
    if (!node.isValid()) return Node();
    MFnDependencyNode fn(node.object());
    // "KsssColor" comes last: its value is read but not UV-linked.
    static const char* const kColors[] = {"color",   "KsColor",       "KrColor",
                                          "KtColor", "emissionColor", "KsssColor"};
    ColorInputs<6> in(*this, fn, kColors, 5);
    const ShadingValue& color = in.values[0];
    const ShadingValue& ktColor = in.values[3];
    const ShadingValue& emissionColor = in.values[4];
    const double ks = getValue(fn, "Ks", 0.0);
    const double kr = getValue(fn, "Kr", 0.0);
    const double kt = getValue(fn, "Kt", 0.0);
    const double emission = getValue(fn, "emission", 0.0);
    const double specularRoughness = getValue(fn, "specularRoughness", 0.0);
    const double refractionRoughness = getValue(fn, "refractionRoughness", 0.0);
    const double ior = getValue(fn, "ior", 1.51);

    MaterialRow row;
    row.color = color.color;
    row.texture = &color;
    // Same scheme as for the standard surface, with Kt before Ks and Ks before Kr. A material with
    // both Ks and Kr becomes the layered conductor, and Kr has no effect.
    if (convertEmission && emission > 0.001) {
        row.emit(emissionColor, emission);
    } else if (kt > 0.001) {
        row.type = "dielectric";
        row.colorInput = "transmittance";
        row.color = ktColor.color;
        row.texture = &ktColor;
        row.scalars[0] = {"roughness", 100.0 * refractionRoughness};
        row.scalars[1] = {"ior", ior};
        row.scalars[2] = {"depth", 3.0};
    } else if (ks > 0.001) {
        row.type = "conductor";
        row.layered = true;
        row.layerIor = 1.15;
        // The specular roughness goes to the layer at half scale, 0.4 giving 20, while the
        // conductor below stays at 100. In the Kr branch it goes to the conductor itself at full
        // scale, 0.4 giving 40.
        row.layerRoughness = std::max(50.0 * specularRoughness, 1.0);
        row.scalars[0] = {"roughness", 100.0};
    } else if (kr > 0.001) {
        row.type = "conductor";
        row.scalars[0] = {"roughness", 100.0 * specularRoughness};
    }
    return applyRow(*this, node, row);
}

}  // namespace hl::korvel_rara
