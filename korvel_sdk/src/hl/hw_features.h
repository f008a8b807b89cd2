#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "hl/export.h"

// The feature record behind hl::hw, built from any source of CPUID and XGETBV values so that
// processors other than the one running can be described (exported for the tests only).
namespace hl::hw::detail {

struct CpuRegs {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

struct CpuFeatures {
    std::string vendor;
    bool isIntel = false, isAMD = false, osX64 = false, osAVX = false, osAVX512 = false;
    bool hwMMX = false, hwIsX64 = false, hwABM = false, hwRDRAND = false, hwBMI1 = false,
         hwBMI2 = false, hwADX = false, hwPREFETCHWT1 = false, hwMPX = false;
    bool hwSSE = false, hwSSE2 = false, hwSSE3 = false, hwSSSE3 = false, hwSSE41 = false,
         hwSSE42 = false, hwSSE4a = false, hwAES = false, hwSHA = false;
    bool hwAVX = false, hwXOP = false, hwFMA3 = false, hwFMA4 = false, hwAVX2 = false,
         hwF16C = false;
    bool hwAVX512_F = false, hwAVX512_PF = false, hwAVX512_ER = false, hwAVX512_CD = false,
         hwAVX512_VL = false, hwAVX512_BW = false, hwAVX512_DQ = false, hwAVX512_IFMA = false,
         hwAVX512_VBMI = false;
    bool canUseAVX = false, canUseAVX512 = false;
};

using CpuidFn = std::function<CpuRegs(uint32_t leaf, uint32_t subLeaf)>;
using XgetbvFn = std::function<uint64_t()>;

/// Builds the record; xgetbv is called only when CPUID reports OSXSAVE and AVX.
HL_API CpuFeatures detectFeatures(const CpuidFn& cpuid, const XgetbvFn& xgetbv);
HL_API std::string hwInfoText(const CpuFeatures& f);
HL_API std::string osInfoText(const CpuFeatures& f);

}  // namespace hl::hw::detail
