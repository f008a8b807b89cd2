#pragma once

#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "hl/blocks.h"
#include "hl/math.h"

// The render core's pixel and small vector types and its two-dimensional pixel buffer.
namespace hl::korvel {

/// Two unsigned 32-bit values: width and height, or x and y.
struct uint2 {
    uint32_t x = 0;
    uint32_t y = 0;
};

/// Two signed 32-bit values: a position that may lie outside an image.
struct int2 {
    int32_t x = 0;
    int32_t y = 0;
};

/// Two 32-bit floats.
struct float2 {
    float x = 0, y = 0;
};

/// Three 32-bit floats (an RGB pixel).
struct float3 {
    float x = 0, y = 0, z = 0;
};

/// Four 32-bit floats (an RGBA pixel).
struct float4 {
    float x = 0, y = 0, z = 0, w = 0;
};

/// Two, three and four doubles.
struct double2 {
    double x = 0, y = 0;
};
struct double3 {
    double x = 0, y = 0, z = 0;
};
struct double4 {
    double x = 0, y = 0, z = 0, w = 0;
};

/// Four bytes: red, green, blue, alpha.
using Rgba8 = math::Rgba8;

static_assert(sizeof(float3) == 12 && sizeof(float4) == 16 && sizeof(Rgba8) == 4);

/// A width x height array of pixels, rows one after another: pixel (x, y) is data[x + y * width].
/// The buffer owns its pixels when count is not 0 (they come from `hl::blockAllocate`). A buffer
/// with count 0 and a non-zero size is a view on pixels someone else owns (a mapped image, say):
/// it never frees them.
/// Not thread-safe; the pixels themselves may be shared between threads as plain memory.
template <class T, unsigned N = 1>
struct Vector2d {
    static_assert(N == 1, "only single-element pixels exist");
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "pixels are plain memory");

    T* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t count = 0;  ///< pixels owned; 0 for a view

    Vector2d() = default;
    Vector2d(const Vector2d&) = delete;
    Vector2d& operator=(const Vector2d&) = delete;
    Vector2d(Vector2d&& other) noexcept { take(other); }
    Vector2d& operator=(Vector2d&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~Vector2d() { release(); }

    /// Replaces the pixels by size.x * size.y new, uninitialised ones. False, with the buffer
    /// left empty, when that count exceeds 2^32 - 1 or the allocation fails. A zero width or
    /// height succeeds with no pixels.
    bool create(uint2 size) {
        release();
        const uint64_t n = uint64_t(size.x) * size.y;
        if (n > 0xFFFFFFFFull) return false;
        if (n > 0) {
            data = static_cast<T*>(hl::blockAllocate(size_t(n) * sizeof(T)));
            if (!data) return false;
        }
        width = size.x;
        height = size.y;
        count = uint32_t(n);
        return true;
    }

    /// Frees owned pixels; the buffer becomes empty.
    void release() {
        if (data && (count != 0 || width == 0 || height == 0)) hl::blockFree(data);
        data = nullptr;
        width = height = count = 0;
    }

private:
    void take(Vector2d& other) {
        data = std::exchange(other.data, nullptr);
        width = std::exchange(other.width, 0u);
        height = std::exchange(other.height, 0u);
        count = std::exchange(other.count, 0u);
    }
};

}  // namespace hl::korvel
