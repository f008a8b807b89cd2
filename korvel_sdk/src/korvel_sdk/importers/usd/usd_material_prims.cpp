// Material prims: each becomes one engine material per import, taken from the import's map,
// from scene text carried on the prim, or from its preview surface.

#include "hl/log.h"
#include "korvel_sdk/importers/usd/usd_context.h"
#include "korvel_sdk/importers/usd/usd_diagnostics.h"
#include "korvel_sdk/importers/usd/usd_fragments.h"
#include "korvel_sdk/importers/usd/usd_helpers.h"
#include "korvel_sdk/importers/usd/usd_materials.h"
#include "korvel_sdk/importers/usd/usd_readers.h"

namespace hl::korvel_sdk::importers {

namespace {

// The newest material that the text defined: the last one in dependency order, so a blend
// comes before none of the layers it mixes.
Node materialFromKsa(UsdImportContext& context, const hl::String& text) {
    // In a merge the text is parsed into a copy of the scratch scene, so other nodes it defines
    // stay out of the real scene. Otherwise it is parsed straight into the import's scene.
    Scene target = context.mergeRead ? context.scratchScene.clone() : context.scene;
    if (!target) return Node();
    // Taken before the parse, so that materials already in the scene can be told from the new
    // ones.
    const NodeVector before = target.nodes("material", false);
    target.parse(text);
    const NodeVector after = target.nodes("material", true);
    Node found;
    // Walks backwards: with an old A and a new B and Mix, in the order A, B, Mix, the first node
    // not seen before is Mix.
    for (uint64_t i = after.size(); i-- > 0;) {
        if (!before.contains(after[i])) {
            found = after[i];
            break;
        }
    }
    // The found node lives in the temporary scene, so it is cloned into the real one before that
    // copy goes away.
    if (found && context.mergeRead) found = context.scene.cloneNode(found, true, true);
    return found;
}

// The last "PBRShader", else the last "material_shader", else the first surface.
usd::Prim preferredSurface(const std::vector<usd::Prim>& surfaces) {
    // The name decides before the position: a "PBRShader" anywhere wins over a later
    // "material_shader". The list must not be empty, because the last resort is its front.
    for (const char* name : {"PBRShader", "material_shader"}) {
        for (size_t i = surfaces.size(); i-- > 0;)
            if (surfaces[i].name() == name) return surfaces[i];
    }
    return surfaces.front();
}

}  // namespace

bool previewSurfaceOf(const usd::Prim& prim) {
    return tokenAttributeText(prim.attribute("info:id"), hl::String()) == "UsdPreviewSurface";
}

std::vector<usd::Prim> findPreviewSurfaces(const usd::Prim& prim) {
    std::vector<usd::Prim> surfaces;
    forEachPrim(prim, [&surfaces](const usd::Prim& p) {
        if (previewSurfaceOf(p)) surfaces.push_back(p);
    });
    return surfaces;
}

Node UsdImportContext::readMaterial(const usd::Prim& prim, bool* handled) {
    if (!isPrimTraversable(prim)) return Node();
    const hl::String name = objectName(prim);
    if (!prim.isA("Material")) {
        if (usdDebugEnabled()) hl::logCustomTs("Skipping possible material: %s", name.buf());
        return Node();
    }
    // Set as soon as the prim proves to be a material, so the caller learns that even when no
    // engine material comes out of it.
    if (handled) *handled = true;
    const hl::String key = objectNodePath(rootId, prim);
    // Later bindings of the same prim get the same node, without parsing or translating again.
    if (const auto* entry = materials.find(key)) return entry->value;

    const hl::String text = readKsaText(prim);
    if (!text.isEmpty()) {
        Node node = materialFromKsa(*this, text);
        if (node) {
            materials.set(key, std::move(node));
            // The node was moved into the map, so the result is read back from there.
            return materials.find(key)->value;
        }
        hl::logWarning("USD: Failed to find material in KSA text: %s", text.buf());
    }

    const std::vector<usd::Prim> surfaces = findPreviewSurfaces(prim);
    usd::Prim surface;
    if (surfaces.size() == 1) {
        surface = surfaces.front();
    } else if (surfaces.size() > 1) {
        if (usdDebugEnabled())
            hl::logCustomTs("there are %d UsdPreviewSurface Shaders for material %s.",
                            int(surfaces.size()), name.buf());
        surface = preferredSurface(surfaces);
    } else if (usdDebugEnabled()) {
        hl::logCustomTs("no UsdPreviewSurface found for material %s.", name.buf());
    }
    // Nothing is stored in the map on this path, so another request for the same prim searches it
    // again.
    if (!surface.isValid()) return Node();

    // The empty parent marks this as the top of the network; translateShader takes it from there.
    Node node = translateShader(prim, usd::Prim(), usd::Connectable(surface), hl::String());
    node.setDisplayName(primDisplayName(prim));
    materials.set(key, Node(node));
    return node;
}

}  // namespace hl::korvel_sdk::importers
