#include "korvel/core/ksi/half_sums.h"

#include "hl/hw.h"
#include "korvel/core/runtime/half_float.h"

// Without half conversions in every targeted processor, the sums check the processor once.
#if !defined(__F16C__)

namespace hl::korvel {

namespace {

void addSoftware(half3& sum, const float value[3]) {
    sum.x = floatToHalf(halfToFloat(sum.x) + halfToFloat(floatToHalf(value[0])));
    sum.y = floatToHalf(halfToFloat(sum.y) + halfToFloat(floatToHalf(value[1])));
    sum.z = floatToHalf(halfToFloat(sum.z) + halfToFloat(floatToHalf(value[2])));
}

__attribute__((target("f16c"))) void addF16cOne(half3& sum, const float value[3]) {
    half_sums_detail::addF16c(sum, value);
}

__attribute__((target("f16c"))) void addF16cPair(half3& sumA, const float a[3], half3& sumB,
                                                 const float b[3]) {
    half_sums_detail::addF16c(sumA, a);
    half_sums_detail::addF16c(sumB, b);
}

// Through CPUID itself: not every compiler knows "f16c" as a __builtin_cpu_supports name.
const bool kHasF16c = hl::hw::hwF16C() && hl::hw::osAVX();

}  // namespace

void addToHalves(half3& sum, const float value[3]) {
    if (kHasF16c)
        addF16cOne(sum, value);
    else
        addSoftware(sum, value);
}

void addToHalves(half3& sumA, const float a[3], half3& sumB, const float b[3]) {
    if (kHasF16c) {
        addF16cPair(sumA, a, sumB, b);
    } else {
        addSoftware(sumA, a);
        addSoftware(sumB, b);
    }
}

}  // namespace hl::korvel

#endif
