/*
 * Reads attributes under "primvars:" as values plus optional indices, which sit in a sibling
 * attribute whose name adds ":indices". PrimvarsAPI filters a prim's attributes through Primvar,
 * and flatten joins values, indices and element size into one plain array. Nothing is cached, so
 * each call goes back to the attribute handle, which must not outlive its stage.
 */
#include "korvel_sdk/usd/primvar.h"

namespace hl::korvel_sdk::usd {

namespace {

constexpr std::string_view kNamespace = "primvars:";
constexpr std::string_view kIndicesSuffix = ":indices";

}  // namespace

// "primvars:st" passes; the bare prefix and "primvars:st:indices" do not, so index arrays are not
// listed as primvars themselves.
bool Primvar::isValid() const {
    const std::string& name = attribute_.name();
    return attribute_.isValid() && name.starts_with(kNamespace) &&
           name.size() > kNamespace.size() && !name.ends_with(kIndicesSuffix);
}

std::string Primvar::primvarName() const {
    const std::string& name = attribute_.name();
    return name.starts_with(kNamespace) ? name.substr(kNamespace.size()) : name;
}

Token Primvar::interpolation() const {
    Token t = attribute_.interpolation();
    return t.empty() ? Token("constant") : t;
}

int Primvar::elementSize() const {
    const int n = attribute_.elementSize();
    return n > 0 ? n : 1;
}

bool Primvar::isValidInterpolation(const Token& interpolation) {
    const std::string& t = interpolation.text;
    return t == "constant" || t == "uniform" || t == "varying" || t == "vertex" ||
           t == "faceVarying";
}

bool Primvar::getIndices(Array<int32_t>& out) const {
    return attribute_.prim().attribute(attribute_.name() + std::string(kIndicesSuffix)).get(out);
}

bool Primvar::isIndexed() const {
    Array<int32_t> indices;
    return getIndices(indices);
}

template <class T>
bool Primvar::flatten(Array<T>& out) const {
    const Value* v = attribute_.value();
    const Array<T>* values = v ? v->get<Array<T>>() : nullptr;
    if (!values) return false;
    Array<int32_t> indices;
    if (!getIndices(indices)) {
        // Without indices the values are copied as they stand and the element size is not
        // consulted.
        out = *values;
        return true;
    }
    const size_t size = size_t(elementSize());
    Array<T> flat;
    flat.reserve(indices.size() * size);
    for (int32_t index : indices) {
        // With element size 2, index 3 reads values 6 and 7, so 8 must exist. The sign test comes
        // first because the cast would turn -1 into a huge number.
        if (index < 0 || (size_t(index) + 1) * size > values->size()) return false;
        for (size_t e = 0; e < size; ++e) flat.push_back((*values)[size_t(index) * size + e]);
    }
    // Assigned only after every index has passed, so a failed call leaves the caller's array
    // unchanged.
    out = std::move(flat);
    return true;
}

bool Primvar::computeFlattened(Array<Vec2f>& out) const { return flatten(out); }

bool Primvar::computeFlattened(Array<Vec3f>& out) const { return flatten(out); }

std::vector<Primvar> PrimvarsAPI::primvarsWithValues() const {
    std::vector<Primvar> out;
    for (Attribute& a : prim_.attributes()) {
        Primvar pv(std::move(a));
        if (pv.isValid() && pv.attribute().hasValue()) out.push_back(std::move(pv));
    }
    return out;
}

Primvar PrimvarsAPI::primvar(std::string_view name) const {
    Primvar pv(prim_.attribute(std::string(kNamespace) + std::string(name)));
    return pv.isValid() ? pv : Primvar();
}

}  // namespace hl::korvel_sdk::usd
