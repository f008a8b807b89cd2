/*
 * Checks how processor and operating system features are derived from CPUID registers and the XCR0
 * register. The detection takes two callbacks, one for each register source, so FakeCpu can
 * describe processors that the test machine doesn't have. One test instead compares the real
 * machine with the compiler's builtins, and it expects x64 Linux. The rest fill in leaves, run
 * detect() and check single flags or the one-line summaries.
 */
#include "hl/hw.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../../korvel_sdk/src/hl/hw_features.h"

namespace {

using hl::hw::detail::CpuFeatures;
using hl::hw::detail::CpuRegs;

// A made-up processor: registers per leaf, and XCR0.
struct FakeCpu {
    std::map<uint32_t, CpuRegs> leaves;
    uint64_t xcr0 = 0;
    int xgetbvCalls = 0;

    CpuFeatures detect() {
        return hl::hw::detail::detectFeatures(
            [this](uint32_t leaf, uint32_t) {
                // A leaf that a test didn't set reads as all zeros, so each test lists just the
                // registers it cares about. The subleaf is ignored.
                auto it = leaves.find(leaf);
                return it == leaves.end() ? CpuRegs{} : it->second;
            },
            [this] {
                ++xgetbvCalls;
                // The count lets a test prove that the register was not read, which the resulting
                // flags alone can't show.
                return xcr0;
            });
    }
};

// Leaf 0 with the vendor text packed into EBX, EDX, ECX.
CpuRegs leaf0(uint32_t maxLeaf, const char (&vendor)[13]) {
    // Packs four characters with the first in the lowest byte: "Genu" becomes 0x756E6547. The loop
    // runs from the last character down because each step shifts the earlier ones up.
    auto word = [&](int at) {
        uint32_t w = 0;
        for (int i = 3; i >= 0; --i) w = (w << 8) | static_cast<unsigned char>(vendor[at + i]);
        return w;
    };
    // The fields are in the order EAX, EBX, ECX, EDX, while the text runs EBX, EDX, ECX, hence the
    // offsets 0, 8, 4.
    return {maxLeaf, word(0), word(8), word(4)};
}

// Both bits belong to ECX of leaf 1.
constexpr uint32_t kOsxsave = 1u << 27, kAvx = 1u << 28;

TEST(HwFeatures, ThisProcessorAgreesWithTheCompiler) {
    EXPECT_EQ(hl::hw::vendorString().len(), 12u);
    EXPECT_EQ(hl::hw::isIntel(), hl::hw::vendorString() == "GenuineIntel");
    EXPECT_EQ(hl::hw::isAMD(), hl::hw::vendorString() == "AuthenticAMD");
    EXPECT_TRUE(hl::hw::osX64());
    EXPECT_TRUE(hl::hw::hwIsX64());
    EXPECT_EQ(hl::hw::hwSSE2(), __builtin_cpu_supports("sse2") != 0);
    EXPECT_EQ(hl::hw::hwSSE42(), __builtin_cpu_supports("sse4.2") != 0);
    // The compiler's AVX test includes the operating system's support.
    EXPECT_EQ(hl::hw::canUseAVX(), __builtin_cpu_supports("avx") != 0);
    EXPECT_EQ(hl::hw::canUseAVX(), hl::hw::hwAVX() && hl::hw::osAVX());
    // rfind with position 0 can match at the start only, so this is a prefix test.
    EXPECT_EQ(std::string(hl::hw::osInfo().buf()).rfind("x64 Linux [", 0), 0u);
    EXPECT_EQ(std::string(hl::hw::hwInfo().buf()).rfind("x64 ", 0), 0u);
}

TEST(HwFeatures, UnknownVendorReadsAsIntelInTheSummary) {
    FakeCpu cpu;
    cpu.leaves[0] = leaf0(1, "CyrixInstead");
    CpuFeatures f = cpu.detect();
    EXPECT_EQ(f.vendor, "CyrixInstead");
    EXPECT_FALSE(f.isIntel);
    EXPECT_FALSE(f.isAMD);
    // With no extended leaves the 64-bit flag stays clear and the text says x86. Nothing is
    // supported, so the list after [+] is empty.
    EXPECT_EQ(hl::hw::detail::hwInfoText(f),
              "x86 Intel [+]  [-] SSE4.1 SSE4.2 SSE4a AVX AVX2 AVX-512 FMA3 RDRAND");
}

TEST(HwFeatures, AvxWithoutOperatingSystemSupport) {
    FakeCpu cpu;
    cpu.leaves[0] = leaf0(7, "GenuineIntel");
    cpu.leaves[1] = {0, 0, kOsxsave | kAvx, 0};
    // AVX needs the SSE and AVX state bits, 1 and 2, and here both are clear.
    cpu.xcr0 = 0x1;  // x87 state only
    CpuFeatures f = cpu.detect();
    EXPECT_TRUE(f.hwAVX);
    EXPECT_FALSE(f.osAVX);
    EXPECT_FALSE(f.canUseAVX);
    EXPECT_EQ(hl::hw::detail::osInfoText(f), "x64 Linux [-] AVX [-] AVX-512");

    // Without OSXSAVE the register is never read.
    FakeCpu noXsave;
    noXsave.leaves[0] = leaf0(7, "GenuineIntel");
    noXsave.leaves[1] = {0, 0, kAvx, 0};
    noXsave.xcr0 = 0xE7;
    EXPECT_FALSE(noXsave.detect().osAVX);
    // XGETBV faults when OSXSAVE is off, so the detection must test that bit before it calls the
    // reader.
    EXPECT_EQ(noXsave.xgetbvCalls, 0);
}

TEST(HwFeatures, Avx512NeedsEveryStateBitAndTheFoundation) {
    // 0xE7 sets bits 0 to 2 and 5 to 7. AVX needs bits 1 and 2, and AVX-512 needs 5, 6 and 7 as
    // well, so 0x67 and 0x07 keep the first and lose the second. Bit 16 of leaf 7 EBX is the
    // AVX-512 foundation flag.
    const struct {
        uint64_t xcr0;
        uint32_t leaf7ebx;
        bool osAvx, osAvx512, canUse512;
    } cases[] = {
        {0xE7, 1u << 16, true, true, true},
        {0x67, 1u << 16, true, false, false},  // bit 7 missing
        {0xE7, 0, true, true, false},          // no AVX-512 F
        {0x07, 1u << 16, true, false, false},
    };
    for (const auto& c : cases) {
        FakeCpu cpu;
        cpu.leaves[0] = leaf0(7, "AuthenticAMD");
        cpu.leaves[1] = {0, 0, kOsxsave | kAvx, 0};
        cpu.leaves[7] = {0, c.leaf7ebx, 0, 0};
        cpu.xcr0 = c.xcr0;
        CpuFeatures f = cpu.detect();
        EXPECT_EQ(f.osAVX, c.osAvx) << std::hex << c.xcr0;
        EXPECT_EQ(f.osAVX512, c.osAvx512) << std::hex << c.xcr0;
        EXPECT_EQ(f.canUseAVX512, c.canUse512) << std::hex << c.xcr0;
    }
}

TEST(HwFeatures, LeavesBeyondTheHighestAreNotRead) {
    FakeCpu cpu;
    cpu.leaves[0] = leaf0(6, "GenuineIntel");
    cpu.leaves[1] = {0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
    // All bits are set here, yet leaf 0 reports 6 as the highest leaf, so none of them may show up
    // in the flags.
    cpu.leaves[7] = {0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0};
    cpu.leaves[0x80000001u] = {0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};  // highest extended leaf is 0
    cpu.xcr0 = 0xE7;
    CpuFeatures f = cpu.detect();
    EXPECT_TRUE(f.hwAVX);
    EXPECT_TRUE(f.hwF16C);
    EXPECT_TRUE(f.hwSSE41);
    EXPECT_FALSE(f.hwAVX2);
    EXPECT_FALSE(f.hwAVX512_F);
    EXPECT_FALSE(f.hwBMI1);
    EXPECT_FALSE(f.hwSHA);
    EXPECT_FALSE(f.hwAVX512_VBMI);
    EXPECT_FALSE(f.hwIsX64);
    EXPECT_FALSE(f.hwSSE4a);
    EXPECT_FALSE(f.canUseAVX512);
}

TEST(HwFeatures, SummaryWithEverythingPresent) {
    FakeCpu cpu;
    cpu.leaves[0] = leaf0(7, "AuthenticAMD");
    cpu.leaves[1] = {0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
    cpu.leaves[7] = {0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0};
    // EAX gives the highest extended leaf; without this entry the next one would be ignored, as in
    // the previous test.
    cpu.leaves[0x80000000u] = {0x80000008u, 0, 0, 0};
    cpu.leaves[0x80000001u] = {0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
    cpu.xcr0 = 0xE7;
    CpuFeatures f = cpu.detect();
    EXPECT_TRUE(f.isAMD);
    EXPECT_TRUE(f.hwFMA4 && f.hwXOP && f.hwABM && f.hwPREFETCHWT1 && f.hwMPX && f.hwADX);
    EXPECT_EQ(hl::hw::detail::hwInfoText(f),
              "x64 AMD [+] SSE4.1 SSE4.2 SSE4a AVX AVX2 AVX-512 FMA3 RDRAND [-] ");
    EXPECT_EQ(hl::hw::detail::osInfoText(f), "x64 Linux [+] AVX [+] AVX-512");
}

}  // namespace
