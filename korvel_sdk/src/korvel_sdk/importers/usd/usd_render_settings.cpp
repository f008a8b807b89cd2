/*
 * Fills the context with the stage's render settings, from which the purposes, products and camera
 * paths are derived in that order. The lists are cleared first, so a repeated call does not pile
 * up entries.
 */
#include "usd_render_settings.h"

#include "usd_context.h"
#include "usd_helpers.h"
#include "usd_readers.h"

namespace hl::korvel_sdk::importers {

void readUsdRenderSettings(UsdImportContext& context) {
    context.renderSettings = usd::RenderSettings::stageRenderSettings(*context.stage);
    context.bindingPurposes.clear();
    context.renderProducts.clear();
    context.cameraPaths.clear();
    if (!context.renderSettings.isValid()) {
        // Without settings the order is full, preview, then the empty purpose; settings that list
        // no purposes put preview before full instead.
        for (const char* p : {"full", "preview", ""}) context.bindingPurposes.push_back(p);
        return;
    }

    const usd::Array<usd::Token> purposes =
        attrOr(context.renderSettings.materialBindingPurposesAttr(), usd::Array<usd::Token>());
    for (const usd::Token& t : purposes) context.bindingPurposes.push_back(t.text.c_str());
    if (context.bindingPurposes.empty())
        for (const char* p : {"preview", "full"}) context.bindingPurposes.push_back(p);
    // The empty purpose closes the lookup order: an authored list of just "full" becomes "full",
    // "". A list already ending in the empty purpose is left alone.
    if (!context.bindingPurposes.back().isEmpty()) context.bindingPurposes.push_back("");

    const usd::Relationship products = context.renderSettings.productsRel();
    if (products.isValid()) {
        for (const usd::SdfPath& target : products.targets()) {
            const usd::Prim prim = context.stage->primAtPath(target);
            if (prim.isValid()) context.renderProducts.emplace_back(prim);
        }
    }
    // Guards front() below, which needs at least one product.
    if (context.renderProducts.empty()) return;
    const usd::Relationship camera = context.renderProducts.front().cameraRel();
    if (!camera.isValid()) return;
    for (const usd::SdfPath& target : camera.targets()) {
        const hl::String nodePath = usdPathToNodePath(context.rootId, target);
        if (!nodePath.isEmpty()) context.cameraPaths.push_back(nodePath);
    }
}

}  // namespace hl::korvel_sdk::importers
