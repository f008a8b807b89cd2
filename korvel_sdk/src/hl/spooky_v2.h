/*
 * Turns a block of bytes and two 64-bit seeds into two 64-bit hash words. hash128 is the entry: it
 * sends short messages to hashShort, which keeps four state words, and runs longer ones through
 * mix and end over twelve. Both paths read the seeds from hash1 and hash2 and overwrite them with
 * the result, so the caller must set them first. No state outlives a call. The order of the steps
 * and the rotation counts define the hash, so changing any of them changes the stored or compared
 * values.
 */
#pragma once

// SpookyHash V2, 128-bit form, written from Bob Jenkins' published public-domain description
// (burtleburtle.net/bob/hash/spooky.html, SpookyV2.h/.cpp of 2012). Little-endian reads only;
// loads go through memcpy so any alignment is fine.

#include <cstdint>
#include <cstring>

namespace hl::spooky {

constexpr int kNumVars = 12;
constexpr uint64_t kBlockSize = kNumVars * 8;  // 96
constexpr uint64_t kBufSize = 2 * kBlockSize;  // 192: below this, the short path
// Fills the state words that take no seed.
constexpr uint64_t kConst = 0xdeadbeefdeadbeefULL;

// k must lie in 1 to 63: a shift by 64 is undefined.
inline uint64_t rot64(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// clang-format off
inline void shortMix(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3) {
    // Each line rotates one word, adds its neighbour and xors the sum into a third, so a change in
    // one word spreads to the others. Every step can be undone, so mixing loses no state.
    h2 = rot64(h2, 50); h2 += h3; h0 ^= h2;
    h3 = rot64(h3, 52); h3 += h0; h1 ^= h3;
    h0 = rot64(h0, 30); h0 += h1; h2 ^= h0;
    h1 = rot64(h1, 41); h1 += h2; h3 ^= h1;
    h2 = rot64(h2, 54); h2 += h3; h0 ^= h2;
    h3 = rot64(h3, 48); h3 += h0; h1 ^= h3;
    h0 = rot64(h0, 38); h0 += h1; h2 ^= h0;
    h1 = rot64(h1, 37); h1 += h2; h3 ^= h1;
    h2 = rot64(h2, 62); h2 += h3; h0 ^= h2;
    h3 = rot64(h3, 34); h3 += h0; h1 ^= h3;
    h0 = rot64(h0, 5);  h0 += h1; h2 ^= h0;
    h1 = rot64(h1, 36); h1 += h2; h3 ^= h1;
}

inline void shortEnd(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3) {
    // Final scrambling after the tail is added, so that the last bytes reach a and b, the two
    // words that are returned.
    h3 ^= h2; h2 = rot64(h2, 15); h3 += h2;
    h0 ^= h3; h3 = rot64(h3, 52); h0 += h3;
    h1 ^= h0; h0 = rot64(h0, 26); h1 += h0;
    h2 ^= h1; h1 = rot64(h1, 51); h2 += h1;
    h3 ^= h2; h2 = rot64(h2, 28); h3 += h2;
    h0 ^= h3; h3 = rot64(h3, 9);  h0 += h3;
    h1 ^= h0; h0 = rot64(h0, 47); h1 += h0;
    h2 ^= h1; h1 = rot64(h1, 54); h2 += h1;
    h3 ^= h2; h2 = rot64(h2, 32); h3 += h2;
    h0 ^= h3; h3 = rot64(h3, 25); h0 += h3;
    h1 ^= h0; h0 = rot64(h0, 63); h1 += h0;
}

// clang-format on

// Messages below 192 bytes: 32-byte rounds of shortMix, then the tail folded into c and d.
inline void hashShort(const uint8_t* p, uint64_t length, uint64_t* hash1, uint64_t* hash2) {
    // For 55 bytes: one 32-byte round leaves 23, the 16-byte step below leaves 7, and case 7 takes
    // those.
    uint64_t remainder = length % 32;
    uint64_t a = *hash1, b = *hash2, c = kConst, d = kConst;
    if (length > 15) {
        const uint8_t* end = p + (length / 32) * 32;
        for (; p < end; p += 32) {
            c += load64(p);
            d += load64(p + 8);
            shortMix(a, b, c, d);
            // The second half of the round goes in after the mix; the next shortMix or shortEnd
            // spreads it.
            a += load64(p + 16);
            b += load64(p + 24);
        }
        if (remainder >= 16) {
            c += load64(p);
            d += load64(p + 8);
            shortMix(a, b, c, d);
            p += 16;
            remainder -= 16;
        }
    }
    // The length is below 192, so it fits the top byte of d. Tail bytes reach at most bit 55 and
    // are added beneath it, which tells apart messages that differ only in trailing zero bytes.
    d += length << 56;
    // At most 15 bytes are left. The cases fall through from the highest byte down to a whole-word
    // load, so nothing past the end of the message is read.
    switch (remainder) {
        case 15:
            d += uint64_t(p[14]) << 48;
            [[fallthrough]];
        case 14:
            d += uint64_t(p[13]) << 40;
            [[fallthrough]];
        case 13:
            d += uint64_t(p[12]) << 32;
            [[fallthrough]];
        case 12:
            // Cases 13 to 15 end here too: bytes 8 to 11 go to the low half of d, bytes 0 to 7 to
            // c.
            d += load32(p + 8);
            c += load64(p);
            break;
        case 11:
            d += uint64_t(p[10]) << 16;
            [[fallthrough]];
        case 10:
            d += uint64_t(p[9]) << 8;
            [[fallthrough]];
        case 9:
            d += uint64_t(p[8]);
            [[fallthrough]];
        case 8:
            c += load64(p);
            break;
        case 7:
            c += uint64_t(p[6]) << 48;
            [[fallthrough]];
        case 6:
            c += uint64_t(p[5]) << 40;
            [[fallthrough]];
        case 5:
            c += uint64_t(p[4]) << 32;
            [[fallthrough]];
        case 4:
            c += load32(p);
            break;
        case 3:
            c += uint64_t(p[2]) << 16;
            [[fallthrough]];
        case 2:
            c += uint64_t(p[1]) << 8;
            [[fallthrough]];
        case 1:
            c += uint64_t(p[0]);
            break;
        // No tail, as for an empty message, where p is never read.
        case 0:
            c += kConst;
            d += kConst;
            break;
    }
    shortEnd(a, b, c, d);
    *hash1 = a;
    *hash2 = b;
}

// clang-format off
inline void mix(const uint8_t* data, uint64_t* s) {
    // Each line adds one of the block's twelve words to its own state word, then stirs it into its
    // neighbours. Later lines use what earlier ones changed, so they cannot be reordered.
    s[0] += load64(data + 0); s[2] ^= s[10]; s[11] ^= s[0]; s[0] = rot64(s[0], 11); s[11] += s[1];
    s[1] += load64(data + 8); s[3] ^= s[11]; s[0] ^= s[1]; s[1] = rot64(s[1], 32); s[0] += s[2];
    s[2] += load64(data + 16); s[4] ^= s[0]; s[1] ^= s[2]; s[2] = rot64(s[2], 43); s[1] += s[3];
    s[3] += load64(data + 24); s[5] ^= s[1]; s[2] ^= s[3]; s[3] = rot64(s[3], 31); s[2] += s[4];
    s[4] += load64(data + 32); s[6] ^= s[2]; s[3] ^= s[4]; s[4] = rot64(s[4], 17); s[3] += s[5];
    s[5] += load64(data + 40); s[7] ^= s[3]; s[4] ^= s[5]; s[5] = rot64(s[5], 28); s[4] += s[6];
    s[6] += load64(data + 48); s[8] ^= s[4]; s[5] ^= s[6]; s[6] = rot64(s[6], 39); s[5] += s[7];
    s[7] += load64(data + 56); s[9] ^= s[5]; s[6] ^= s[7]; s[7] = rot64(s[7], 57); s[6] += s[8];
    s[8] += load64(data + 64); s[10] ^= s[6]; s[7] ^= s[8]; s[8] = rot64(s[8], 55); s[7] += s[9];
    s[9] += load64(data + 72); s[11] ^= s[7]; s[8] ^= s[9]; s[9] = rot64(s[9], 54); s[8] += s[10];
    s[10] += load64(data + 80); s[0] ^= s[8]; s[9] ^= s[10]; s[10] = rot64(s[10], 22); s[9] += s[11];
    s[11] += load64(data + 88); s[1] ^= s[9]; s[10] ^= s[11]; s[11] = rot64(s[11], 46); s[10] += s[0];
}

inline void endPartial(uint64_t* h) {
    // One pass over the twelve words without new input; end runs it three times to spread the last
    // block.
    h[11] += h[1]; h[2] ^= h[11]; h[1] = rot64(h[1], 44);
    h[0] += h[2]; h[3] ^= h[0]; h[2] = rot64(h[2], 15);
    h[1] += h[3]; h[4] ^= h[1]; h[3] = rot64(h[3], 34);
    h[2] += h[4]; h[5] ^= h[2]; h[4] = rot64(h[4], 21);
    h[3] += h[5]; h[6] ^= h[3]; h[5] = rot64(h[5], 38);
    h[4] += h[6]; h[7] ^= h[4]; h[6] = rot64(h[6], 33);
    h[5] += h[7]; h[8] ^= h[5]; h[7] = rot64(h[7], 10);
    h[6] += h[8]; h[9] ^= h[6]; h[8] = rot64(h[8], 13);
    h[7] += h[9]; h[10] ^= h[7]; h[9] = rot64(h[9], 38);
    h[8] += h[10]; h[11] ^= h[8]; h[10] = rot64(h[10], 53);
    h[9] += h[11]; h[0] ^= h[9]; h[11] = rot64(h[11], 42);
    h[10] += h[0]; h[1] ^= h[10]; h[0] = rot64(h[0], 54);
}
// clang-format on

inline void end(const uint8_t* data, uint64_t* h) {
    // The last block is only added here, not passed through mix.
    for (int i = 0; i < kNumVars; ++i) h[i] += load64(data + 8 * i);
    endPartial(h);
    endPartial(h);
    endPartial(h);
}

inline void hash128(const void* message, uint64_t length, uint64_t* hash1, uint64_t* hash2) {
    const uint8_t* p = static_cast<const uint8_t*>(message);
    // Messages of 192 bytes or more take the twelve-word path.
    if (length < kBufSize) {
        hashShort(p, length, hash1, hash2);
        return;
    }
    uint64_t h[kNumVars];
    // The pattern seed, seed, constant fills the state four times over.
    for (int i = 0; i < kNumVars; i += 3) {
        h[i] = *hash1;
        h[i + 1] = *hash2;
        h[i + 2] = kConst;
    }
    // Whole 96-byte blocks, then the rest zero-padded with its length in the last byte.
    const uint8_t* end_ = p + (length / kBlockSize) * kBlockSize;
    // For 200 bytes this mixes two blocks and leaves 8 bytes for buf.
    for (; p < end_; p += kBlockSize) mix(p, h);
    uint64_t remainder = length % kBlockSize;
    uint8_t buf[kBlockSize] = {};
    std::memcpy(buf, end_, remainder);
    // The remainder is at most 95, so this byte is never message data. A length divisible by 96
    // still ends with a block, all zero.
    buf[kBlockSize - 1] = uint8_t(remainder);
    end(buf, h);
    *hash1 = h[0];
    *hash2 = h[1];
}

}  // namespace hl::spooky
