/*
 * Puts the maps that resolve found onto a material node, with all edits inside one undo group. A
 * pbr material gets only the input path, file names in its overrides and a green-flip flag; an
 * uber or principled material gets texture nodes, found or created by name and wired to its
 * inputs. The set itself is read and not changed, so resolve has to run before applyTo.
 */
#include <array>

#include "../impl/input.h"
#include "../impl/material_convert.h"
#include "../impl/node.h"
#include "../impl/node_wiring.h"
#include "../impl/output.h"
#include "../impl/scene.h"
#include "hl/log.h"
#include "hl/path.h"
#include "pbr_texture_set.h"

namespace hl::korvel_sdk::impl {

namespace {

using S = hl::String;

using namespace wiring;

/// One undo step and one event group for the whole assignment.
class AssignmentScope {
public:
    explicit AssignmentScope(Scene* scene) : m_scene(scene) {
        m_scene->pushUndoGroup();
        m_scene->pushEventGroup();
    }
    // The event group was opened inside the undo group, so it has to close first.
    ~AssignmentScope() {
        m_scene->popEventGroup();
        m_scene->popUndoGroup(S("Redo PBR assignment"), S("Undo PBR assignment"));
    }
    AssignmentScope(const AssignmentScope&) = delete;
    AssignmentScope& operator=(const AssignmentScope&) = delete;

private:
    Scene* m_scene;
};

}  // namespace

bool PbrTextureSet::applyTo(interfaces::INode* material, bool updatePath) const {
    auto* mat = static_cast<Node*>(material);
    if (!mat) return false;
    if (!mat->isTypeOf(hl::StringVector({"pbr", "uber", "principled"}))) {
        hl::logError(
            "Cannot apply PBR texture set to other than PBR, Uber, or Principled "
            "materials.");
        return false;
    }
    Scene* scene = mat->ownerScene();
    if (!scene) return false;
    // Opened ahead of both branches, so that each later return closes the groups, the failure for
    // an empty set included.
    AssignmentScope scope(scene);

    if (mat->isTypeOf(S("pbr"))) {
        if (updatePath && mat->asPath() != m_inputPath) mat->setPath(m_inputPath);
        Input* overrides = at(mat, "overrides");
        for (int m = 0; m < MapCount; ++m) {
            const S name(mapName(Map(m)));
            if (!overrides || !overrides->hasInput(name, AttrType::Null)) continue;
            // A map without a path is written too, so that an override from an earlier set does
            // not stay. The folder is left out; resolve joins such a name to the input's folder
            // when it names no file by itself.
            static_cast<Input*>(overrides->input(name))
                ->setString(m_paths[m].isEmpty() ? S() : hl::Path::file(m_paths[m], false, true));
        }
        if (Input* flip = at(mat, "normalFlipGreen"))
            flip->setBool(needsGreenFlip(hl::Path::file(m_paths[Normal], false, true)));
        return true;
    }

    if (m_resolvedCount == 0) {
        hl::logError("Cannot apply PBR texture set with zero resolved paths.");
        return false;
    }
    const bool uber = mat->isTypeOf(S("uber"));
    const S id = mat->id();
    Node* texform = findOrCreateNode(scene, id + "Texform", S("texform"));
    Output* uv = outOf(texform, "outUV");

    // Slots stay null for maps without a path. Emission has no row in the table and so gets no
    // node here.
    std::array<Node*, kTextureMapCount> made{};
    for (size_t k = 0; k < kTextureMapCount; ++k) {
        const TextureMapRow& r = kTextureMapRows[k];
        if (m_paths[r.map].isEmpty()) continue;
        Node* node = made[k] = findOrCreateNode(scene, id + r.suffix, S(r.type));
        if (!node) continue;
        node->setPath(m_paths[r.map]);
        wire(at(node, "uvCoord"), uv);
    }
    // Binds by position, so the names must follow the order of kTextureMapRows. A changed row
    // count fails to compile, but two swapped rows would compile and feed the wrong inputs.
    auto [opacityTex, colorTex, roughnessTex, metallicTex, metallicInvTex, specularTex,
          glossinessInvTex, anisoTex, anisoRotationTex, bumpTex, normalTex, displacementTex,
          scatteringTex, aoTex] = made;

    // One source drives the normal input: the normal map, else bump, else displacement. Nodes for
    // the others are still created but stay unconnected.
    Node* normalSource = nullptr;
    if (normalTex) {
        if (Input* in = at(normalTex, "flipGreen"))
            in->setBool(needsGreenFlip(hl::Path::file(normalTex->asPath(), false, true)));
        normalSource = normalTex;
    } else if (bumpTex || displacementTex) {
        normalSource = bumpTex ? bumpTex : displacementTex;
        setReal(at(normalSource, "strength"), 0.5);
    }
    for (Node* n : {opacityTex, metallicTex, roughnessTex})
        if (Input* in = at(n, "borderColor")) in->setRgba(Rgba{0.5, 0.5, 0.5, 1.0});
    for (Node* n : {metallicInvTex, glossinessInvTex})
        if (Input* in = at(n, "invert")) in->setBool(true);

    wire(at(mat, "normal"), outOf(normalSource, "outNormal"));
    wire(at(mat, "opacity"), outOf(opacityTex, "outAlpha"));
    // Constants go in before the wires to the same inputs, here and further down, so that none is
    // written over a connection.
    setReal(at(mat, "base.weight"), 1.0);
    setReal(at(mat, "base.metallic"), 0.0);
    setReal(at(mat, "base.metallicRoughness"), 75.0);
    wire(at(mat, "base.color"), outOf(colorTex, "outColor"));
    wire(at(mat, "base.weight"), outOf(aoTex, "outAverage"));
    wire(at(mat, "base.metallic"), outOf(metallicTex, "outAverage"));
    wire(at(mat, "base.metallicRoughness"), outOf(roughnessTex, "outAverage"));
    setReal(at(mat, "specular.weight"), 1.0);
    setReal(at(mat, "specular.roughness"), 50.0);
    setReal(at(mat, "specular.ior"), 1.5);
    wire(at(mat, "specular.weight"), outOf(metallicInvTex, "outAverage"));
    wire(at(mat, "specular.roughness"), outOf(roughnessTex, "outAverage"));
    // A metallic map makes a plain and an inverted node, and the inverted one drives the specular
    // weight. Specular and glossiness maps are wired only without it.
    if (!metallicInvTex) {
        if (specularTex) wire(at(mat, "specular.weight"), outOf(specularTex, "outAverage"));
        if (glossinessInvTex)
            wire(at(mat, "specular.roughness"), outOf(glossinessInvTex, "outAverage"));
    }
    setReal(at(mat, "subsurface.weight"), 0.0);
    wire(at(mat, "subsurface.weight"), outOf(scatteringTex, "outAverage"));
    wire(at(mat, "subsurface.color"), outOf(colorTex, "outColor"));
    // On a principled material the anisotropy nodes are created but not connected.
    if (uber) {
        for (const char* p : {"base.anisotropy", "specular.anisotropy", "transmission.anisotropy"})
            wire(at(mat, p), outOf(anisoTex, "outAverage"));
        for (const char* p : {"base.rotation", "specular.rotation", "transmission.rotation"})
            wire(at(mat, p), outOf(anisoRotationTex, "outAverage"));
    }
    return true;
}

}  // namespace hl::korvel_sdk::impl
