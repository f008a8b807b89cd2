#pragma once

#include "hl/export.h"
#include "hl/string.h"

// What the processor offers and what the operating system enables. The record behind these is
// read once, on first use, from any thread, and never changes afterwards.
namespace hl::hw {

HL_API bool isIntel();
HL_API bool isAMD();
HL_API bool osX64();
/// The operating system saves the AVX register state (XCR0 bits 1 and 2).
HL_API bool osAVX();
/// The operating system saves the AVX-512 register state (XCR0 bits 1, 2, 5, 6 and 7).
HL_API bool osAVX512();
HL_API bool hwMMX();
HL_API bool hwIsX64();
HL_API bool hwABM();
HL_API bool hwRDRAND();
HL_API bool hwBMI1();
HL_API bool hwBMI2();
HL_API bool hwADX();
HL_API bool hwPREFETCHWT1();
HL_API bool hwMPX();
HL_API bool hwSSE();
HL_API bool hwSSE2();
HL_API bool hwSSE3();
HL_API bool hwSSSE3();
HL_API bool hwSSE41();
HL_API bool hwSSE42();
HL_API bool hwSSE4a();
HL_API bool hwAES();
HL_API bool hwSHA();
HL_API bool hwAVX();
HL_API bool hwXOP();
HL_API bool hwFMA3();
HL_API bool hwFMA4();
HL_API bool hwAVX2();
/// Half-precision conversions (VCVTPH2PS, VCVTPS2PH); usable only with osAVX.
HL_API bool hwF16C();
HL_API bool hwAVX512_F();
HL_API bool hwAVX512_PF();
HL_API bool hwAVX512_ER();
HL_API bool hwAVX512_CD();
HL_API bool hwAVX512_VL();
HL_API bool hwAVX512_BW();
HL_API bool hwAVX512_DQ();
HL_API bool hwAVX512_IFMA();
HL_API bool hwAVX512_VBMI();
/// hwAVX and osAVX.
HL_API bool canUseAVX();
/// hwAVX512_F and osAVX512.
HL_API bool canUseAVX512();

/// The 12 characters of the processor's vendor text, for example "GenuineIntel".
HL_API String vendorString();
/// One-line processor summary, for example "x64 Intel [+] SSE4.1 SSE4.2 AVX [-] SSE4a".
HL_API String hwInfo();
/// One-line operating-system summary, for example "x64 Linux [+] AVX [-] AVX-512".
HL_API String osInfo();

}  // namespace hl::hw
