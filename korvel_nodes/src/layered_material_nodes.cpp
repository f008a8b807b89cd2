// principled and uber: four substrates (metal, subsurface, transmission, diffuse) mixed by an
// ordered blend under one coat. principled coats them with a plain layer; uber with a sheet that
// also carries the thin medium's tint and scattering, and adds a thin film. Stored scenes hold
// these hidden nodes, so their names never change (uber's tag included).
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "korvel_sdk/output.h"
#include "smart_node.h"

using namespace hl::korvel_nodes;

namespace {

// An unconnected weight at or below this leaves its slot empty, and an unconnected base weight
// below it makes the base black.
constexpr double kWeightEpsilon = 1e-6;
// This is the hidden blend's name and also the prefix of uber's four substrate names, which add S,
// D, C or O.
constexpr const char* kUberTag = "t1gy2fk_w4";

const Rgba kWhite{1, 1, 1, 1};

Node noNode() { return Node(); }

/// A slot opacity in percent from a weight.
double slotOpacity(double weight) { return std::min(std::max(weight, 0.0), 1.0) * 100; }

// Differs from c by at least eps in any component.
bool differs(const Rgba& c, const Rgba& ref, double eps = 1e-12) {
    // Alpha counts as well, so a white with an alpha other than 1 differs from kWhite.
    return std::abs(c.r - ref.r) >= eps || std::abs(c.g - ref.g) >= eps ||
           std::abs(c.b - ref.b) >= eps || std::abs(c.a - ref.a) >= eps;
}

/// Puts material into a slot when its weight asks for it, the slot's opacity following the
/// weight's value and connection. False when an unconnected full weight ends the stack: an
/// unconnected weight at or above full leaves nothing for the slots after it.
bool fillSlot(Input materials, uint64_t slot, const Node& material, const Input& weight,
              double full) {
    // The callers chain these calls with &&, so a false return leaves the later slots as
    // clearSlots left them. For example, an unconnected 0.4 writes opacity 40 and returns true,
    // while an unconnected 1 writes 100 and returns false. A connected weight always returns true,
    // because its stored value does not tell what the connection will deliver.
    const bool connected = weight.connected();
    const double w = weight.asReal(false);
    // Returning true without writing lets the next slot have its turn. The negated comparison also
    // skips a weight that is not a number.
    if (!connected && !(w > kWeightEpsilon)) return true;
    Input element = materials.input(slot);
    element.input("material") = material;
    Input opacity = element.input("opacity");
    opacity = slotOpacity(w);
    // The link follows the weight on each prep: a weight without a connection yields a null
    // output, which removes a link made earlier.
    opacity |= weight.output();
    return connected || w < full;
}

// Empties the materials before the slots are filled again, since fillSlot does not touch a slot it
// skips and a material from an earlier prep would stay in the blend. Opacities are left alone, and
// the loop stops at the array's end when it has fewer than count elements.
void clearSlots(Input materials, uint64_t count) {
    for (uint64_t k = 0; k < count && k < materials.inputCount(); ++k)
        materials.input(k).input("material") = noNode();
}

/// The base colour c × w on the diffuse and metal reflectances, or a network that multiplies
/// them when either input is connected. Values above 1 pass as they are; the material reading
/// limits them per wavelength as it does for the connected path. uber copies the weight into
/// "_baseWeightS2V"; principled mirrors it.
void wireBaseColor(const SmartNetwork& net, const Input& color, const Input& weight,
                   Input diffuseReflectance, Input metalReflectance, bool copyWeight) {
    const Rgba c = color.asRgba(false);
    const double w = weight.asReal(false);
    // Colour (0.8, 0.5, 0.2) at weight 0.5 gives (0.4, 0.25, 0.1); alpha is fixed at 1.
    const Rgba k{c.r * w, c.g * w, c.b * w, 1};
    const auto both = [&](auto&& write) {
        write(diffuseReflectance);
        write(metalReflectance);
    };
    // Both reflectances first become plain constants with no link, so whichever branch returns
    // below, no connection from an earlier prep survives.
    both([&](Input& r) {
        r = k;
        r.disconnect();
    });
    // A constant weight of practically zero gives black even when the colour is connected, so no
    // multiplying network is needed.
    if (!weight.connected() && w < kWeightEpsilon) {
        both([](Input& r) { r = Rgba{0, 0, 0, 1}; });
        return;
    }
    const Output colorSource = color.output();
    // A complexIor source is linked straight to both reflectances, and the weight is not
    // multiplied into that link.
    if (colorSource && colorSource.node().isTypeOf(hl::String("complexIor"))) {
        both([&](Input& r) { r |= colorSource; });
        return;
    }
    // With two constants the product written above is already the final answer.
    if (!weight.connected() && !color.connected()) return;

    // This handle stays empty when the weight is a constant; the grey (w, w, w) written into the
    // first colour is then the factor.
    Node weightVector;
    if (weight.connected()) {
        weightVector = net.hidden("_baseWeightS2V", "scalarToVector");
        if (copyWeight) {
            copyInputValue(weightVector["all"], weight);
        } else {
            Input all = weightVector["all"];
            all = w;
            all |= weight.output();
        }
    }
    Node product = net.hidden("_blendColorAO", "colorBlend");
    Input colors = product["colors"];
    growArray(colors, 2);
    Input first = colors.input(uint64_t(0));
    first.input("blendMode") = "multiply";
    Input firstColor = first.input("color");
    firstColor = Rgba{w, w, w, 1};
    firstColor |= weightVector.output("outVec3");
    Input secondColor = colors.input(uint64_t(1)).input("color");
    secondColor = k;
    secondColor |= color.output();
    const Output productColor = product.output("outColor");
    both([&](Input& r) { r |= productColor; });
}

/// nodePrep of every node of deps in order, then of top; the results are not used.
void prepareAll(const NodeVector& deps, Node top) {
    // Dependencies go first so that the top node is prepared after the nodes it draws on.
    for (Node dependency : deps) dependency.nodePrep();
    top.nodePrep();
}

}  // namespace

// Rebuilds the hidden network from the node's inputs on every prep: substrate settings first, then
// the optional coat, then the blend slots, and last the preparation of the result. The hidden
// nodes keep their state between preps, so every optional link is cleared before it is
// conditionally set again. The blend's name goes into the record as the node's output.
bool principledPrep(interfaces::INode* node, void* userData) {
    OutNodeInfo* record = beginSmartPrep<OutNodeInfo>(node, userData);
    if (!record) return false;
    const SmartNetwork net(node);
    Node coat = net.hidden("_layer", "layer");
    Node blend = net.hidden("_blend", "blendMaterial");
    Node subsurface = net.hidden("_blendS", "subsurface");
    Node dielectric = net.hidden("_blendD", "dielectric");
    Node metal = net.hidden("_blendC", "conductor");
    Node diffuse = net.hidden("_blendO", "orenNayar");

    const Input base = net.input("base");
    const Input specular = net.input("specular");
    const Input transmission = net.input("transmission");
    const Input sss = net.input("subsurface");

    blend["mixing"] = "ordered";
    Input materials = blend["materials"];
    // The slots are, in order of precedence, metal, subsurface, dielectric and diffuse.
    growArray(materials, 4);

    mirrorInput(subsurface["color"], sss.input("color"));
    mirrorInput(subsurface["radius"], sss.input("radius"));
    mirrorInput(subsurface["scale"], sss.input("scale"));
    mirrorInput(subsurface["anisotropy"], sss.input("anisotropy"));
    // The layer is detached here and attached again below only when the specular weight calls for
    // it. Without this the coat would outlast a weight that has gone to zero. The other three
    // substrates are treated the same way.
    subsurface["layer"] = noNode();

    mirrorInput(dielectric["roughness"], transmission.input("roughness"));
    mirrorInput(dielectric["ior"], transmission.input("ior"));
    mirrorInput(dielectric["transmittance"], transmission.input("color"));
    mirrorInput(dielectric["depth"], transmission.input("depth"));
    dielectric["layer"] = noNode();

    wireBaseColor(net, base.input("color"), base.input("weight"), diffuse["reflectance"],
                  metal["reflectance"], false);

    diffuse["layer"] = noNode();
    mirrorInput(metal["roughness"], base.input("metallicRoughness"));
    metal["layer"] = noNode();
    metal["thinFilm"] = noNode();

    const Input specularWeight = specular.input("weight");
    // A connected weight keeps the coat even when its stored value is 0, because the connection
    // may deliver something else.
    if (specularWeight.connected() || specularWeight.asReal(false) > 0) {
        for (Node substrate : {diffuse, subsurface, dielectric, metal}) substrate["layer"] = coat;
        Input surfaceOpacity = coat["surfaceOpacity"];
        // Weights run from 0 to 1 and opacities in percent, so 0.35 becomes 35.
        surfaceOpacity = specularWeight.asReal(false) * 100;
        surfaceOpacity |= specularWeight.output();
        mirrorInput(coat["roughness"], specular.input("roughness"));
        mirrorInput(coat["ior"], specular.input("ior"));
        coat["thinFilm"] = noNode();
        coat["mediumOpacity"] = "ignore";
        coat["scattering"] = noNode();
        coat["multiScattering"] = false;
    }

    clearSlots(materials, 4);
    // With metallic 0, subsurface 0.3 and transmission 1, slot 0 stays empty, slot 1 gets 30, slot
    // 2 gets 100, and the chain stops before diffuse. Metallic already counts as full at 0.999999.
    if (fillSlot(materials, 0, metal, base.input("metallic"), 0.999999) &&
        fillSlot(materials, 1, subsurface, sss.input("weight"), 1) &&
        fillSlot(materials, 2, dielectric, transmission.input("weight"), 1)) {
        // Reached only when no constant weight filled the stack, so diffuse takes whatever the
        // slots before it leave over.
        Input last = materials.input(3);
        last.input("material") = diffuse;
        last.input("opacity") = 100.0;
    }

    // The list is taken once the slots and layers are linked; taken earlier, it would lack
    // materials that this prep has just attached.
    const NodeVector deps = blend.dependencies(true, false);
    copyMatchingInputs(net.node(), blend);
    record->outNodeName = blend.name();
    prepareAll(deps, blend);
    return true;
}

// Works like principledPrep but with a sheet in place of the plain coat, an extra leading slot and
// an optional thin film. The decisions about film, medium and substrate are made from the inputs
// first, and the wiring below follows those flags. The order matters in several places, because
// links are reset to empty before the conditional code sets them.
bool uberPrep(interfaces::INode* node, void* userData) {
    OutNodeInfo* record = beginSmartPrep<OutNodeInfo>(node, userData);
    if (!record) return false;
    const SmartNetwork net(node);
    const hl::String tag(kUberTag);
    Node blend = net.hidden(kUberTag, "blendMaterial");
    // Each joined name is a temporary that ends with its statement, so its buffer is used only
    // inside the call.
    Node subsurface = net.hidden((tag + "S").buf(), "subsurface");
    Node dielectric = net.hidden((tag + "D").buf(), "dielectric");
    Node metal = net.hidden((tag + "C").buf(), "conductor");
    Node diffuse = net.hidden((tag + "O").buf(), "orenNayar");

    const Input base = net.input("base");
    const Input specular = net.input("specular");
    const Input transmission = net.input("transmission");
    const Input sss = net.input("subsurface");
    const Input medium = net.input("thinMedium");
    const Input film = net.input("thinFilm");
    const hl::String applyTo = film.input("applyTo").asString(false);
    const Input thickness = film.input("thickness");
    // A connected thickness switches the film on whatever its stored value; a constant must be
    // above zero.
    const bool filmOn = thickness.connected() || thickness.asReal(false) > 0;
    const bool disabled = medium.input("substrate").asString(false) == "disabled";
    // "both" sets the two flags together. Any other value than the three named here sets neither,
    // and the film is then attached to nothing.
    const bool filmOnMetal = applyTo == "metallic" || applyTo == "both";
    const bool filmOnCoat = applyTo == "specular" || applyTo == "both";

    // This copy comes before the blend's own settings, so the assignments below win wherever an
    // input name matches.
    copyMatchingInputs(net.node(), blend);
    blend["mixing"] = "ordered";
    Input materials = blend["materials"];
    growArray(materials, 6);

    for (const char* name : {"color", "radius", "scale", "anisotropy"})
        copyInputValue(subsurface[name], sss.input(name));
    subsurface["layer"] = noNode();

    for (const char* name :
         {"ior", "roughness", "anisotropy", "rotation", "depth", "abbe", "dispersion"})
        copyInputValue(dielectric[name], transmission.input(name));
    copyInputValue(dielectric["transmittance"], transmission.input("color"));
    dielectric["layer"] = noNode();
    dielectric["thinFilm"] = noNode();

    wireBaseColor(net, base.input("color"), base.input("weight"), diffuse["reflectance"],
                  metal["reflectance"], true);

    copyInputValue(diffuse["gd"], base.input("diffuseRoughness"));
    copyInputValue(metal["roughness"], base.input("metallicRoughness"));
    copyInputValue(metal["anisotropy"], base.input("anisotropy"));
    copyInputValue(metal["rotation"], base.input("rotation"));
    diffuse["layer"] = noNode();
    metal["layer"] = noNode();
    metal["thinFilm"] = noNode();

    // Stays an empty handle while the film is off, so each later use is guarded by filmOn.
    Node thinFilm;
    if (filmOn) {
        thinFilm = net.hidden("_TF", "thinFilm");
        copyInputValue(thinFilm["ior"], film.input("ior"));
        copyInputValue(thinFilm["thickness"], thickness);
        // Has to follow the reset of the metal's film above, which would otherwise remove it
        // again.
        if (filmOnMetal) metal["thinFilm"] = thinFilm;
    }

    // All six slots are emptied, including slot 0, which holds the sheet only while the substrates
    // are disabled.
    clearSlots(materials, 6);

    // The thin medium matters only when it tints or scatters.
    const Input mediumWeight = medium.input("weight");
    const Input mediumColor = medium.input("color");
    const Input albedo = medium.input("albedo");
    const Input scatterColor = medium.input("scattering");
    const bool mediumOn = mediumWeight.connected() || mediumWeight.asReal(false) > 0;
    // A connected colour counts as a tint because its stored value says nothing about what
    // arrives; a constant white changes nothing and does not count.
    const bool tint = mediumColor.connected() || differs(mediumColor.asRgba(false), kWhite);
    // Scattering needs both an albedo and a colour that is not black; a constant zero in either
    // rules it out.
    const bool scatter =
        (albedo.connected() || albedo.asReal(false) > 0) &&
        (scatterColor.connected() || differs(scatterColor.asRgba(false), Rgba{0, 0, 0, 1}));
    // With weight 0.5, a constant white colour and albedo 0, the medium is on but has no effect,
    // so it does not ask for a sheet by itself.
    const bool mediumNeeded = mediumOn && (tint || scatter);

    const Input specularWeight = specular.input("weight");
    bool fillSubstrates = true;
    // Any one of the four reasons creates the sheet. When only the medium asks for it, the
    // specular weight is a constant 0 and the sheet's surface opacity is 0.
    if (specularWeight.connected() || specularWeight.asReal(false) > 0 || disabled ||
        mediumNeeded) {
        Node sheet = net.hidden("_sheet", "sheet");
        // With the substrates disabled the sheet is itself the material, fully opaque in slot 0.
        // In the other cases it serves only as the substrates' layer.
        if (disabled) {
            Input first = materials.input(uint64_t(0));
            first.input("material") = sheet;
            first.input("opacity") = 100.0;
        }
        for (Node substrate : {diffuse, subsurface, dielectric, metal}) substrate["layer"] = sheet;
        Input surfaceOpacity = sheet["surfaceOpacity"];
        surfaceOpacity = specularWeight.asReal(false) * 100;
        surfaceOpacity |= specularWeight.output();
        for (const char* name : {"roughness", "anisotropy", "rotation", "ior"})
            copyInputValue(sheet[name], specular.input(name));
        // Cleared on each prep; the film is put back further down when it applies to the coat.
        sheet["thinFilm"] = noNode();
        sheet["mediumOpacity"] = "ignore";
        sheet["multiScattering"] = false;

        Input transmittance = sheet["transmittance"];
        // The medium colour multiplies with the medium weight as its opacity, and the white second
        // entry gives it a neutral base.
        if (tint) {
            Node tintBlend = net.hidden("_tcb", "colorBlend");
            Input colors = tintBlend["colors"];
            growArray(colors, 2);
            Input first = colors.input(uint64_t(0));
            first.input("blendMode") = "multiply";
            copyInputValue(first.input("color"), mediumColor);
            copyInputValue(first.input("opacity"), mediumWeight);
            Input second = colors.input(uint64_t(1));
            second.input("blendMode") = "normal";
            second.input("color") = kWhite;
            second.input("opacity") = 1.0;
            const Output tinted = tintBlend.output("outColor");
            transmittance = tinted.asRgba();
            transmittance |= tinted;
        } else {
            transmittance = kWhite;
            // Drops the link to the tint blend that an earlier prep may have made.
            transmittance.disconnect();
        }

        if (scatter) {
            Node scattering = net.hidden("_lss", "scattering");
            sheet["scattering"] = scattering;
            copyInputValue(scattering["color"], scatterColor);
            copyInputValue(scattering["anisotropy"], medium.input("anisotropy"));
            Input scatterAlbedo = scattering["albedo"];
            // Any connection requires a node to multiply the two values. Two constants are
            // multiplied here instead: albedo 0.6 and weight 0.5 give 0.3, and the disconnect
            // removes a former link to the product node.
            if (albedo.connected() || mediumWeight.connected()) {
                Node product = net.hidden("_lssa", "scalarOp");
                copyInputValue(product["valueA"], albedo);
                copyInputValue(product["valueB"], mediumWeight);
                product["operation"] = "multiply";
                const Output value = product.output("outValue");
                scatterAlbedo = value.asReal();
                scatterAlbedo |= value;
            } else {
                scatterAlbedo = albedo.asReal(false) * mediumWeight.asReal(false);
                scatterAlbedo.disconnect();
            }
        } else {
            sheet["scattering"] = noNode();
        }
        if (filmOn && filmOnCoat) sheet["thinFilm"] = thinFilm;
        // Only the disabled case stops the substrates; the sheet then remains the blend's sole
        // material.
        fillSubstrates = !disabled;
    }

    // The indices are one higher than in principledPrep because slot 0 is reserved for the sheet.
    // The same short circuit applies: a constant full weight ends the chain, and diffuse is not
    // placed.
    if (fillSubstrates && fillSlot(materials, 1, metal, base.input("metallic"), 0.999999) &&
        fillSlot(materials, 2, subsurface, sss.input("weight"), 1) &&
        fillSlot(materials, 3, dielectric, transmission.input("weight"), 1)) {
        Input last = materials.input(5);
        last.input("material") = diffuse;
        last.input("opacity") = 100.0;
    }

    // Each slot's material takes the normal map; the blend itself carries none.
    const Output normalSource = net.input("normal").output();
    if (blend.isTypeOf(hl::String("blendMaterial"))) {
        // copyMatchingInputs may have linked the blend's own normal above, so that link is removed
        // before the map goes to the materials in the slots.
        blend["normal"].disconnect();
        for (uint64_t k = 0; k < materials.inputCount(); ++k) {
            Node held = materials.input(k).input("material").asNode(false);
            if (held.hasInput(hl::String("normal"))) held["normal"] |= normalSource;
        }
    } else if (blend.hasInput(hl::String("normal"))) {
        blend["normal"] |= normalSource;
    }
    blend["bevel"] = net.input("bevel").asNode(false);

    // Gathered after the last material, layer and bevel change, so the list reflects the network
    // as this prep leaves it.
    const NodeVector deps = blend.dependencies(true, false);
    record->outNodeName = blend.name();
    blend["normal"].disconnect();
    prepareAll(deps, blend);
    return true;
}
