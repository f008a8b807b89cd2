#pragma once

#include <cstdint>

// The processor's identification instructions.
namespace hl::platform {

struct CpuidRegs {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

/// CPUID of leaf and sub-leaf; all zero where the instruction is not available.
CpuidRegs cpuid(uint32_t leaf, uint32_t subLeaf);
/// XGETBV of register 0 (XCR0). Only valid when CPUID reports OSXSAVE.
uint64_t xgetbv0();

}  // namespace hl::platform
