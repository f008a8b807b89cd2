/*
 * Attribute and input reads that fall back to the caller's value when nothing usable is there,
 * plus the tolerance checks that let translators recognise identity values such as a zero
 * rotation.
 */
#include "usd_readers.h"

#include "korvel_sdk/interfaces/i_input.h"

namespace hl::korvel_sdk::importers {

hl::math::RgbaT<double> colorAttrOr(const usd::Attribute& attribute,
                                    const hl::math::RgbaT<double>& fallback) {
    if (!attribute.isValid()) return fallback;
    usd::Vec4f c4;
    // Four floats are tried first, so an alpha in the attribute survives; a three-float colour
    // fails here and gets alpha 1 below.
    if (attribute.get(c4)) return {double(c4[0]), double(c4[1]), double(c4[2]), double(c4[3])};
    usd::Vec3f c3;
    if (attribute.get(c3)) return {double(c3[0]), double(c3[1]), double(c3[2]), 1.0};
    return fallback;
}

hl::String stringOr(const Input& input, const hl::String& fallback) {
    const interfaces::IInput* p = input.impl();
    if (!p) return fallback;
    hl::String out;
    return p->asString(out, true, nullptr) ? out : fallback;
}

bool isNearlyZero(float x) { return std::fabs(x) < 1e-5f; }

bool isNearlyEqual(const hl::math::VecT<2, double>& a, const hl::math::VecT<2, double>& b) {
    return std::fabs(b.x - a.x) < 1e-12 && std::fabs(b.y - a.y) < 1e-12;
}

}  // namespace hl::korvel_sdk::importers
