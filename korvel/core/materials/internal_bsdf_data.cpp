#include "korvel/core/materials/internal_bsdf_data.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "hl/compress.h"
#include "hl/file.h"
#include "hl/log.h"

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

// Inflates the raw block at `offset` of `blob` into `out`, which must come out exactly
// `expected` bytes; advances `offset` past it.
bool readRawBlock(const hl::ds::Vector<unsigned char>& blob, uint64_t& offset, uint64_t expected,
                  hl::ds::Vector<unsigned char>& out) {
    if (blob.size() < offset || blob.size() - offset < 21) return false;
    int32_t compression = 0;
    uint64_t stored = 0, length = 0;
    const unsigned char* payload = nullptr;
    if (!hl::File::decodeRawFileBlock(blob.cdata() + offset, compression, stored, length,
                                      payload)) {
        return false;
    }
    if (compression != 1 || length != expected || stored > blob.size() - offset - 21) return false;
    out = hl::decompress(payload, stored, false, expected);
    offset += 21 + stored;
    return out.size() == expected;
}

template <class T>
T* allocateTable(uint64_t count) {
    return new (std::nothrow) T[count];
}

}  // namespace

const hl::ds::Vector<unsigned char>& internalBsdfBlobA() {
    static const hl::ds::Vector<unsigned char> blob =
        hl::decompress(kBsdfEnergyAPacked, kBsdfEnergyAPackedSize, false, kBsdfEnergyASize);
    return blob;
}

const hl::ds::Vector<unsigned char>& internalBsdfBlobB() {
    static const hl::ds::Vector<unsigned char> blob =
        hl::decompress(kBsdfEnergyBPacked, kBsdfEnergyBPackedSize, false, kBsdfEnergyBSize);
    return blob;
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
    hl::ds::Vector<unsigned char> bytes;
    uint64_t offset = 0;
    if (!readRawBlock(internalBsdfBlobA(), offset, kCells * 12, bytes)) {
        hl::logError("The internal BSDF table block A does not decode.");
        return false;
    }
    for (uint64_t i = 0; i < kCells; ++i) {
        float record[3];
        std::memcpy(record, bytes.cdata() + 12 * i, sizeof(record));
        t.energyTableA[i] = {record[0], record[1]};
        t.energyTableB[i] = {record[0], record[2]};
    }
    offset = 0;
    for (int j = 0; j < kBins; ++j) {
        hl::ds::Vector<unsigned char> q;
        if (!readRawBlock(internalBsdfBlobB(), offset, kCells * 4, bytes) ||
            !readRawBlock(internalBsdfBlobB(), offset, kCells * 4, q)) {
            hl::logError("The internal BSDF table block B does not decode.");
            return false;
        }
        for (uint64_t i = 0; i < kCells; ++i) {
            float p, qv;
            std::memcpy(&p, bytes.cdata() + 4 * i, 4);
            std::memcpy(&qv, q.cdata() + 4 * i, 4);
            const float e = t.energyTableA[i].x;
            t.dielectricTableBelow[j * kCells + i] = {e, p};
            t.dielectricTableAbove[j * kCells + i] = {e, qv};
        }
    }
    g_loaded = true;
    return true;
}

}  // namespace hl::korvel
