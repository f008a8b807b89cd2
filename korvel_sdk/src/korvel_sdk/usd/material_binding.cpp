/*
 * Resolves which Material applies to a prim and gathers a geometry's subsets by family.
 * computeBoundMaterial climbs from the prim towards the root and asks directBinding at each step,
 * once per purpose it has to try.
 */
#include "korvel_sdk/usd/material_binding.h"

#include <string>

#include "korvel_sdk/usd/stage.h"

namespace hl::korvel_sdk::usd {

namespace {

constexpr std::string_view kMaterialBind = "materialBind";

// The material a prim binds directly for one purpose; `stronger` reports the binding strength.
Prim directBinding(const Prim& prim, std::string_view purpose, bool& stronger) {
    std::string name = "material:binding";
    if (!purpose.empty()) name += ":" + std::string(purpose);
    const Relationship rel = prim.relationship(name);
    const std::vector<SdfPath> targets = rel.targets();
    // Only the first target counts. No target, or one that is not a Material, reads as no binding,
    // and the search moves on to the parent.
    if (targets.empty()) return {};
    const Prim material = findPrim(prim.stageData(), targets.front().primPath());
    if (!material.isA("Material")) return {};
    stronger = false;
    if (const Value* v = rel.metadata("bindMaterialAs")) {
        // The strength may be held as a token or as a string, so both are tried.
        const Token* t = v->get<Token>();
        const std::string* s = v->get<std::string>();
        stronger = (t && t->text == "strongerThanDescendants") ||
                   (s && *s == "strongerThanDescendants");
    }
    return material;
}

}  // namespace

std::vector<Subset> Subset::subsets(const Prim& geom, std::string_view family) {
    std::vector<Subset> out;
    for (const Prim& child : geom.children()) {
        Subset s(child);
        Token name;
        if (s.isValid() && s.familyNameAttr().get(name) && name.text == family) {
            out.push_back(s);
        }
    }
    return out;
}

Token Subset::familyType(const Prim& geom, std::string_view family) {
    Token type;
    const std::string name = "subsetFamily:" + std::string(family) + ":familyType";
    if (geom.attribute(name).get(type) && !type.empty()) return type;
    return Token("unrestricted");
}

Prim MaterialBinding::computeBoundMaterial(std::string_view purpose) const {
    std::vector<std::string_view> purposes{purpose};
    // For "full" the list is "full", then all-purpose. The whole ancestor chain is searched for
    // one purpose before the next, so an ancestor's "full" binding beats the prim's own
    // all-purpose one.
    if (!purpose.empty()) purposes.push_back({});
    for (std::string_view p : purposes) {
        Prim bound;
        for (Prim at = prim_; at.isValid() && !at.isPseudoRoot(); at = at.parent()) {
            bool stronger = false;
            const Prim material = directBinding(at, p, stronger);
            // If /A/B/C binds M1, /A/B binds M2 as stronger and /A binds M3 without strength,
            // `bound` goes from M1 to M2 and stays there. Among several stronger ancestors the
            // topmost wins.
            if (material.isValid() && (!bound.isValid() || stronger)) bound = material;
        }
        if (bound.isValid()) return bound;
    }
    return {};
}

std::vector<Subset> MaterialBinding::materialBindSubsets() const {
    return Subset::subsets(prim_, kMaterialBind);
}

Token MaterialBinding::materialBindSubsetsFamilyType() const {
    return Subset::familyType(prim_, kMaterialBind);
}

}  // namespace hl::korvel_sdk::usd
