#include "korvel/core/runtime/core_vector.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <unordered_map>

namespace hl::korvel {

namespace {

// Allocations left before injected failures begin; negative: never fail.
std::atomic<int64_t> g_allocationsBeforeFailure{-1};

bool injectedFailure() {
    int64_t left = g_allocationsBeforeFailure.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (left == 0) return true;
        if (g_allocationsBeforeFailure.compare_exchange_weak(left, left - 1)) return false;
    }
    return false;
}

constexpr uint64_t kMiB = 1024 * 1024;

// Blocks from this size on are mapped from the system on their own and unmapped when freed.
// From the C library's heaps, which the program may not have tuned, a freed render buffer would
// stay in the heap of the thread that freed it: one heap per render thread, kept until the
// process ends.
constexpr uint64_t kMappedBytes = 256 << 10;

bool mapsLargeBlocks() {
#if defined(__SANITIZE_ADDRESS__)
    // The address checker watches heap blocks only.
    return false;
#else
    return true;
#endif
}

uintptr_t pageBytes() {
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    return page;
}

// The mapped blocks by address: where their mapping starts and its length. Heap blocks stay
// plain C blocks, so that a block handed on to code that frees with `free` still can be.
struct Mapping {
    void* start;
    size_t bytes;
};
struct MappedBlocks {
    std::mutex mutex;
    std::unordered_map<void*, Mapping> blocks;
};
// Never destroyed: arrays of static objects are freed after every other static is gone.
MappedBlocks& mapped() {
    static MappedBlocks* const table = new MappedBlocks();
    return *table;
}

void* mapBlock(uint64_t bytes, size_t alignment) {
    // A mapping starts on a page; a larger alignment takes room to move the block up.
    const size_t length = size_t(bytes) + (alignment > pageBytes() ? alignment : 0);
    void* start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) return nullptr;
    void* block = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(start) + alignment - 1) &
                                          ~uintptr_t(alignment - 1));
    try {
        MappedBlocks& m = mapped();
        std::lock_guard<std::mutex> lock(m.mutex);
        m.blocks.emplace(block, Mapping{start, length});
    } catch (const std::exception&) {
        munmap(start, length);
        return nullptr;
    }
    return block;
}

// The mapping of `block`, taken out of the table; none for a heap block.
bool takeMapping(void* block, Mapping& m) {
    // Mapped blocks start on a page: others never need the lock.
    if (!mapsLargeBlocks() || (reinterpret_cast<uintptr_t>(block) & (pageBytes() - 1)) != 0)
        return false;
    MappedBlocks& table = mapped();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto it = table.blocks.find(block);
    if (it == table.blocks.end()) return false;
    m = it->second;
    table.blocks.erase(it);
    return true;
}

}  // namespace

void zeroResident(void* p, uint64_t bytes) {
    if (!p || bytes == 0) return;
    std::memset(p, 0, bytes);
    // The fill alone may leave the pages of a fresh block unmapped; a store per page maps them.
    volatile uint8_t* page = static_cast<uint8_t*>(p);
    for (uint64_t i = 0; i < bytes; i += 4096) page[i] = 0;
}

uint32_t bitLength(uint32_t x) { return static_cast<uint32_t>(std::bit_width(x)); }

void failVectorAllocationsAfter(int64_t successes) {
    g_allocationsBeforeFailure.store(successes < 0 ? -1 : successes);
}

namespace detail {

void* vectorAllocate(uint64_t bytes, size_t alignment) {
    if (injectedFailure()) return nullptr;
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    if (bytes > SIZE_MAX / 2) return nullptr;
    if (mapsLargeBlocks() && bytes >= kMappedBytes) {
        if (void* block = mapBlock(bytes, alignment)) return block;
    }
    void* block = nullptr;
    if (posix_memalign(&block, alignment, static_cast<size_t>(bytes)) != 0) return nullptr;
    return block;
}

void vectorFree(void* block) {
    if (!block) return;
    Mapping m{};
    if (takeMapping(block, m)) {
        munmap(m.start, m.bytes);
    } else {
        std::free(block);
    }
}

void* vectorToHeap(void* block, uint64_t bytes) {
    if (!block || !mapsLargeBlocks()) return block;
    {
        MappedBlocks& table = mapped();
        std::lock_guard<std::mutex> lock(table.mutex);
        if (table.blocks.find(block) == table.blocks.end()) return block;
    }
    void* heap = std::malloc(size_t(bytes));
    if (!heap) return nullptr;
    std::memcpy(heap, block, size_t(bytes));
    vectorFree(block);
    return heap;
}

uint64_t vectorGrowBytes(uint64_t oldBytes, uint64_t needBytes) {
    if (needBytes <= 16) return 16;
    const uint64_t pow2 = std::bit_ceil(needBytes);
    uint64_t bytes = needBytes < pow2 / 4 * 3 ? pow2 : 2 * pow2;
    if (bytes > oldBytes + 4 * kMiB) {
        const uint64_t base = oldBytes / (4 * kMiB) * (4 * kMiB);
        bytes = base + 4 * kMiB;
        if (bytes - oldBytes < 2 * kMiB) bytes = base + 6 * kMiB;
    }
    return bytes;
}

}  // namespace detail

}  // namespace hl::korvel
