#pragma once

#include <immintrin.h>

#include <cstdint>

#include "korvel/core/ksi/half3.h"

namespace hl::korvel {

namespace half_sums_detail {

// Four lanes at once; the fourth is 0 and not stored. Both conversions round to nearest even
// and keep subnormal halves, as the software form does. A build for processors that all convert
// halves inlines it; otherwise it is reached only after a check of the processor.
#if defined(__F16C__)
#define KORVEL_HALF_SUMS_F16C inline
#else
#define KORVEL_HALF_SUMS_F16C __attribute__((target("f16c"))) inline
#endif
KORVEL_HALF_SUMS_F16C void addF16c(half3& sum, const float value[3]) {
    __m128i bits = _mm_cvtsi32_si128(int32_t(uint32_t(sum.x) | (uint32_t(sum.y) << 16)));
    bits = _mm_insert_epi16(bits, sum.z, 2);
    const __m128 s = _mm_cvtph_ps(bits);
    const __m128i v =
        _mm_cvtps_ph(_mm_set_ps(0, value[2], value[1], value[0]), _MM_FROUND_TO_NEAREST_INT);
    // In asm so that the compiler cannot swap the operands: of two NaNs the sum's is kept,
    // however the call is inlined.
    __m128 t;
    __asm__("vaddps %2, %1, %0" : "=x"(t) : "x"(s), "x"(_mm_cvtph_ps(v)));
    const __m128i r = _mm_cvtps_ph(t, _MM_FROUND_TO_NEAREST_INT);
    sum.x = uint16_t(_mm_extract_epi16(r, 0));
    sum.y = uint16_t(_mm_extract_epi16(r, 1));
    sum.z = uint16_t(_mm_extract_epi16(r, 2));
}
#undef KORVEL_HALF_SUMS_F16C

}  // namespace half_sums_detail

#if defined(__F16C__)

/// Adds `value`, first rounded to binary16, to the half sum `sum`, the result rounded to
/// nearest even: the same bits as floatToHalf(halfToFloat(sum) + halfToFloat(floatToHalf(v)))
/// per component. Inline: a path's end records its features without a call.
inline void addToHalves(half3& sum, const float value[3]) { half_sums_detail::addF16c(sum, value); }
/// Both sums at once: the same bits as addToHalves on each.
inline void addToHalves(half3& sumA, const float a[3], half3& sumB, const float b[3]) {
    half_sums_detail::addF16c(sumA, a);
    half_sums_detail::addF16c(sumB, b);
}

#else

/// Adds `value`, first rounded to binary16, to the half sum `sum`, the result rounded to
/// nearest even: the same bits as floatToHalf(halfToFloat(sum) + halfToFloat(floatToHalf(v)))
/// per component. Uses the processor's half conversions where it has them.
void addToHalves(half3& sum, const float value[3]);
/// Both sums in one call: the same bits as addToHalves on each.
void addToHalves(half3& sumA, const float a[3], half3& sumB, const float b[3]);

#endif

}  // namespace hl::korvel
