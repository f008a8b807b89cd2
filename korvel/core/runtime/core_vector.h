#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "hl/export.h"

// The render core's growable array of plain elements. It differs from hl::ds::Vector: its own
// growth rule (kept so that memory use matches between builds), 32 spare bytes after every
// block (vectorised loops may read past the end) and borrowed storage for static tables.
namespace hl::korvel {

/// Number of significant bits of x: 0 for 0, 1 for 1, 2 for 2-3, ..., 32 with the top bit set.
uint32_t bitLength(uint32_t x);

namespace detail {

/// Bytes allocated after every block beyond the array's elements; never part of the array.
inline constexpr uint64_t kVectorSpareBytes = 32;

/// Every block of every core Vector comes from here: `bytes` bytes aligned to `alignment`
/// (a power of two). Null on failure, including a failure injected by a test. Exported, with
/// the growth rule, so that code outside the library can fill the buffers it is handed (the
/// ksi merge's tests do).
HL_API void* vectorAllocate(uint64_t bytes, size_t alignment);
HL_API void vectorFree(void* block);

/// Block size in bytes for an array of `oldBytes` that must grow to `needBytes` (at most
/// oldBytes + 16): 16 for
/// small arrays, else the next power of two (doubled when the need fills three quarters of it),
/// with growth above 4 MiB capped to the next 4 MiB step (6 MiB when that step is under 2 MiB).
HL_API uint64_t vectorGrowBytes(uint64_t oldBytes, uint64_t needBytes);

}  // namespace detail

/// Zeroes `bytes` bytes at `p`, leaving every page of them mapped. A zero fill next to its
/// allocation may be compiled into calloc, whose fresh pages stay unmapped until first touched:
/// render threads touching them together then queue on the kernel's page-table lock.
void zeroResident(void* p, uint64_t bytes);

/// Test hook: the next `successes` allocations of core arrays succeed and every later one fails,
/// until called with a negative count (the default: none fails).
void failVectorAllocationsAfter(int64_t successes);

/// Growable array {data, size, capacity, borrowed}; N is the alignment of its block. A borrowed
/// array points at memory it does not own (static tables) and never frees it. Elements are plain
/// memory; new elements are not initialised. Move-only; not thread-safe.
template <class T, size_t N = alignof(T)>
struct Vector {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "core arrays hold plain memory");
    static_assert((N & (N - 1)) == 0, "the alignment is a power of two");

    T* data = nullptr;
    uint64_t size = 0;
    uint64_t capacity = 0;
    uint8_t borrowed = 0;

    Vector() = default;
    Vector(const Vector&) = delete;
    Vector& operator=(const Vector&) = delete;
    Vector(Vector&& other) noexcept { take(other); }
    Vector& operator=(Vector&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~Vector() { release(); }

    T& operator[](uint64_t i) { return data[i]; }
    const T& operator[](uint64_t i) const { return data[i]; }
    T* begin() { return data; }
    T* end() { return data + size; }
    const T* begin() const { return data; }
    const T* end() const { return data + size; }

    /// Frees the block unless it is borrowed; all fields become 0.
    void release() {
        if (data && !borrowed) detail::vectorFree(data);
        data = nullptr;
        size = capacity = 0;
        borrowed = 0;
    }

    /// Points the array at `n` elements it does not own.
    void attach(T* memory, uint64_t n) {
        release();
        data = memory;
        size = n;
        borrowed = 1;
    }

    /// Makes room for exactly n uninitialised elements. An owned block of capacity n is reused
    /// (its contents stay). False, with the array emptied, when the allocation fails.
    bool create(uint64_t n) {
        if (!borrowed && n == capacity) {
            size = n;
            return true;
        }
        release();
        T* block = n > UINT64_MAX / sizeof(T) ? nullptr : allocateBytes(n * sizeof(T));
        if (!block) return false;
        data = block;
        size = capacity = n;
        return true;
    }

    /// Appends one uninitialised element and returns its address; null, with the array
    /// unchanged, when growing fails.
    T* push_back() {
        if (size < capacity) return data + size++;
        // At this point size >= capacity (equal unless borrowed, whose capacity is 0).
        const uint64_t bytes = detail::vectorGrowBytes(size * sizeof(T), (size + 1) * sizeof(T));
        const uint64_t newCapacity = bytes / sizeof(T);
        T* block = allocateBytes(bytes);
        if (!block) return nullptr;
        if (size) std::memcpy(static_cast<void*>(block), data, size * sizeof(T));
        const uint64_t kept = size;
        release();
        data = block;
        size = kept + 1;
        capacity = newCapacity;
        return data + kept;
    }

    T* push_back(const T& value) {
        const T copy = value;  // `value` may live in the block that growing frees
        T* slot = push_back();
        if (slot) *slot = copy;
        return slot;
    }

private:
    static constexpr size_t kAlignment = N < alignof(T) ? alignof(T) : N;

    // `bytes` plus the spare bytes; null when that overflows or the allocation fails.
    static T* allocateBytes(uint64_t bytes) {
        if (bytes > UINT64_MAX - detail::kVectorSpareBytes) return nullptr;
        return static_cast<T*>(
            detail::vectorAllocate(bytes + detail::kVectorSpareBytes, kAlignment));
    }

    void take(Vector& other) {
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0u);
        capacity = std::exchange(other.capacity, 0u);
        borrowed = std::exchange(other.borrowed, uint8_t(0));
    }
};

}  // namespace hl::korvel
