#pragma once

// The two codings of the binary (crate) layer format: LZ4 blocks, alone or in a chunked frame
// whose first byte counts the chunks, and the integer coding of index and integer arrays (a
// common delta, two bits per element choosing its width, then the other deltas).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hl::korvel_sdk::usd {

/// LZ4 expands at most this much; a claimed size beyond it cannot be honest.
constexpr uint64_t kCrateMaxLz4Ratio = 255;

/// Decompresses a crate compressed block (a chunk-count byte, then one block or counted
/// chunks) into at most capacity bytes; *written is how many. False with *error set when the
/// data is damaged or would not fit.
bool crateDecompress(const char* src, size_t srcSize, char* out, size_t capacity, size_t* written,
                     std::string* error);

/// The decoded size of an integer-coded array of n elements of the given width (4 or 8 bytes):
/// the largest form, every element at full width.
uint64_t crateIntegerCodedMaxSize(uint64_t n, int width);

/// Decodes n integers from their coded form (T is int32_t, uint32_t, int64_t or uint64_t).
/// False with *error set when the coded bytes run out.
template <class T>
bool crateDecodeIntegers(const char* coded, size_t codedSize, size_t n, T* out, std::string* error);

}  // namespace hl::korvel_sdk::usd
