#include "korvel/core/ksi/half_sums.h"

#include <immintrin.h>

#include <cstring>

#include "korvel/core/runtime/half_float.h"

namespace hl::korvel {

namespace {

void addSoftware(half3& sum, const float value[3]) {
    sum.x = floatToHalf(halfToFloat(sum.x) + halfToFloat(floatToHalf(value[0])));
    sum.y = floatToHalf(halfToFloat(sum.y) + halfToFloat(floatToHalf(value[1])));
    sum.z = floatToHalf(halfToFloat(sum.z) + halfToFloat(floatToHalf(value[2])));
}

// Four lanes at once; the fourth is 0 and not stored. Both conversions round to nearest even
// and keep subnormal halves, as the software form does.
__attribute__((target("f16c"), always_inline)) inline void addF16cInline(half3& sum,
                                                                         const float value[3]) {
    uint64_t bits = 0;
    std::memcpy(&bits, &sum, sizeof(half3));
    const __m128 s = _mm_cvtph_ps(_mm_cvtsi64_si128(int64_t(bits)));
    const __m128i v =
        _mm_cvtps_ph(_mm_set_ps(0, value[2], value[1], value[0]), _MM_FROUND_TO_NEAREST_INT);
    const __m128i r = _mm_cvtps_ph(_mm_add_ps(s, _mm_cvtph_ps(v)), _MM_FROUND_TO_NEAREST_INT);
    bits = uint64_t(_mm_cvtsi128_si64(r));
    std::memcpy(static_cast<void*>(&sum), &bits, sizeof(half3));
}

__attribute__((target("f16c"))) void addF16c(half3& sum, const float value[3]) {
    addF16cInline(sum, value);
}

__attribute__((target("f16c"))) void addF16cPair(half3& sumA, const float a[3], half3& sumB,
                                                 const float b[3]) {
    addF16cInline(sumA, a);
    addF16cInline(sumB, b);
}

const bool kHasF16c = (__builtin_cpu_init(), __builtin_cpu_supports("f16c"));

}  // namespace

void addToHalves(half3& sum, const float value[3]) {
    if (kHasF16c)
        addF16c(sum, value);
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
