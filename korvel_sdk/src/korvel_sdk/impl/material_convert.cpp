/*
 * Converts between a pbr node, which names one file of a texture set, and a layered material fed
 * by a texture node per map. Going forward, the pbr settings are read first, then texture nodes
 * are found or created, and finally their outputs are linked to the material's inputs. Going back,
 * the links are followed upstream from the material to recover the settings that pbr can hold.
 */
#include "material_convert.h"

#include <algorithm>
#include <array>

#include "../services/pbr_texture_set.h"
#include "hl/log.h"
#include "hl/path.h"
#include "input.h"
#include "node.h"
#include "node_wiring.h"
#include "output.h"
#include "scene.h"

namespace hl::korvel_sdk::impl {

namespace {

using S = hl::String;

using namespace wiring;

// An input that does not exist yields the fallback.
double readReal(Node* node, const char* path, double fallback) {
    double v = fallback;
    if (Input* in = at(node, path)) in->asReal(v, true, nullptr);
    return v;
}

}  // namespace

Node* findOrCreateNode(Scene* scene, const hl::String& name, const hl::String& type) {
    if (!scene) return nullptr;
    // A node of another type under the name is someone else's (a user's node, or the helper of
    // an earlier material type): it is left alone and the helper takes the typed name.
    hl::String wanted = name;
    Node* found = scene->findNodeImpl(wanted);
    if (found && found->type() != type) {
        // With name "wood" and type "image", a "wood" node of another type leads to "wood_image".
        wanted = name + "_" + type;
        found = scene->findNodeImpl(wanted);
        if (found && found->type() != type) {
            hl::logError("Cannot create helper node '%s': the name is used by a '%s' node.",
                         wanted.buf(), found->type().buf());
            return nullptr;
        }
    }
    if (found) return found;
    // Uses wanted, not name, since name may be held by a node of another type.
    return scene->createNode(type, wanted, S());
}

// Neither node may be null. Returns with the layered node untouched when the path is empty, is not
// a file, or resolves to no maps.
void convertPbrMaterial(Scene* scene, Node* pbr, Node* layered) {
    const hl::String file = pbr->asPath();
    if (file.isEmpty() || !hl::Path(file, true).isFile()) return;
    hl::RefersTo<PbrTextureSet> set(new PbrTextureSet());
    if (set->resolve(hl::Path(file, true).canonical(), nullptr) == 0) return;

    const hl::String prefix = layered->name();
    const bool uber = layered->isTypeOf(S("uber"));
    Rgba border{};
    Output* borderFeed = nullptr;
    if (Input* in = at(pbr, "borderColor")) {
        in->asRgba(border, true, nullptr);
        borderFeed = in->connectedOutput();
    }
    hl::String interpolation;
    if (Input* in = at(pbr, "interpolation")) in->asString(interpolation, false, nullptr);
    const double opacity = readReal(pbr, "opacity", 1.0);
    // A connected output is kept apart from the input's own number, so that both can be carried
    // over.
    Output* opacityFeed = at(pbr, "opacity") ? at(pbr, "opacity")->connectedOutput() : nullptr;
    Output* uvFeed = at(pbr, "uvCoord") ? at(pbr, "uvCoord")->connectedOutput() : nullptr;
    const double specularity = readReal(pbr, "specularity", 0.5);
    bool flipGreen = false;
    if (Input* in = at(pbr, "normalFlipGreen")) in->asBool(flipGreen, false, nullptr);
    const double strength = readReal(pbr, "normalStrength", 1.0);

    // One texture node per map of the set.
    std::array<Node*, kTextureMapCount> made{};
    for (size_t k = 0; k < kTextureMapCount; ++k) {
        const TextureMapRow& r = kTextureMapRows[k];
        const hl::String path = set->mapPath(r.map);
        if (path.isEmpty()) continue;
        // Names are built from the material's name, so converting the same material again finds
        // its earlier texture nodes instead of adding more.
        Node* node = made[k] = findOrCreateNode(scene, prefix + r.suffix, S(r.type));
        if (!node) continue;
        node->setPath(path);
        wire(at(node, "uvCoord"), uvFeed);
        if (Input* in = at(node, "interpolation")) in->setString(interpolation);
    }
    // Names bind by position: their order must follow kTextureMapRows, and their number must equal
    // kTextureMapCount or this does not compile. Reordering the rows alone would silently feed
    // maps to the wrong inputs.
    auto [opacityTex, colorTex, roughnessTex, metallicTex, metallicInvTex, specularTex,
          glossinessInvTex, anisoTex, anisoRotationTex, bumpTex, normalTex, displacementTex,
          scatteringTex, aoTex] = made;

    // One source drives the normal input: the normal map first, then bump, then displacement. The
    // last two get half the strength, so 1.0 becomes 0.5, and take no green flip.
    Node* normalSource = nullptr;
    if (normalTex) {
        if (Input* in = at(normalTex, "flipGreen")) in->setBool(flipGreen);
        setReal(at(normalTex, "strength"), strength);
        normalSource = normalTex;
    } else if (bumpTex || displacementTex) {
        normalSource = bumpTex ? bumpTex : displacementTex;
        setReal(at(normalSource, "strength"), strength * 0.5);
    }
    for (Node* n : {colorTex, aoTex}) {
        Input* in = at(n, "borderColor");
        if (!in) continue;
        in->setRgba(border);
        wire(in, borderFeed);
    }
    // These maps get a fixed grey border instead of the pbr node's border colour and its feed.
    for (Node* n : {opacityTex, metallicTex, roughnessTex})
        if (Input* in = at(n, "borderColor")) in->setRgba(Rgba{0.5, 0.5, 0.5, 1.0});
    for (Node* n : {metallicInvTex, glossinessInvTex})
        if (Input* in = at(n, "invert")) in->setBool(true);

    wire(at(layered, "normal"), outOf(normalSource, "outNormal"));
    setReal(at(layered, "opacity"), opacity);
    // Whatever already drove the pbr node's opacity wins over an opacity map from the set.
    wire(at(layered, "opacity"), opacityFeed ? opacityFeed : outOf(opacityTex, "outAlpha"));

    setReal(at(layered, "base.weight"), 1.0);
    setReal(at(layered, "base.metallic"), 0.0);
    setReal(at(layered, "base.metallicRoughness"), 75.0);
    wire(at(layered, "base.color"), outOf(colorTex, "outColor"));
    wire(at(layered, "base.weight"), outOf(aoTex, "outAverage"));
    wire(at(layered, "base.metallic"), outOf(metallicTex, "outAverage"));
    wire(at(layered, "base.metallicRoughness"), outOf(roughnessTex, "outAverage"));

    // Clamped first, so that a specularity above 1 gives no negative roughness.
    const double level = std::min(std::max(specularity, 0.0), 1.0);
    setReal(at(layered, "specular.weight"), 1.0);
    // A specularity of 0.5 gives roughness 22.5 and ior 1.5; 1.4 is clamped to 1 and gives 0 and
    // 2.0; anything below 0 gives 45 and 1.0.
    setReal(at(layered, "specular.roughness"), 45.0 - 45.0 * level);
    setReal(at(layered, "specular.ior"), level + 1.0);
    wire(at(layered, "specular.weight"), outOf(metallicInvTex, "outAverage"));
    wire(at(layered, "specular.roughness"), outOf(roughnessTex, "outAverage"));
    // The specular and glossiness maps count only without an inverted metallic map. Glossiness is
    // wired after the roughness map, to the same input, so this block must stay below those links.
    if (!metallicInvTex) {
        if (specularTex) wire(at(layered, "specular.weight"), outOf(specularTex, "outAverage"));
        if (glossinessInvTex)
            wire(at(layered, "specular.roughness"), outOf(glossinessInvTex, "outAverage"));
    }
    setReal(at(layered, "subsurface.weight"), 0.0);
    wire(at(layered, "subsurface.weight"), outOf(scatteringTex, "outColor"));
    wire(at(layered, "subsurface.color"), outOf(colorTex, "outColor"));
    // Only an uber material gets these links; one anisotropy map and one rotation map each serve
    // all three layers.
    if (uber) {
        for (const char* p : {"base.anisotropy", "specular.anisotropy", "transmission.anisotropy"})
            wire(at(layered, p), outOf(anisoTex, "outAverage"));
        for (const char* p : {"base.rotation", "specular.rotation", "transmission.rotation"})
            wire(at(layered, p), outOf(anisoRotationTex, "outAverage"));
    }
}

// Looks just one link upstream of the normal and colour inputs, and skips each setting whose
// source is missing. Neither node may be null.
void convertLayeredToPbr(Node* layered, Node* pbr) {
    Input* normal = at(layered, "normal");
    Node* normalNode =
        normal && normal->connectedOutput() ? normal->connectedOutput()->ownerNode() : nullptr;
    if (normalNode) {
        // Any kind of node may feed the normal input, so an input is taken over only if both its
        // name and its type match.
        Input* flip = normalNode->findInputByName(S("flipGreen"));
        if (flip && flip->type() == AttrType::Bool)
            if (Input* to = at(pbr, "normalFlipGreen")) to->set(flip);
        Input* strength = normalNode->findInputByName(S("strength"));
        if (strength && strength->type() == AttrType::Real)
            if (Input* to = at(pbr, "normalStrength")) to->set(strength);
    }
    Input* color = at(layered, "base.color");
    Node* colorNode =
        color && color->connectedOutput() ? color->connectedOutput()->ownerNode() : nullptr;
    // Without a file-based colour node, pbr keeps its present path and uvCoord link.
    if (colorNode && colorNode->isPath()) {
        pbr->setPath(colorNode->asPath());
        Input* uv = colorNode->findInputByName(S("uvCoord"));
        wire(at(pbr, "uvCoord"), uv ? uv->connectedOutput() : nullptr);
    }
    if (Input* ior = at(layered, "specular.ior")) {
        double r = 0.0;
        ior->asReal(r, true, nullptr);
        // Reverses the ior = level + 1 of the forward conversion: 1.5 gives 0.5. Nothing is
        // clamped here, so an ior of 2.5 gives 1.5, which converting forward again would limit to
        // 1.
        setReal(at(pbr, "specularity"), r - 1.0);
    }
}

}  // namespace hl::korvel_sdk::impl
