// Texture shaders of a USD material network: a UV texture becomes a file texture, normal map
// or bump map by the input that consumes it, and a 2-D transform of its coordinates a texform.

#include "hl/path.h"
#include "korvel_sdk/importers/usd/usd_asset_paths.h"
#include "korvel_sdk/importers/usd/usd_context.h"
#include "korvel_sdk/importers/usd/usd_helpers.h"
#include "korvel_sdk/importers/usd/usd_materials.h"
#include "korvel_sdk/importers/usd/usd_readers.h"
#include "korvel_sdk/input.h"

namespace hl::korvel_sdk::importers {

namespace {

hl::String tokenText(const usd::Token& token) {
    return hl::String(token.text.c_str(), token.text.size());
}

// The file of a texture. One that did not resolve keeps its authored path (a relative one below
// the folder of the layer that wrote it), so the asset pass at the end of the import can still
// find it near the file; an empty path would lose the texture.
hl::String texturePathText(const UsdImportContext& context, const usd::AssetPath& asset) {
    const hl::String resolved = assetPathText(context, asset);
    if (!resolved.isEmpty() || asset.authored.empty()) return resolved;
    const hl::String authored(asset.authored.c_str(), asset.authored.size());
    if (!hl::Path::isRel(authored)) return hl::Path::normalize(authored);
    // A layer inside a package lies where the package's files are.
    usd::AssetPath layer;
    layer.resolved = asset.layer;
    const hl::String layerFile =
        asset.layer.empty() ? context.sourcePath : assetPathText(context, layer);
    const hl::String folder = hl::Path::dir(layerFile, false);
    return hl::Path::normalize(folder.isEmpty() ? authored : hl::Path::join(folder, authored));
}

const char* textureType(const hl::String& inputName) {
    if (inputName == "displacement") return "bumpMap";
    if (inputName == "normal") return "normalMap";
    return "fileTexture";
}

}  // namespace

Node translateUvTexture(UsdImportContext& context, const ShaderSite& site) {
    const usd::Prim& prim = site.shader.prim();
    const bool strictAlpha = attrOr(prim.attribute("korvel:strictAlpha"), true);
    ShaderReading<usd::AssetPath> file{{}, {}};
    ShaderReading<Vec2> st{{0.0, 0.0}, {}};
    ShaderReading<usd::Token> wrapS{usd::Token("useMetadata"), {}};
    ShaderReading<usd::Token> wrapT{usd::Token("useMetadata"), {}};
    ShaderReading<Vec4> fallback{{0.0, 0.0, 0.0, 0.0}, {}};
    ShaderReading<Vec4> scale{{1.0, 1.0, 1.0, 1.0}, {}};
    ShaderReading<Vec4> bias{{0.0, 0.0, 0.0, 0.0}, {}};
    ShaderReading<usd::Token> colorSpace{usd::Token("auto"), {}};
    readInput(context, site, "file", file);
    readInput(context, site, "st", st);
    readInput(context, site, "wrapS", wrapS);
    readInput(context, site, "wrapT", wrapT);
    readInput(context, site, "fallback", fallback);
    // Read for their upstream networks; the engine's textures have no scale and bias.
    readInput(context, site, "scale", scale);
    readInput(context, site, "bias", bias);
    readInput(context, site, "sourceColorSpace", colorSpace);

    const hl::String path = texturePathText(context, file.value);
    const hl::String displayName = site.label + " (" + hl::Path::file(path, true, true) + ")";
    hl::String space = tokenText(colorSpace.value);
    if (space == "raw") space = "linear";

    const char* type = textureType(site.inputName);
    Node node = context.findOrCreateNode(type, site.nodeName, displayName);
    if (!node) return node;
    node.setPath(path);
    const bool normalMap = node.type() == "normalMap";
    const bool bumpMap = node.type() == "bumpMap";
    if (normalMap) {
        node.input("flipGreen").setBool(isDirectXNormalMap(path));
        node.input("strength").setReal(1.0);
    }
    node.input("colorSpace").setString(space);
    if (bumpMap) node.input("strength").setReal(0.5);
    if (node.hasInput("strictAlpha")) node.input("strictAlpha").setBool(strictAlpha);
    if (normalMap || bumpMap) node.input("interpolation").setString("bicubic");
    if (node.hasInput("borderColor")) {
        const Vec4& f = fallback.value;
        Input border = node.input("borderColor");
        border.setRgba({f.x, f.y, f.z, f.w});
        border.connect(channelOutput(fallback.link, "outColor"));
    }

    // Coordinates: clamped or mirrored on both axes with nothing upstream still needs a
    // texform to carry the flags.
    const hl::String s = tokenText(wrapS.value);
    const hl::String t = tokenText(wrapT.value);
    auto tiles = [](const hl::String& w) { return w == "repeat" || w == "useMetadata"; };
    Node stNode = st.link.node;
    if (!stNode && !tiles(s) && !tiles(t))
        stNode =
            context.findOrCreateNode("texform", site.nodeName + "_xf", site.label + " (texform)");
    if (stNode) {
        stNode.input("wrapU").setBool(s == "repeat");
        stNode.input("wrapV").setBool(t == "repeat");
        stNode.input("mirrorU").setBool(s == "mirror");
        stNode.input("mirrorV").setBool(t == "mirror");
        ShaderInputLink coords = st.link;
        coords.node = stNode;
        node.input("uvCoord").connect(channelOutput(coords, "outUV"));
    }
    return node;
}

Node translateTransform2d(UsdImportContext& context, const ShaderSite& site) {
    ShaderReading<Vec2> in{{0.0, 0.0}, {}};
    ShaderReading<float> rotation{0.0f, {}};
    ShaderReading<Vec2> scale{{1.0, 1.0}, {}};
    ShaderReading<Vec2> translation{{0.0, 0.0}, {}};
    readInput(context, site, "in", in);
    readInput(context, site, "rotation", rotation);
    readInput(context, site, "scale", scale);
    readInput(context, site, "translation", translation);
    if (isNearlyZero(rotation.value) && isNearlyEqual(scale.value, {1.0, 1.0}) &&
        isNearlyEqual(translation.value, {0.0, 0.0}))
        return Node();

    Node node = context.findOrCreateNode("texform", site.nodeName, site.label + " (texform)");
    node.input("mode").setString("usd");
    node.input("rotate").setReal(rotation.value);
    node.input("repeat").setVec2(scale.value);
    node.input("offset").setVec2(translation.value);
    node.input("center").setVec2({0.0, 1.0});
    return node;
}

}  // namespace hl::korvel_sdk::importers
