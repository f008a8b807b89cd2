/*
 * Inflates the embedded point-set stream once, walks its blocks to decode single sets, and keeps a
 * scaled copy of all sets for the process. There are two layers of one-time state: the inflated
 * bytes, which decodePointSet reads, and the decoded points, which decodePointSets copies out.
 * Both are function-local statics, so threads arriving during the first call wait for it to
 * finish.
 */
#include "korvel/core/reko/point_sets.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "hl/compress.h"
#include "hl/file.h"

// The point-set stream, embedded by the build.
extern "C" {
extern const unsigned char kRekoPointSetsPacked[];
extern const uint64_t kRekoPointSetsPackedSize;
extern const uint64_t kRekoPointSetsSize;
}

namespace hl::korvel {

namespace {

std::atomic<uint32_t> g_inflations{0};

// Bytes in front of each block's payload; a block takes this plus its stored size.
constexpr uint64_t kRawHeader = 21;

}  // namespace

const hl::ds::Vector<unsigned char>& pointSetResource() {
    static const hl::ds::Vector<unsigned char> bytes = [] {
        ++g_inflations;
        return hl::decompress(kRekoPointSetsPacked, kRekoPointSetsPackedSize, false,
                              kRekoPointSetsSize);
    }();
    return bytes;
}

uint32_t pointSetInflations() { return g_inflations.load(); }

bool decodePointSet(uint32_t index, uint16_t* pairs) {
    const hl::ds::Vector<unsigned char>& blob = pointSetResource();
    uint64_t offset = 0;
    // Blocks vary in length, so reaching a set means stepping over the headers of those before it;
    // only the requested payload is inflated.
    for (uint32_t k = 0; k <= index; ++k) {
        // The first test keeps the unsigned subtraction from wrapping; an empty resource fails
        // here at once.
        if (blob.size() < offset || blob.size() - offset < kRawHeader) return false;
        int32_t compression = 0;
        uint64_t stored = 0, length = 0;
        const unsigned char* payload = nullptr;
        if (!hl::File::decodeRawFileBlock(blob.cdata() + offset, compression, stored, length,
                                          payload) ||
            compression != 1 || length != kPointSetBytes ||
            stored > blob.size() - offset - kRawHeader) {
            return false;
        }
        if (k == index) {
            const hl::ds::Vector<unsigned char> set =
                hl::decompress(payload, stored, false, kPointSetBytes);
            if (set.size() != kPointSetBytes) return false;
            std::memcpy(pairs, set.cdata(), kPointSetBytes);
            // The pairs are already in the caller's array, so a false return from here leaves it
            // overwritten.
            for (uint32_t i = 0; i < 2 * kPointSetSize; ++i) {
                if (pairs[i] > 63) return false;
            }
            return true;
        }
        offset += kRawHeader + stored;
    }
    return false;
}

namespace {

// Decodes the 64 sets into out, set after set.
bool decodeAll(float2* out) {
    uint16_t pairs[2 * kPointSetSize];
    for (uint32_t k = 0; k < kPointSetCount; ++k) {
        if (!decodePointSet(k, pairs)) return false;
        float2* set = out + uint64_t(k) * kPointSetSize;
        for (uint32_t i = 0; i < kPointSetSize; ++i) {
            // The factor is just under 1/64: cell 32 gives 0.49999994 and cell 63 about 0.984375,
            // so coordinates stay below 1.
            set[i] = {float(pairs[2 * i]) * 0.015624998f, float(pairs[2 * i + 1]) * 0.015624998f};
        }
    }
    return true;
}

// The sets decoded once for the process: inflating them costs every render milliseconds
// while its render threads wait.
struct DecodedSets {
    // Null means memory was short; points present with ok false means a block did not decode.
    // decodePointSets treats the two differently.
    std::unique_ptr<float2[]> points;
    bool ok = false;
};

const DecodedSets& decodedSets() {
    static const DecodedSets sets = [] {
        DecodedSets d;
        d.points.reset(new (std::nothrow) float2[uint64_t(kPointSetCount) * kPointSetSize]);
        d.ok = d.points && decodeAll(d.points.get());
        return d;
    }();
    return sets;
}

}  // namespace

bool decodePointSets(float2* out) {
    const DecodedSets& d = decodedSets();
    // Without room for the shared copy each call decodes on its own.
    if (!d.points) return decodeAll(out);
    // The resource does not change within the process, so decoding again would fail the same way;
    // out is left untouched.
    if (!d.ok) return false;
    std::memcpy(out, d.points.get(), sizeof(float2) * uint64_t(kPointSetCount) * kPointSetSize);
    return true;
}

}  // namespace hl::korvel
