/*
 * Issues the CPUID and XGETBV instructions on x86 and gives zeros on other processors, where they
 * do not exist.
 */
#include "hl/platform/cpuid.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace hl::platform {

CpuidRegs cpuid(uint32_t leaf, uint32_t subLeaf) {
    CpuidRegs r;
#if defined(__x86_64__) || defined(__i386__)
    __cpuid_count(leaf, subLeaf, r.eax, r.ebx, r.ecx, r.edx);
#else
    (void)leaf;
    (void)subLeaf;
#endif
    return r;
}

uint64_t xgetbv0() {
#if defined(__x86_64__) || defined(__i386__)
    // XGETBV returns the upper half in edx and the lower in eax; ecx selects the register.
    uint32_t lo = 0, hi = 0;
    // Encoded as bytes so no -mxsave is needed.
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<uint64_t>(hi) << 32) | lo;
#else
    return 0;
#endif
}

}  // namespace hl::platform
