#include "korvel/core/materials/internal_bsdf_data.h"

#include <tbb/parallel_for.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "hl/compress.h"
#include "hl/file.h"
#include "hl/log.h"
#include "korvel/core/runtime/hand_off.h"

// The stored blocks, embedded by the build (zlib streams of the block files).
extern "C" {
extern const unsigned char kBsdfEnergyAPacked[];
extern const uint64_t kBsdfEnergyAPackedSize;
extern const uint64_t kBsdfEnergyASize;
extern const unsigned char kBsdfEnergyBPacked[];
extern const uint64_t kBsdfEnergyBPackedSize;
extern const uint64_t kBsdfEnergyBSize;
}

namespace hl::korvel {

InternalBsdfTables g_internalBsdfTables;

namespace {

constexpr uint64_t kCells = 65536;
constexpr int kBins = 16;

std::mutex g_loadMutex;
bool g_attempted = false;
bool g_loaded = false;

// One raw block of a blob: its compressed bytes, checked to inflate to `expected` bytes.
struct RawBlock {
    const unsigned char* payload = nullptr;
    uint64_t stored = 0;
    uint64_t expected = 0;
};

// Finds the raw block at `offset` of `blob`, which must come out exactly `expected` bytes;
// advances `offset` past it.
bool findRawBlock(const hl::ds::Vector<unsigned char>& blob, uint64_t& offset, uint64_t expected,
                  RawBlock& block) {
    if (blob.size() < offset || blob.size() - offset < 21) return false;
    int32_t compression = 0;
    uint64_t stored = 0, length = 0;
    const unsigned char* payload = nullptr;
    if (!hl::File::decodeRawFileBlock(blob.cdata() + offset, compression, stored, length,
                                      payload)) {
        return false;
    }
    if (compression != 1 || length != expected || stored > blob.size() - offset - 21) return false;
    block = {payload, stored, expected};
    offset += 21 + stored;
    return true;
}

bool inflateRawBlock(const RawBlock& block, hl::ds::Vector<unsigned char>& out) {
    out = hl::decompress(block.payload, block.stored, false, block.expected);
    return out.size() == block.expected;
}

template <class T>
T* allocateTable(uint64_t count) {
    return new (std::nothrow) T[count];
}

}  // namespace

hl::ds::Vector<unsigned char> internalBsdfBlobA() {
    return hl::decompress(kBsdfEnergyAPacked, kBsdfEnergyAPackedSize, false, kBsdfEnergyASize);
}

hl::ds::Vector<unsigned char> internalBsdfBlobB() {
    return hl::decompress(kBsdfEnergyBPacked, kBsdfEnergyBPackedSize, false, kBsdfEnergyBSize);
}

bool internalBsdfTablesAlloc() {
    // Kept until exit: render threads read them without locks.
    static float2* const a = allocateTable<float2>(kCells);
    static float2* const b = allocateTable<float2>(kCells);
    static float2* const below = allocateTable<float2>(kBins * kCells);
    static float2* const above = allocateTable<float2>(kBins * kCells);
    g_internalBsdfTables = {a, b, below, above};
    return a && b && below && above;
}

bool loadInternalBsdfData() {
    std::lock_guard<std::mutex> lock(g_loadMutex);
    if (g_attempted) return g_loaded;
    g_attempted = true;
    if (!internalBsdfTablesAlloc()) {
        hl::logError("Cannot allocate the internal BSDF tables.");
        return false;
    }
    InternalBsdfTables& t = g_internalBsdfTables;
    // The unpacked blobs (some 9 MB) serve only this fill: the tables are what renders read.
    const hl::ds::Vector<unsigned char> blobA = internalBsdfBlobA();
    const hl::ds::Vector<unsigned char> blobB = internalBsdfBlobB();
    hl::ds::Vector<unsigned char> bytes;
    uint64_t offset = 0;
    RawBlock blockA;
    if (!findRawBlock(blobA, offset, kCells * 12, blockA) ||
        !inflateRawBlock(blockA, bytes)) {
        hl::logError("The internal BSDF table block A does not decode.");
        return false;
    }
    for (uint64_t i = 0; i < kCells; ++i) {
        float record[3];
        std::memcpy(record, bytes.cdata() + 12 * i, sizeof(record));
        t.energyTableA[i] = {record[0], record[1]};
        t.energyTableB[i] = {record[0], record[2]};
    }
    // The bins' blocks inflate independently, so they share the idle cores of the render
    // preparation; only finding where each starts walks the blob in order.
    RawBlock below[kBins], above[kBins];
    offset = 0;
    bool found = true;
    for (int j = 0; j < kBins && found; ++j) {
        found = findRawBlock(blobB, offset, kCells * 4, below[j]) &&
                findRawBlock(blobB, offset, kCells * 4, above[j]);
    }
    std::atomic<bool> inflated{found};
    // The bodies read table A and fill the tables this thread allocated; render threads read
    // them later (see HandOff).
    HandOff handOff;
    handOff.give();
    if (found) {
        tbb::parallel_for(0, kBins, [&](int j) {
            handOff.take();
            hl::ds::Vector<unsigned char> p, q;
            if (!inflateRawBlock(below[j], p) || !inflateRawBlock(above[j], q)) {
                inflated = false;
                return;
            }
            for (uint64_t i = 0; i < kCells; ++i) {
                float pv, qv;
                std::memcpy(&pv, p.cdata() + 4 * i, 4);
                std::memcpy(&qv, q.cdata() + 4 * i, 4);
                const float e = t.energyTableA[i].x;
                t.dielectricTableBelow[j * kCells + i] = {e, pv};
                t.dielectricTableAbove[j * kCells + i] = {e, qv};
            }
            handOff.give();
        });
    }
    handOff.take();
    if (!inflated) {
        hl::logError("The internal BSDF table block B does not decode.");
        return false;
    }
    g_loaded = true;
    return true;
}

}  // namespace hl::korvel
