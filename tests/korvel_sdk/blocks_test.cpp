// Large buffers go back to the system when freed, whatever the C library's heap settings, and
// every block (large, small, or one of the C allocator handed in) is freed by one call.
#include "hl/blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The process's anonymous resident memory in KiB; -1 when it cannot be read.
long anonymousKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8);
    }
    return -1;
}

TEST(Blocks, BlocksOfEverySizeAreAlignedWritableAndFreed) {
    for (const size_t bytes : {size_t(1), size_t(4000), hl::kMappedBlockBytes - 1,
                               hl::kMappedBlockBytes, size_t(3) << 20}) {
        for (const size_t alignment : {size_t(8), size_t(64), size_t(16384)}) {
            SCOPED_TRACE(std::to_string(bytes) + " bytes aligned to " + std::to_string(alignment));
            auto* block = static_cast<unsigned char*>(hl::blockAllocate(bytes, alignment));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
            std::memset(block, 0xA5, bytes);
            EXPECT_EQ(block[bytes - 1], 0xA5);
            hl::blockFree(block);
        }
        auto* zeroed = static_cast<unsigned char*>(hl::blockAllocateZeroed(bytes));
        ASSERT_NE(zeroed, nullptr);
        size_t nonZero = 0;
        for (size_t k = 0; k < bytes; ++k) nonZero += zeroed[k] != 0;
        EXPECT_EQ(nonZero, 0u) << bytes;
        hl::blockFree(zeroed);
    }
    // Blocks of the C allocator, as a caller hands them over to be adopted.
    for (const size_t bytes : {size_t(100), size_t(8192), size_t(1) << 20}) {
        void* plain = std::malloc(bytes);
        ASSERT_NE(plain, nullptr);
        hl::blockFree(plain);
    }
    hl::blockFree(nullptr);
    EXPECT_EQ(hl::blockAllocate(16, 48), nullptr) << "not a power of two";
    EXPECT_EQ(hl::blockAllocate(SIZE_MAX - 4096), nullptr);
}

// After a large block of the C allocator was freed (as the ray kernel's builds free theirs), the
// C library keeps blocks up to that size, and twice as much free memory at a heap's top: a
// freed render buffer would stay resident. Exits 0 when the buffers went back.
[[noreturn]] void freeBuffersAfterTheHeapGrew() {
    // Raises the C library's own mapping size to 16 MiB, as any program may (through a volatile
    // pointer, which the compiler cannot take the pair of calls away from).
    void* volatile big = std::malloc(size_t(16) << 20);
    if (!big) std::exit(2);
    std::memset(static_cast<void*>(big), 1, 4096);
    std::free(big);
    const long before = anonymousKb();
    void* buffers[4];
    for (void*& b : buffers) {
        b = hl::blockAllocate(size_t(3) << 20);
        if (!b) std::exit(2);
        std::memset(b, 1, size_t(3) << 20);
    }
    const long held = anonymousKb();
    for (void* b : buffers) hl::blockFree(b);
    const long after = anonymousKb();
    std::fprintf(stderr, "resident %ld kB before, %ld kB with the buffers, %ld kB after\n",
                 before, held, after);
    std::exit(held - before > 10 * 1024 && after - before < 2 * 1024 ? 0 : 1);
}

TEST(BlocksDeathTest, FreedLargeBlocksLeaveTheProcess) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory on purpose";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(freeBuffersAfterTheHeapGrew(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
