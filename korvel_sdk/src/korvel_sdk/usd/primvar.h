#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hl/export.h"
#include "korvel_sdk/usd/prim.h"

namespace hl::korvel_sdk::usd {

/// A "primvars:" attribute with its interpolation, element size and optional indices.
class HL_API Primvar {
public:
    Primvar() = default;
    explicit Primvar(Attribute attribute) : attribute_(std::move(attribute)) {}

    /// The attribute is valid and lies in the "primvars:" namespace (its indices excluded).
    bool isValid() const;
    const Attribute& attribute() const { return attribute_; }
    /// The name with "primvars:" removed ("st", "skel:jointWeights").
    std::string primvarName() const;
    Token typeName() const { return attribute_.typeName(); }
    /// The authored interpolation, "constant" when none is authored.
    Token interpolation() const;
    /// The authored element size, 1 when none is authored.
    int elementSize() const;
    static bool isValidInterpolation(const Token& interpolation);

    /// True when a "<name>:indices" attribute holds indices.
    bool isIndexed() const;
    bool getIndices(Array<int32_t>& out) const;

    /// The values with indices applied (the values themselves when not indexed). False when the
    /// values are not of type T or an index is out of range.
    bool computeFlattened(Array<Vec2f>& out) const;
    bool computeFlattened(Array<Vec3f>& out) const;

private:
    template <class T>
    bool flatten(Array<T>& out) const;

    Attribute attribute_;
};

/// The primvars of one prim.
class HL_API PrimvarsAPI {
public:
    explicit PrimvarsAPI(Prim prim) : prim_(std::move(prim)) {}

    /// The primvars that have a value, in the prim's attribute order.
    std::vector<Primvar> primvarsWithValues() const;
    /// The primvar "primvars:<name>"; invalid when the prim has no such attribute.
    Primvar primvar(std::string_view name) const;

private:
    Prim prim_;
};

}  // namespace hl::korvel_sdk::usd
