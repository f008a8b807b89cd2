/*
 * Unpacks the two encodings a crate file uses for its bulk data. crateDecompress undoes the LZ4
 * layer and reports how many bytes came out; crateDecodeIntegers turns such bytes into an integer
 * array by summing deltas. crateIntegerCodedMaxSize gives the buffer size the first step needs for
 * the second. Both decoders return false with a message in *error, which must not be null, and
 * whatever they had written by then stays in the output.
 */
#include "korvel_sdk/usd/usdc_codec.h"

#include <lz4.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace hl::korvel_sdk::usd {

bool crateDecompress(const char* src, size_t srcSize, char* out, size_t capacity, size_t* written,
                     std::string* error) {
    if (srcSize < 1) {
        *error = "empty compressed block";
        return false;
    }
    // Read as unsigned, so the count runs from 0 to 255; 0 means that one bare block, without a
    // size of its own, fills the rest.
    const int chunks = static_cast<unsigned char>(src[0]);
    size_t at = 1;
    *written = 0;
    auto block = [&](size_t size) {
        if (size > size_t(INT32_MAX)) {
            *error = "compressed block too large";
            return false;
        }
        // LZ4 takes its sizes as int, so the room left is cut to INT32_MAX. The subtraction cannot
        // wrap, because LZ4 writes no more than the room it is given.
        const int room = int(std::min(capacity - *written, size_t(INT32_MAX)));
        const int n = LZ4_decompress_safe(src + at, out + *written, int(size), room);
        if (n < 0) {
            *error = "damaged compressed data";
            return false;
        }
        *written += size_t(n);
        at += size;
        return true;
    };
    if (chunks == 0) {
        if (!block(srcSize - at)) return false;
    } else {
        for (int c = 0; c < chunks; ++c) {
            int32_t size = 0;
            if (srcSize - at < sizeof size) {
                *error = "truncated compressed chunk";
                return false;
            }
            std::memcpy(&size, src + at, sizeof size);
            at += sizeof size;
            if (size < 0 || size_t(size) > srcSize - at) {
                *error = "compressed chunk past its block";
                return false;
            }
            if (!block(size_t(size))) return false;
        }
    }
    return true;
}

uint64_t crateIntegerCodedMaxSize(uint64_t n, int width) {
    // For 5 elements of 4 bytes: 4 for the common delta, (10 + 7) / 8 = 2 for the codes and 20 for
    // the deltas, 26 in all.
    return uint64_t(width) + (n * 2 + 7) / 8 + n * uint64_t(width);
}

template <class T>
bool crateDecodeIntegers(const char* coded, size_t codedSize, size_t n, T* out,
                         std::string* error) {
    // Deltas are signed of the element's width; 32-bit elements code 8/16/32-bit deltas,
    // 64-bit elements 16/32/64-bit ones.
    using S = std::make_signed_t<T>;
    constexpr bool wide = sizeof(T) == 8;
    const size_t codeBytes = (n * 2 + 7) / 8;
    if (codedSize < sizeof(S) + codeBytes) {
        *error = "truncated integer codes";
        return false;
    }
    S common;
    std::memcpy(&common, coded, sizeof common);
    const unsigned char* codes = reinterpret_cast<const unsigned char*>(coded + sizeof(S));
    const char* deltas = coded + sizeof(S) + codeBytes;
    const char* end = coded + codedSize;
    // Sums wrap as the writer's differences did: unsigned arithmetic.
    using U = std::make_unsigned_t<T>;
    U value = 0;
    for (size_t i = 0; i < n; ++i) {
        // Four codes to a byte, lowest bits first: element 5 has bits 2 and 3 of byte 1. Code 0
        // means the common delta.
        const int code = (codes[i / 4] >> (2 * (i % 4))) & 3;
        S delta = common;
        if (code != 0) {
            // Codes 1, 2, 3 give 1, 2, 4 bytes for 32-bit elements and 2, 4, 8 for 64-bit ones.
            int bytes = wide ? 2 << (code - 1) : 1 << (code - 1);
            if (end - deltas < bytes) {
                *error = "truncated integer deltas";
                return false;
            }
            if (bytes == 1) {
                int8_t d;
                std::memcpy(&d, deltas, 1);
                delta = S(d);
            } else if (bytes == 2) {
                int16_t d;
                std::memcpy(&d, deltas, 2);
                delta = S(d);
            } else if (bytes == 4) {
                int32_t d;
                std::memcpy(&d, deltas, 4);
                delta = S(d);
            } else {
                int64_t d;
                std::memcpy(&d, deltas, 8);
                delta = S(d);
            }
            deltas += bytes;
        }
        // Each element is the running sum: own delta 5, then the common delta 1 twice, gives 5, 6,
        // 7.
        value = U(value + U(delta));
        out[i] = T(value);
    }
    return true;
}

// The template's body is in this file, so an element type used elsewhere needs its line here to
// link.
template bool crateDecodeIntegers<int32_t>(const char*, size_t, size_t, int32_t*, std::string*);
template bool crateDecodeIntegers<uint32_t>(const char*, size_t, size_t, uint32_t*, std::string*);
template bool crateDecodeIntegers<int64_t>(const char*, size_t, size_t, int64_t*, std::string*);
template bool crateDecodeIntegers<uint64_t>(const char*, size_t, size_t, uint64_t*, std::string*);

}  // namespace hl::korvel_sdk::usd
