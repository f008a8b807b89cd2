// Shaders of a USD material network into engine nodes, and preview surfaces into the engine's
// uber, pbr, emitter and quick materials. Inputs are read first, which translates everything
// upstream of them; the surface node is filled and wired after.

#include <cmath>

#include "hl/log.h"
#include "hl/string_io.h"
#include "korvel_sdk/enum_item.h"
#include "korvel_sdk/importers/usd/usd_context.h"
#include "korvel_sdk/importers/usd/usd_diagnostics.h"
#include "korvel_sdk/importers/usd/usd_helpers.h"
#include "korvel_sdk/importers/usd/usd_materials.h"
#include "korvel_sdk/importers/usd/usd_readers.h"
#include "korvel_sdk/input.h"

namespace hl::korvel_sdk::importers {

namespace {

// Keeps the shader on the translation path while its inputs are read.
class ShaderPathScope {
public:
    // Holds the path by reference, so the vector must outlive the scope. The destructor removes
    // the last entry on every way out, early returns included; scopes must therefore end in
    // reverse order of creation. Copying is deleted because a copy would pop a second entry.
    ShaderPathScope(std::vector<const usd::PrimData*>& path, const usd::PrimData* prim)
        : path_(path) {
        path_.push_back(prim);
    }
    ~ShaderPathScope() { path_.pop_back(); }
    ShaderPathScope(const ShaderPathScope&) = delete;
    ShaderPathScope& operator=(const ShaderPathScope&) = delete;

private:
    std::vector<const usd::PrimData*>& path_;
};

// Compares the prims' data pointers, so two handles to the same prim count as one.
bool onPath(const std::vector<const usd::PrimData*>& path, const usd::Prim& prim) {
    for (const usd::PrimData* p : path)
        if (p == prim.data()) return true;
    return false;
}

Input member(const Node& node, const char* group, const char* name) {
    return node.input(group).input(name);
}

void connect(Input input, const ShaderInputLink& reading, const char* defaultOutput,
             bool invert = false) {
    input.connect(channelOutput(reading, defaultOutput, invert));
}

// The constant is set whether or not a reading is given, so the input has a defined value when
// nothing drives it.
void setReal(Input input, double value, const ShaderInputLink* reading = nullptr,
             const char* defaultOutput = "outAverage") {
    input.setReal(value);
    if (reading) connect(input, *reading, defaultOutput);
}

void setColor(Input input, const ShaderReading<Rgba>& reading) {
    input.setRgba(reading.value);
    connect(input, reading.link, "outColor");
}

// Texts are compared lower-cased, but enumerations spell some values in camel case
// ("archGlass"): the item that matches ignoring case is the one set.
void setEnumText(Input input, const hl::String& text) {
    for (const EnumItem& item : input.enumItems()) {
        const hl::String value = item.strValue();
        if (value.compareNoCase(text) == 0) {
            input.setString(value);
            return;
        }
    }
    // No item matched, so the text goes in as it was given, lower case and all.
    input.setString(text);
}

hl::String lowerText(const usd::Prim& prim, const char* name, const char* fallback) {
    return textAttr(getPrimAttribute(prim, name, true), fallback).toLower(false);
}

template <class T>
T plainAttr(const usd::Prim& prim, const char* name, T fallback) {
    return attrOr(getPrimAttribute(prim, name, true), fallback);
}

// The opacity that a preview surface asks for: the engine's own input when authored.
const ShaderReading<float>& pickOpacityReading(const PreviewSurface& s) {
    // "Authored" is the test, not the value: a korvel opacity explicitly set to 0 still wins over
    // the standard opacity.
    return s.korvelOpacity.link.authored ? s.korvelOpacity : s.opacity;
}

void applyOpacity(const Node& node, const PreviewSurface& s) {
    const ShaderReading<float>& chosen = pickOpacityReading(s);
    // USD opacity runs from 0 to 1 and the engine's in percent, so 0.25 becomes 25. A connected
    // texture is taken by its alpha.
    setReal(node.input("opacity"), double(chosen.value) * 100.0, &chosen.link, "outAlpha");
}

void fillEmitter(const Node& node, const PreviewSurface& s) {
    applyOpacity(node, s);
    setColor(node.input("color"), s.emissiveColor);
}

void fillPbr(Node node, const PreviewSurface& s) {
    applyOpacity(node, s);
    // Opacity and path are all that is carried over; the rest of the surface's readings are not
    // used for this type.
    node.setPath(s.pbrPath);
}

hl::String emitterSpectrumText(const PreviewSurface& s) {
    hl::StringIO text;
    // A heading row with "wl" and the unit, then one row per pair, its two numbers parted by a
    // tab.
    text.write(hl::String::format("wl\t%s", s.quickEmitterUnit.buf()), true);
    for (const usd::Vec2f& pair : s.quickEmitterSpd) {
        text.write(hl::String::format("%s\t%s", hl::String::format(pair[0]).buf(),
                                      hl::String::format(pair[1]).buf()),
                   true);
    }
    return text.str();
}

void fillQuick(UsdImportContext& context, const ShaderSite& site, const Node& node,
               const PreviewSurface& s) {
    applyOpacity(node, s);
    // One USD index of refraction feeds the glass, gem, archGlass and liquid inputs alike, so the
    // value is in place whichever type is chosen.
    const double ior = s.ior.value;
    setEnumText(node.input("type"), s.quickType);
    setReal(node.input("roughness"), double(s.roughness.value) * 100.0, &s.roughness.link);
    node.input("specularity").setReal(s.quickSpecularity);
    node.input("translucence").setReal(s.quickTranslucence);
    setEnumText(node.input("emitterUnit"), s.quickEmitterUnit);
    node.input("emitterEnergy").setReal(s.quickEmitterEnergy);
    node.input("metalAnisotropy").setReal(double(s.quickAnisotropy) * 100.0);
    node.input("metalRotation").setReal(double(s.quickRotation) * 360.0);
    node.input("glassIor").setReal(ior);
    node.input("glassDepth").setReal(s.quickDepth);
    node.input("gemIor").setReal(ior);
    setEnumText(node.input("gemType"), s.quickGemType);
    node.input("archGlassIor").setReal(ior);
    node.input("liquidIor").setReal(ior);
    node.input("liquidDepth").setReal(s.quickDepth);
    // The emissive colour is used only when the type is emitter and the colour was authored; an
    // emitter without one falls back to the diffuse colour.
    const bool emissive = s.quickType == "emitter" && s.emissiveColor.link.authored;
    setColor(node.input("color"), emissive ? s.emissiveColor : s.diffuseColor);

    // The spectrum is wired after setColor so that it replaces whatever texture was connected to
    // the colour there.
    if (s.quickEmitterSpd.empty()) return;
    Node spd = context.findOrCreateNode("spd", site.nodeName + "_spd", site.label + " SPD");
    spd.input("type").setString("data");
    spd.input("data").setString(emitterSpectrumText(s));
    node.input("color").connect(spd.output("outColor"));
}

void fillUber(UsdImportContext& context, const ShaderSite& site, const Node& node,
              const PreviewSurface& s, bool glassLike) {
    // Opacity: a clear sheet, a cut-out at the threshold, or the plain rule.
    ShaderReading<float> roughness = s.roughness;
    // Roughness is replaced by 0 with an empty link, which also drops any roughness texture from
    // every layer below. The opacity input is left untouched on this branch.
    if (glassLike || s.type == "sheet") {
        member(node, "thinMedium", "substrate").setString("disabled");
        roughness = ShaderReading<float>{0.0f, {}};
    } else if (!isNearlyZero(s.opacityThreshold.value)) {
        Node op = context.findOrCreateNode("scalarOp", site.nodeName + "_sop", site.label);
        op.input("operation").setString("thresholdValue");
        connect(op.input("valueA"), pickOpacityReading(s).link, "outAlpha");
        op.input("valueB").setReal(s.opacityThreshold.value);
        node.input("opacity").setReal(double(s.opacity.value) * 100.0);
        node.input("opacity").connect(op.output("outValue"));
    } else {
        applyOpacity(node, s);
        // A textured diffuse colour's alpha is the cut-out.
        if (!pickOpacityReading(s).link.node && s.diffuseColor.link.node)
            connect(node.input("opacity"), s.diffuseColor.link, "outAlpha");
    }

    // From USD's 0 to 1 into percent: 0.5 becomes 50. The one value serves the metallic, specular
    // and transmission layers.
    const double rough = double(roughness.value) * 100.0;
    const double ior = s.ior.value;
    // Occlusion has no input of its own here; its texture scales the base layer's weight instead.
    setReal(member(node, "base", "weight"), 1.0, &s.occlusion.link);
    setColor(member(node, "base", "color"), s.diffuseColor);
    setReal(member(node, "base", "diffuseRoughness"), 0.0);
    setReal(member(node, "base", "metallic"), s.metallic.value, &s.metallic.link);
    setReal(member(node, "base", "metallicRoughness"), rough, &roughness.link);
    setReal(member(node, "base", "anisotropy"), 0.0);
    setReal(member(node, "base", "rotation"), 0.0);

    Input specularWeight = member(node, "specular", "weight");
    specularWeight.setReal(1.0);
    // Inverted, so the specular layer fades out where the metallic texture is high and the base
    // layer's metal takes over.
    connect(specularWeight, s.metallic.link, "outAverage", true);
    setReal(member(node, "specular", "ior"), ior);
    setReal(member(node, "specular", "roughness"), rough, &roughness.link);
    setReal(member(node, "specular", "anisotropy"), 0.0);
    setReal(member(node, "specular", "rotation"), 0.0);

    // The weight of 0 keeps the layer off, yet its colour, depth and ior are still filled, because
    // translatePreviewSurface raises the weight to 1 for materials named as glass and relies on
    // those values.
    setReal(member(node, "transmission", "weight"), 0.0);
    setColor(member(node, "transmission", "color"), s.diffuseColor);
    setReal(member(node, "transmission", "depth"), 3.0);
    setReal(member(node, "transmission", "ior"), ior);
    setReal(member(node, "transmission", "roughness"), rough, &roughness.link);
    setReal(member(node, "transmission", "anisotropy"), 0.0);
    setReal(member(node, "transmission", "rotation"), 0.0);
    member(node, "transmission", "dispersion").setBool(s.dispersion);
    setReal(member(node, "transmission", "abbe"), s.abbe);

    // Off by its weight, like the thin medium below; the colours are filled so that the layer has
    // the material's colour if someone raises the weight later.
    setReal(member(node, "subsurface", "weight"), 0.0);
    setColor(member(node, "subsurface", "color"), s.diffuseColor);
    setColor(member(node, "subsurface", "radius"), s.diffuseColor);
    setReal(member(node, "subsurface", "scale"), 3.0);
    setReal(member(node, "subsurface", "anisotropy"), 3.0);

    setReal(member(node, "thinMedium", "weight"), 0.0);
    setColor(member(node, "thinMedium", "color"), s.diffuseColor);
    setReal(member(node, "thinMedium", "albedo"), 0.0);
    setColor(member(node, "thinMedium", "scattering"), s.diffuseColor);
    setReal(member(node, "thinMedium", "anisotropy"), 0.0);

    setReal(member(node, "thinFilm", "thickness"), 0.0);
    setReal(member(node, "thinFilm", "ior"), 1.5);
    member(node, "thinFilm", "applyTo").setString("both");

    // Specular workflow: a specular colour texture weighs the specular layer instead.
    if (s.useSpecularWorkflow.value != 0 && s.specularColor.link.node) {
        // Must come after the base layer was wired above, as it undoes those connections; the
        // connection that follows takes the place of the inverted metallic one.
        member(node, "base", "metallic").disconnect();
        member(node, "base", "metallicRoughness").disconnect();
        connect(specularWeight, s.specularColor.link, "outAverage");
    }
    // A clear coat takes the specular layer over, connections included.
    if (!isNearlyZero(s.clearcoat.value) || s.clearcoat.link.node) {
        // Runs last so that it wins when a material has both a specular colour texture and a clear
        // coat. A coat of 1 with roughness 0.03 gives weight 1 and roughness 3.
        setReal(specularWeight, s.clearcoat.value, &s.clearcoat.link);
        setReal(member(node, "specular", "roughness"), double(s.clearcoatRoughness.value) * 100.0,
                &s.clearcoatRoughness.link);
    }
}

// The normal map, and a bump below it (chained into the map's own normal when there is one).
void wireNormal(const Node& node, const PreviewSurface& s) {
    Input normal = node.input("normal");
    connect(normal, s.normal.link, "outNormal");
    if (!s.displacement.link.node) return;
    // Relies on the normal having been connected just above. When it was, the bump goes into the
    // map node's own normal input, since connecting it to the surface would push the normal map
    // out.
    if (normal.connected())
        connect(s.normal.link.node.input("normal"), s.displacement.link, "outAverage");
    else
        connect(normal, s.displacement.link, "outAverage");
}

}  // namespace

// String is tried before token, so the attribute may be declared as either. Authored text is
// trimmed, while the fallback is returned as given.
hl::String textAttr(const usd::Attribute& attribute, const hl::String& fallback) {
    std::string text;
    if (tryGetAttr(attribute, text)) return hl::String(text.c_str(), text.size()).trim();
    usd::Token token;
    if (tryGetAttr(attribute, token))
        return hl::String(token.text.c_str(), token.text.size()).trim();
    return fallback;
}

// The first block keeps a link beside each value, so textures can drive those inputs. The korvel
// and sg attributes after it are read as plain values with their fallbacks, and a connection on
// them has no effect.
PreviewSurface readPreviewSurface(UsdImportContext& context, const ShaderSite& site) {
    PreviewSurface s;
    readInput(context, site, "korvel:opacity", s.korvelOpacity);
    readInput(context, site, "diffuseColor", s.diffuseColor);
    readInput(context, site, "emissiveColor", s.emissiveColor);
    readInput(context, site, "useSpecularWorkflow", s.useSpecularWorkflow);
    readInput(context, site, "specularColor", s.specularColor);
    readInput(context, site, "metallic", s.metallic);
    readInput(context, site, "roughness", s.roughness);
    readInput(context, site, "clearcoat", s.clearcoat);
    readInput(context, site, "clearcoatRoughness", s.clearcoatRoughness);
    readInput(context, site, "opacity", s.opacity);
    readInput(context, site, "opacityThreshold", s.opacityThreshold);
    readInput(context, site, "ior", s.ior);
    readInput(context, site, "normal", s.normal);
    readInput(context, site, "displacement", s.displacement);
    readInput(context, site, "occlusion", s.occlusion);

    const usd::Prim& prim = site.shader.prim();
    s.dispersion = plainAttr(prim, "korvel:dispersion", false);
    s.abbe = plainAttr(prim, "korvel:abbe", 59.0f);
    // Type names are lower-cased here, so every comparison further on must use lower-case
    // literals; setEnumText brings back the engine's spelling where it matters.
    s.type = lowerText(prim, "korvel:type", "");
    s.pbrPath = textAttr(getPrimAttribute(prim, "korvel:pbr:path", true), hl::String());
    s.quickType = lowerText(prim, "korvel:quick:type", "diffuse");
    s.quickGemType = lowerText(prim, "korvel:quick:gemType", "diamond");
    s.quickSpecularity = plainAttr(prim, "korvel:quick:specularity", 0.5f);
    s.quickTranslucence = plainAttr(prim, "korvel:quick:translucence", 0.25f);
    s.quickAnisotropy = plainAttr(prim, "korvel:quick:anisotropy", 0.05f);
    s.quickRotation = plainAttr(prim, "korvel:quick:rotation", 0.0f);
    s.quickDepth = plainAttr(prim, "korvel:quick:depth", 3.0f);
    s.quickEmitterUnit = lowerText(prim, "korvel:quick:emitterUnit", "lumen");
    s.quickEmitterEnergy = plainAttr(prim, "korvel:quick:emitterEnergy", 1000.0f);
    s.quickEmitterSpd = plainAttr(prim, "korvel:quick:emitterSpd", usd::Array<usd::Vec2f>());
    s.sgType = lowerText(prim, "sg:type", "");
    return s;
}

// Tells clear glass by its constants: dark, nearly transparent, non-metallic, smooth, and an ior
// strictly between 1.4 and 1.6. A texture on opacity, diffuse or metallic rules it out, since the
// constant then says nothing about the look. Diffuse (0.3, 0.02, 0) averages about 0.107 and
// passes; an ior of 1.33 fails. The standard opacity is tested, not the korvel one.
bool looksLikeGlass(const PreviewSurface& s) {
    const Rgba& d = s.diffuseColor.value;
    const float ior = s.ior.value;
    return isNearlyZero(s.opacityThreshold.value) && s.opacity.value < 0.11f &&
           !s.opacity.link.node && (d.r + d.g + d.b) / 3.0 < 0.11 && !s.diffuseColor.link.node &&
           s.metallic.value < 0.11f && !s.metallic.link.node && ior > 1.4f && ior < 1.6f &&
           s.roughness.value < 0.1f;
}

Node translatePreviewSurface(UsdImportContext& context, const ShaderSite& site) {
    const PreviewSurface s = readPreviewSurface(context, site);
    // A spectral type is decided before the korvel type, and the whole surface is handed over:
    // none of the filling, normal wiring or glass rules below apply to it.
    if (s.sgType == "dielectric" || s.sgType == "conductor")
        return translateSpectral(context, site, s);

    const bool glassLike = looksLikeGlass(s);
    // Anything not listed becomes an uber material, including an empty type and "sheet", which
    // fillUber treats specially.
    const char* type = s.type == "emitter" ? "emitter"
                       : s.type == "quick" ? "quickMaterial"
                       : s.type == "pbr"   ? "pbr"
                                           : "uber";
    Node node = context.findOrCreateNode(type, site.nodeName, site.label);
    if (!node) return node;
    if (s.type == "emitter")
        fillEmitter(node, s);
    else if (s.type == "quick")
        fillQuick(context, site, node, s);
    else if (s.type == "pbr")
        fillPbr(node, s);
    else
        fillUber(context, site, node, s, glassLike);

    if (s.type != "pbr") wireNormal(node, s);

    // A material named as glass that does not look like it is made clear glass.
    if (!glassLike && s.type != "sheet" && node.type() == "uber" &&
        node.displayName().contains("glass", true)) {
        if (usdDebugEnabled())
            hl::logCustomTs("Reading %s as glass, due to its name.", node.displayName().buf());
        member(node, "base", "metallic").setReal(0.0);
        member(node, "specular", "weight").setReal(0.0);
        member(node, "transmission", "weight").setReal(1.0);
        member(node, "transmission", "roughness").setReal(0.0);
    }
    return node;
}

// Entry point for a whole network: called with an empty parent for the surface. It builds the site
// that the translators share and dispatches on info:id. Reading a translator's inputs brings in
// the nodes upstream, so one call can create many nodes.
Node UsdImportContext::translateShader(const usd::Prim& material, const usd::Prim& parent,
                                       const usd::Connectable& shader,
                                       const hl::String& inputName) {
    const usd::Prim& prim = shader.prim();
    if (!prim.isValid()) return Node();
    ShaderSite site;
    site.material = material;
    site.parent = parent;
    site.shader = shader;
    site.inputName = inputName;
    // The name comes from the shader prim's path and the label from the material, so the nodes of
    // one network have their own names but display the same one.
    site.nodeName = objectNodePath(rootId, prim).toSimpleCID("unnamed");
    site.label = primDisplayName(material);
    const hl::String id = tokenAttributeText(prim.attribute("info:id"), hl::String());
    // Has to be in place before the child loop and the translators run, because they reach other
    // shaders while this one is still being worked on.
    const ShaderPathScope scope(shaderPath, prim.data());

    // A node graph outside a node graph stands for its first child that gives a node; a child
    // already being translated is the consumer itself.
    if (!parent.isValid() && prim.isA("NodeGraph")) {
        for (const usd::Prim& child : prim.children()) {
            // Without the path test, a shader inside a graph that reads from that same graph would
            // be translated again from within itself, without end.
            if (child == parent || onPath(shaderPath, child)) continue;
            // Passing this graph as the parent stops the descent at one level: a graph nested
            // inside it sees a valid parent and skips the loop.
            Node node = translateShader(material, prim, usd::Connectable(child), inputName);
            if (node) return node;
        }
    }
    if (id == "UsdPreviewSurface") return translatePreviewSurface(*this, site);
    if (id == "UsdUVTexture") return translateUvTexture(*this, site);
    if (id == "UsdTransform2d") return translateTransform2d(*this, site);
    // Other ids, and a graph none of whose children gave a node, end as an empty node, which the
    // loop above takes as a sign to try the next child.
    return Node();
}

}  // namespace hl::korvel_sdk::importers
