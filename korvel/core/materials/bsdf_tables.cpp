/*
 * Maps a refractive index to one of 16 geometrically spaced bins in constant time, using bounds
 * and a 128-cell lookup built together on first use.
 */
#include "korvel/core/materials/bsdf_tables.h"

#include <cmath>

namespace hl::korvel {

namespace {

struct IorBins {
    float bounds[16];
    uint8_t lookup[128];

    IorBins() {
        for (int k = 0; k < 16; ++k) bounds[k] = std::pow(1.0001f, 866.48f * float(k + 1));
        // Entry j: the first bin whose bound exceeds the start of lookup cell j.
        for (int j = 0; j < 128; ++j) {
            const float x = 1 + (float(j) / 128) * 0.99999994f * (bounds[15] - 1);
            int k = 0;
            while (k < 15 && !(bounds[k] > x)) ++k;
            lookup[j] = uint8_t(k);
        }
    }
};

const IorBins& bins() {
    static const IorBins instance;
    return instance;
}

}  // namespace

const float* iorBinBounds() { return bins().bounds; }

uint32_t iorBin(float eta) {
    const IorBins& b = bins();
    if (eta >= b.bounds[14]) return 15;
    int cell = int((eta - 1) / (b.bounds[15] - 1) * 128);
    cell = cell < 0 ? 0 : (cell > 127 ? 127 : cell);
    const uint32_t a = b.lookup[cell];
    // Cells are narrower than the narrowest bin, so one comparison corrects the lookup: 1.55 falls
    // in cell 23, whose entry is 4, and passes b_4 = 1.542, giving 5.
    return eta >= b.bounds[a] ? a + 1 : a;
}

}  // namespace hl::korvel
