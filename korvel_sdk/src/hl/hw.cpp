/*
 * Reads the processor's feature bits once and answers later questions from the kept record.
 * detectFeatures gets its register readers as parameters; features() passes the real ones and
 * holds the result in a static that the public functions read. The hw flags tell what the
 * processor reports, osAVX and osAVX512 what register state the operating system has enabled, and
 * the canUse flags need both.
 */
#include "hl/hw.h"

#include "hl/hw_features.h"
#include "hl/platform/cpuid.h"

namespace hl::hw {

namespace detail {

namespace {
// n must be 0 to 31; a wider shift of a 32-bit value is undefined.
bool bit(uint32_t reg, int n) { return (reg >> n) & 1u; }
}  // namespace

CpuFeatures detectFeatures(const CpuidFn& cpuid, const XgetbvFn& xgetbv) {
    CpuFeatures f;

    // Vendor text: EBX, EDX, ECX of leaf 0.
    CpuRegs l0 = cpuid(0, 0);
    const uint32_t parts[3] = {l0.ebx, l0.edx, l0.ecx};
    for (uint32_t p : parts) {
        // Lowest byte first: an EBX of 0x756E6547 gives "Genu".
        for (int i = 0; i < 4; ++i) f.vendor.push_back(static_cast<char>((p >> (8 * i)) & 0xFF));
    }

    f.osX64 = true;  // this is a 64-bit program
    // Leaf 0 returns the highest basic leaf in EAX. Leaves above it are not asked for, since their
    // answer would not describe features; the flags then stay false.
    uint32_t maxBasic = l0.eax;
    CpuRegs l1 = maxBasic >= 1 ? cpuid(1, 0) : CpuRegs{};
    // XGETBV is an invalid instruction unless the system has turned on OSXSAVE (bit 27), so this
    // test must come first.
    if (bit(l1.ecx, 27) && bit(l1.ecx, 28)) {
        uint64_t xcr0 = xgetbv();
        // Bits 1 and 2 of XCR0 are the SSE and AVX register state; AVX needs both.
        f.osAVX = (xcr0 & 0x6) == 0x6;
        // Adds bits 5 to 7, the AVX-512 mask and wide registers. An XCR0 of 0x7 gives AVX only,
        // 0xE7 gives both.
        f.osAVX512 = f.osAVX && (xcr0 & 0xE6) == 0xE6;
    }

    f.isIntel = f.vendor == "GenuineIntel";
    f.isAMD = f.vendor == "AuthenticAMD";

    // Extended leaves have their own maximum, unrelated to maxBasic.
    uint32_t maxExtended = cpuid(0x80000000u, 0).eax;
    if (maxBasic >= 1) {
        f.hwMMX = bit(l1.edx, 23);
        f.hwSSE = bit(l1.edx, 25);
        f.hwSSE2 = bit(l1.edx, 26);
        f.hwSSE3 = bit(l1.ecx, 0);
        f.hwSSSE3 = bit(l1.ecx, 9);
        f.hwFMA3 = bit(l1.ecx, 12);
        f.hwSSE41 = bit(l1.ecx, 19);
        f.hwSSE42 = bit(l1.ecx, 20);
        f.hwAES = bit(l1.ecx, 25);
        f.hwAVX = bit(l1.ecx, 28);
        f.hwF16C = bit(l1.ecx, 29);
        f.hwRDRAND = bit(l1.ecx, 30);
    }
    if (maxBasic >= 7) {
        CpuRegs l7 = cpuid(7, 0);
        f.hwBMI1 = bit(l7.ebx, 3);
        f.hwAVX2 = bit(l7.ebx, 5);
        f.hwBMI2 = bit(l7.ebx, 8);
        f.hwMPX = bit(l7.ebx, 14);
        f.hwAVX512_F = bit(l7.ebx, 16);
        f.hwAVX512_DQ = bit(l7.ebx, 17);
        f.hwADX = bit(l7.ebx, 19);
        f.hwAVX512_IFMA = bit(l7.ebx, 21);
        f.hwAVX512_PF = bit(l7.ebx, 26);
        f.hwAVX512_ER = bit(l7.ebx, 27);
        f.hwAVX512_CD = bit(l7.ebx, 28);
        f.hwSHA = bit(l7.ebx, 29);
        f.hwAVX512_BW = bit(l7.ebx, 30);
        f.hwAVX512_VL = bit(l7.ebx, 31);
        f.hwPREFETCHWT1 = bit(l7.ecx, 0);
        f.hwAVX512_VBMI = bit(l7.ecx, 1);
    }
    if (maxExtended >= 0x80000001u) {
        CpuRegs e1 = cpuid(0x80000001u, 0);
        f.hwABM = bit(e1.ecx, 5);
        f.hwSSE4a = bit(e1.ecx, 6);
        f.hwXOP = bit(e1.ecx, 11);
        f.hwFMA4 = bit(e1.ecx, 16);
        f.hwIsX64 = bit(e1.edx, 29);
    }

    // A processor can have AVX while the system does not save its registers; AVX instructions
    // would then fault.
    f.canUseAVX = f.hwAVX && f.osAVX;
    f.canUseAVX512 = f.hwAVX512_F && f.osAVX512;
    return f;
}

// Sorts the names into present and absent, keeping the table's order. An Intel processor lacking
// only SSE4a and AVX-512 gives "x64 Intel [+] SSE4.1 SSE4.2 AVX AVX2 FMA3 RDRAND [-] SSE4a
// AVX-512".
std::string hwInfoText(const CpuFeatures& f) {
    const struct {
        const char* name;
        bool present;
    } features[] = {{"SSE4.1", f.hwSSE41}, {"SSE4.2", f.hwSSE42}, {"SSE4a", f.hwSSE4a},
                    {"AVX", f.hwAVX},      {"AVX2", f.hwAVX2},    {"AVX-512", f.hwAVX512_F},
                    {"FMA3", f.hwFMA3},    {"RDRAND", f.hwRDRAND}};
    std::string present, absent;
    for (const auto& feature : features) {
        std::string& list = feature.present ? present : absent;
        if (!list.empty()) list += ' ';
        list += feature.name;
    }
    std::string text = f.hwIsX64 ? "x64" : "x86";
    text += f.isAMD ? " AMD" : " Intel";
    return text + " [+] " + present + " [-] " + absent;
}

// Here the sign comes before each name: with AVX state enabled but not AVX-512, "x64 Linux [+] AVX
// [-] AVX-512".
std::string osInfoText(const CpuFeatures& f) {
    std::string text = f.osX64 ? "x64" : "x86";
    text += " Linux";
    text += f.osAVX ? " [+] " : " [-] ";
    text += "AVX";
    text += f.osAVX512 ? " [+] " : " [-] ";
    text += "AVX-512";
    return text;
}

}  // namespace detail

namespace {
const detail::CpuFeatures& features() {
    // A function-local static is built exactly once; other first callers wait for it.
    static const detail::CpuFeatures f = detail::detectFeatures(
        [](uint32_t leaf, uint32_t sub) {
            // Copied field by field, so that hw_features.h needs no platform header.
            platform::CpuidRegs r = platform::cpuid(leaf, sub);
            return detail::CpuRegs{r.eax, r.ebx, r.ecx, r.edx};
        },
        [] { return platform::xgetbv0(); });
    return f;
}
}  // namespace

// The one name serves as both function and record field, so a new flag needs a CpuFeatures field
// spelled the same.
#define HL_HW_FLAG(name) \
    bool name() { return features().name; }
HL_HW_FLAG(isIntel)
HL_HW_FLAG(isAMD)
HL_HW_FLAG(osX64)
HL_HW_FLAG(osAVX)
HL_HW_FLAG(osAVX512)
HL_HW_FLAG(hwMMX)
HL_HW_FLAG(hwIsX64)
HL_HW_FLAG(hwABM)
HL_HW_FLAG(hwRDRAND)
HL_HW_FLAG(hwBMI1)
HL_HW_FLAG(hwBMI2)
HL_HW_FLAG(hwADX)
HL_HW_FLAG(hwPREFETCHWT1)
HL_HW_FLAG(hwMPX)
HL_HW_FLAG(hwSSE)
HL_HW_FLAG(hwSSE2)
HL_HW_FLAG(hwSSE3)
HL_HW_FLAG(hwSSSE3)
HL_HW_FLAG(hwSSE41)
HL_HW_FLAG(hwSSE42)
HL_HW_FLAG(hwSSE4a)
HL_HW_FLAG(hwAES)
HL_HW_FLAG(hwSHA)
HL_HW_FLAG(hwAVX)
HL_HW_FLAG(hwXOP)
HL_HW_FLAG(hwFMA3)
HL_HW_FLAG(hwFMA4)
HL_HW_FLAG(hwAVX2)
HL_HW_FLAG(hwF16C)
HL_HW_FLAG(hwAVX512_F)
HL_HW_FLAG(hwAVX512_PF)
HL_HW_FLAG(hwAVX512_ER)
HL_HW_FLAG(hwAVX512_CD)
HL_HW_FLAG(hwAVX512_VL)
HL_HW_FLAG(hwAVX512_BW)
HL_HW_FLAG(hwAVX512_DQ)
HL_HW_FLAG(hwAVX512_IFMA)
HL_HW_FLAG(hwAVX512_VBMI)
HL_HW_FLAG(canUseAVX)
HL_HW_FLAG(canUseAVX512)
#undef HL_HW_FLAG

String vendorString() { return String(features().vendor.c_str()); }
String hwInfo() { return String(detail::hwInfoText(features()).c_str()); }
String osInfo() { return String(detail::osInfoText(features()).c_str()); }

}  // namespace hl::hw
