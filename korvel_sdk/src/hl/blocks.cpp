#include "hl/blocks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <unordered_map>

namespace hl {

namespace {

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

// The mapped blocks by address: where their mapping starts and its length. Blocks from the
// heap are not listed, so that a block of the C allocator handed in is freed as `free` would.
struct Mapping {
    void* start;
    size_t bytes;
};
struct MappedBlocks {
    std::mutex mutex;
    std::unordered_map<void*, Mapping> blocks;
};
// Never destroyed: blocks of static objects are freed after every other static is gone.
MappedBlocks& mapped() {
    static MappedBlocks* const table = new MappedBlocks();
    return *table;
}

void* mapBlock(size_t bytes, size_t alignment) {
    // A mapping starts on a page; a larger alignment takes room to move the block up.
    const size_t length = bytes + (alignment > pageBytes() ? alignment : 0);
    if (length < bytes) return nullptr;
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

// The mapping of `block`, taken out of the table; false for a heap block.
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

void* blockAllocate(size_t bytes, size_t alignment) {
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    if ((alignment & (alignment - 1)) != 0 || bytes > SIZE_MAX / 2) return nullptr;
    if (bytes == 0) bytes = 1;
    if (mapsLargeBlocks() && bytes >= kMappedBlockBytes) {
        if (void* block = mapBlock(bytes, alignment)) return block;
    }
    void* block = nullptr;
    if (posix_memalign(&block, alignment, bytes) != 0) return nullptr;
    return block;
}

void* blockAllocateZeroed(size_t bytes) {
    if (bytes == 0) bytes = 1;
    // Fresh mappings read as zeros.
    if (mapsLargeBlocks() && bytes >= kMappedBlockBytes && bytes <= SIZE_MAX / 2) {
        if (void* block = mapBlock(bytes, alignof(std::max_align_t))) return block;
    }
    return std::calloc(1, bytes);
}

void blockFree(void* block) {
    if (!block) return;
    Mapping m{};
    if (takeMapping(block, m)) {
        munmap(m.start, m.bytes);
    } else {
        std::free(block);
    }
}

}  // namespace hl
