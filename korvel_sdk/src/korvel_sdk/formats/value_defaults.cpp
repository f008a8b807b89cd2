/*
 * Decides whether a leaf input departs from its default by reading both as the input's own type
 * and comparing them by a rule that suits it. Bool, number, vector, matrix and String cases go
 * through readBoth, and a value that cannot be read gives false. Vectors and matrices are then
 * compared one component at a time.
 */
#include "value_defaults.h"

#include <cmath>

namespace hl::korvel_sdk::impl {

namespace {

// The two member pointers pick the getter and the defaultValue overload for T. Only a failed read
// of the value returns false; without a default, fallback is reset to T{} in case the failed call
// wrote to it.
template <class T>
bool readBoth(const Input* input, bool (Input::*get)(T&, bool, EvalCtx*) const,
              bool (Input::*def)(T&) const, T& value, T& fallback) {
    if (!(input->*get)(value, false, nullptr)) return false;
    fallback = T{};
    if (!(input->*def)(fallback)) fallback = T{};
    return true;
}

// Views a and b as n consecutive doubles, so T must consist of at least that many. A NaN
// difference, as from a NaN component or two equal infinities, fails the >= test and so counts as
// no difference.
template <class T>
bool componentsDiffer(const T& a, const T& b, uint32_t n) {
    const auto* x = reinterpret_cast<const double*>(&a);
    const auto* y = reinterpret_cast<const double*>(&b);
    for (uint32_t k = 0; k < n; ++k)
        if (std::fabs(x[k] - y[k]) >= 1e-12) return true;
    return false;
}

}  // namespace

bool differsFromDefault(const Input* input) {
    switch (input->type()) {
        case AttrType::Bool: {
            bool v = false, d = false;
            return readBoth(input, &Input::asBool, &Input::defaultValue, v, d) && v != d;
        }
        case AttrType::Int: {
            int64_t v = 0, d = 0;
            return readBoth(input, &Input::asInt, &Input::defaultValue, v, d) && v != d;
        }
        case AttrType::UInt: {
            uint64_t v = 0, d = 0;
            return readBoth(input, &Input::asUInt, &Input::defaultValue, v, d) && v != d;
        }
        case AttrType::Real: {
            double v = 0, d = 0;
            if (!readBoth(input, &Input::asReal, &Input::defaultValue, v, d)) return false;
            return !(v == d) && !std::isnan(v) && !std::isnan(d);
        }
#define HL_KORVEL_VECTOR_CASE(Name)                                                      \
    case AttrType::Name: {                                                               \
        Name v{}, d{};                                                                   \
        return readBoth(input, &Input::as##Name, &Input::defaultValue, v, d) &&          \
               componentsDiffer(v, d, Value::componentCount(AttrType::Name));            \
    }
            HL_KORVEL_VECTOR_CASE(Vec2)
            HL_KORVEL_VECTOR_CASE(Vec3)
            HL_KORVEL_VECTOR_CASE(Vec4)
            HL_KORVEL_VECTOR_CASE(Pos2)
            HL_KORVEL_VECTOR_CASE(Pos3)
            HL_KORVEL_VECTOR_CASE(Quat)
            HL_KORVEL_VECTOR_CASE(Rgba)
            HL_KORVEL_VECTOR_CASE(Mat3)
            HL_KORVEL_VECTOR_CASE(Mat4)
#undef HL_KORVEL_VECTOR_CASE
        case AttrType::String: {
            hl::String v, d;
            return readBoth(input, &Input::asString, &Input::defaultValue, v, d) && v != d;
        }
        case AttrType::Node: {
            interfaces::INode* v = nullptr;
            return input->asNode(v, false, nullptr) && v != nullptr;
        }
        default:
            return false;
    }
}

}  // namespace hl::korvel_sdk::impl
