// The pbr node's texture maps: where each map comes from (a texture the user connected, the
// override's file or the set's own search), the resolve when any of that changed since the
// record was emptied, the hidden texture nodes, and the colour, specular and normal sources the
// material network reads.
#include "korvel_sdk/input.h"
#include "korvel_sdk/output.h"
#include "pbr_prep.h"

namespace hl::korvel_nodes::pbr {

namespace {

const Rgba kGreyBorder{0.5, 0.5, 0.5, 1};

bool hasOwnType(const Output& out, OwnType type) {
    switch (type) {
        case OwnType::Real:
            return out.isReal();
        case OwnType::Rgba:
            return out.isRgba();
        case OwnType::Vec3:
            return out.isVec3();
    }
    return false;
}

hl::String canonicalOf(const hl::Path& path) {
    return path.isEmpty() ? hl::String() : path.canonical();
}

/// The output of a texture connected to the override that stands for the map: the output
/// itself when it has the map's own type, else the texture's fallback output.
Output chosenOutput(const Input& override, const MapRow& row) {
    const Output connected = override.output();
    const Node texture = connected.node();
    if (!texture || !texture.isTypeOf(hl::String("texture"))) return Output();
    if (hasOwnType(connected, row.ownType)) return connected;
    return texture.output(row.fallback);
}

/// A hidden texture node reading path, mapped as the pbr node maps every texture.
Node makeMapNode(const PrepState& s, const MapRow& row, const hl::String& path) {
    Node n = s.net.hidden(row.suffix, row.type);
    if (!n) return n;
    n.setPath(path);
    copyInputValue(n["uvCoord"], s.uvCoord);
    if (row.interpolation) n["interpolation"] = s.interpolation;
    copyInputValue(n["projection"], s.projection);
    copyInputValue(n["space"], s.space);
    copyInputValue(n["xform"], s.xform);
    n["strictAlpha"] = false;
    return n;
}

/// base darkened by the ao map through the hidden colour blend of suffix; base itself without an
/// ao map, nothing without a base.
Node aoBlend(const PrepState& s, const Node& base, const char* suffix) {
    const Node& ao = s.map[Ao];
    if (!ao) return base;
    if (!base) return Node();
    Node blend = s.net.hidden(suffix, "colorBlend");
    Input colors = blend["colors"];
    growArray(colors, 2);
    Input shade = colors.input(uint64_t(0));
    shade.input("blendMode") = "multiply";
    Input shadeColor = shade.input("color");
    shadeColor = Rgba{1, 1, 1, 1};
    shadeColor |= ao.output("outColor");
    colors.input(uint64_t(1)).input("color") |= base.output("outColor");
    return blend;
}

}  // namespace

void prepareMaps(PrepState& s) {
    const Node& pbr = s.net.node();
    const hl::Path inputPath(pbr.asPath(), true);

    s.interpolation = s.net.input("interpolation").asString(true, nullptr);
    s.specularity = s.net.input("specularity").asReal(true, nullptr);
    s.normalStrength = s.net.input("normalStrength").asReal(true, nullptr);
    s.normalFlipRed = s.net.input("normalFlipRed").asBool(true, nullptr);
    s.normalFlipGreen = s.net.input("normalFlipGreen").asBool(true, nullptr);
    s.overrides = s.net.input("overrides");
    s.borderColor = s.net.input("borderColor");
    s.variation = s.net.input("variation");
    s.opacity = s.net.input("opacity");
    s.uvCoord = s.net.input("uvCoord");
    s.normal = s.net.input("normal");
    s.projection = s.net.input("projection");
    s.space = s.net.input("space");
    s.xform = s.net.input("xform");

    // Chosen outputs and override values; the resolve only when one of them, or the path,
    // differs from what the record holds (emptied at the start of this Prep).
    PbrNodeInfo& record = *s.record;
    const hl::String canonical = canonicalOf(inputPath);
    bool differs = canonical != canonicalOf(record.folder);
    for (size_t m = 0; m < kMapCount; ++m) {
        const Input override = s.overrides.input(kMaps[m].name);
        s.chosen[m] = chosenOutput(override, kMaps[m]);
        s.value[m] = s.chosen[m] ? s.chosen[m].path() : override.asString(true, nullptr);
        differs = differs || s.value[m] != record.texturePaths[m];
    }
    if (differs) {
        record.folder = inputPath;
        for (size_t m = 0; m < kMapCount; ++m) record.texturePaths[m] = s.value[m];
        record.textureSet.resolve(canonical, pbr);
    }

    // The map nodes: the user's texture as it is, nothing, or a hidden node reading the file.
    for (size_t m = 0; m < kMapCount; ++m) {
        const MapRow& row = kMaps[m];
        if (!row.suffix) continue;
        if (s.chosen[m]) {
            s.map[m] = s.chosen[m].node();
            continue;
        }
        const hl::String path = (record.textureSet.*row.path)();
        if (!path.isEmpty()) s.map[m] = makeMapNode(s, row, path);
    }
}

void prepareSources(PrepState& s) {
    // The normal source: the normal map, else the bump map, else the displacement map; the
    // latter two at half strength, as a height difference reads stronger than a normal.
    if (Node n = s.map[Normal]) {
        copyInputValue(n["normal"], s.normal);
        n["flipRed"] = s.normalFlipRed;
        n["flipGreen"] = s.normalFlipGreen;
        n["strength"] = s.normalStrength;
        s.normalSource = n;
    } else if (Node b = s.map[Bump]) {
        copyInputValue(b["normal"], s.normal);
        b["strength"] = s.normalStrength * 0.5;
        s.normalSource = b;
    } else if (Node d = s.map[Displacement]) {
        d["strength"] = s.normalStrength * 0.5;
        s.normalSource = d;
    }

    // Border colours and variation, also on the user's own textures.
    if (Node c = s.map[Color]) {
        copyInputValue(c["borderColor"], s.borderColor);
        copyInputValue(c["variation"], s.variation);
    }
    if (Node ao = s.map[Ao]) copyInputValue(ao["borderColor"], s.borderColor);
    for (Map m : {Opacity, Metallic, Roughness})
        if (Node n = s.map[m]) n["borderColor"] = kGreyBorder;
    s.colorNode = s.map[Color];

    // The user's rgbXform lends its settings to a hidden one fed by the colour; the user's node
    // itself stays out of the network.
    const Node user = s.net.input("rgbXform").asNode(false, nullptr);
    if (user && user.isTypeOf(hl::String("rgbXform"))) {
        Node xform = s.net.hidden("_rgbXform", "rgbXform");
        const Output color = s.colorNode ? s.colorNode.output("outColor") : Output();
        Input map = xform["map"];
        map = color ? color.asRgba(nullptr) : Rgba{};
        map |= color;
        for (const char* name : {"invert", "hue", "saturation", "brightness", "contrast", "min",
                                 "max"})
            copyInputValue(xform[name], user[name]);
        s.colorNode = xform;
    }

    s.colorSource = aoBlend(s, s.colorNode, "_blendColorAO");
    s.specularSource = aoBlend(s, s.map[Specular], "_blendSpecularAO");
}

}  // namespace hl::korvel_nodes::pbr
