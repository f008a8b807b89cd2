#pragma once

// Typed reads of USD attributes with a fallback: whatever is missing, unset or of another type
// gives the fallback, and nothing is logged. The stage is read at its earliest time, so every
// read sees the first time sample, else the default, else the schema's fallback.

#include <cmath>

#include "hl/export.h"
#include "hl/math.h"
#include "hl/string.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/usd/prim.h"

namespace hl::korvel_sdk::importers {

/// The attribute's value when it holds exactly T (int32_t, float, double, bool, usd::Token,
/// usd::AssetPath, usd::Array<...>), else the fallback. An authored empty array is a value.
template <class T>
T attrOr(const usd::Attribute& attribute, T fallback) {
    T value = fallback;
    if (attribute.isValid() && attribute.get(value)) return value;
    return fallback;
}

/// Reads into `out`; false for an invalid attribute, no value or another type.
template <class T>
bool tryGetAttr(const usd::Attribute& attribute, T& out) {
    return attribute.isValid() && attribute.get(out);
}

/// A four-component colour as it is, a three-component one with alpha 1, else the fallback.
HL_API hl::math::RgbaT<double> colorAttrOr(const usd::Attribute& attribute,
                                           const hl::math::RgbaT<double>& fallback);
/// The input's text, from its value or its connection; the fallback when it gives none.
HL_API hl::String stringOr(const Input& input, const hl::String& fallback);
/// |x| < 1e-5 in single precision.
HL_API bool isNearlyZero(float x);
/// Both components closer than 1e-12.
HL_API bool isNearlyEqual(const hl::math::VecT<2, double>& a, const hl::math::VecT<2, double>& b);

/// Visits the prim, then each child that the default traversal takes, depth first, each child
/// with its own copy of the visitor.
template <class Visitor>
void forEachPrim(usd::Prim prim, Visitor visitor) {
    visitor(prim);
    for (const usd::Prim& child : prim.children()) forEachPrim(child, visitor);
}

}  // namespace hl::korvel_sdk::importers
