#pragma once

#include <string_view>
#include <vector>

#include "hl/export.h"
#include "korvel_sdk/usd/prim.h"

namespace hl::korvel_sdk::usd {

/// A GeomSubset prim: a named part of its parent's elements.
class HL_API Subset {
public:
    Subset() = default;
    explicit Subset(Prim prim) : prim_(std::move(prim)) {}

    bool isValid() const { return prim_.isA("GeomSubset"); }
    const Prim& prim() const { return prim_; }
    Attribute elementTypeAttr() const { return prim_.attribute("elementType"); }
    Attribute familyNameAttr() const { return prim_.attribute("familyName"); }
    Attribute indicesAttr() const { return prim_.attribute("indices"); }

    /// The subsets below `geom` whose family name is `family`, in child order.
    static std::vector<Subset> subsets(const Prim& geom, std::string_view family);
    /// The type of a subset family, "subsetFamily:<family>:familyType" on the geometry;
    /// "unrestricted" when not authored.
    static Token familyType(const Prim& geom, std::string_view family);

private:
    Prim prim_;
};

/// The direct material bindings of a prim ("material:binding" and
/// "material:binding:<purpose>"), honoured whether or not MaterialBindingAPI is applied.
class HL_API MaterialBinding {
public:
    explicit MaterialBinding(Prim prim) : prim_(std::move(prim)) {}

    /// The material that applies to the prim for `purpose` ("full", "preview"; empty for the
    /// all-purpose binding): bindings of the purpose first, then all-purpose ones; along the
    /// ancestors the nearest binding wins unless an ancestor's is "strongerThanDescendants".
    /// Invalid when nothing binds a Material.
    Prim computeBoundMaterial(std::string_view purpose = {}) const;

    /// The prim's subsets of the family "materialBind".
    std::vector<Subset> materialBindSubsets() const;
    Token materialBindSubsetsFamilyType() const;

private:
    Prim prim_;
};

}  // namespace hl::korvel_sdk::usd
