/*
 * Resolves a model name to an index and an index to sampled curves on a common axis. The name list
 * covers the full set of models, while samples exist just for a run of five power curves; other
 * indices yield null, which CameraResponseFunctions turns into the identity response. The samples
 * live in one table built on first use, and callers keep plain pointers into it.
 */
#include "korvel/core/tonemap/response_curves.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace hl::korvel::response_curves {

// The position in this list is the model index. Inserting or moving a name ahead of "GAMMAPLUS0_2"
// shifts the power curves, so kFirstPowerModel has to change with it.
const char* const kModelNames[kModelCount] = {
    "AGFACOLOR_FUTURA_100CD",
    "AGFACOLOR_FUTURA_200CD",
    "AGFACOLOR_FUTURA_400CD",
    "AGFACOLOR_FUTURAII_100CD",
    "AGFACOLOR_FUTURAII_200CD",
    "AGFACOLOR_FUTURAII_400CD",
    "AGFACOLOR_HDC_100_PLUSCD",
    "AGFACOLOR_HDC_400_PLUSCD",
    "AGFACOLOR_HDC_200_PLUSCD",
    "AGFACOLOR_OPTIMAII_100CD",
    "AGFACOLOR_OPTIMAII_200CD",
    "AGFACOLOR_ULTRA_050_CD",
    "AGFACOLOR_VISTA_100CD",
    "AGFACOLOR_VISTA_200CD",
    "AGFACOLOR_VISTA_400CD",
    "AGFACOLOR_VISTA_800CD",
    "AGFAPAN_APX_400_SCD",
    "AGFAPAN_APX_400CD",
    "AGFAPAN_APX_100CD",
    "AGFAPAN_APX_025CD",
    "AGFACHROME_CTPRECISA_100CD",
    "AGFACHROME_CTPRECISA_200CD",
    "AGFA_SCALA_200XCDSTANDARD",
    "AGFA_SCALA_200XCDPUSH3",
    "AGFA_SCALA_200XCDPUSH2",
    "AGFA_SCALA_200XCDPUSH1",
    "AGFA_SCALA_200XPULL1",
    "AGFACHROME_RSX2_050CD",
    "AGFACHROME_RSX2_100CD",
    "AGFACHROME_RSX2_200CD",
    "ADVANTIX_100CD",
    "ADVANTIX_200CD",
    "ADVANTIX_400CD",
    "EASTMAN_DOUBLE_X_NEGCD12MIN",
    "EASTMAN_DOUBLE_X_NEGCD6MIN",
    "EASTMAN_DOUBLE_X_NEGCD5MIN",
    "EASTMAN_DOUBLE_X_NEGCD4MIN",
    "GOLD_100CD",
    "GOLD_200CD",
    "MAX_ZOOM_800CD",
    "PORTRA_100TCD",
    "PORTRA_160NCCD",
    "PORTRA_160VCCD",
    "PORTRA_800CD",
    "PORTRA_400VCCD",
    "PORTRA_400NCCD",
    "EKTACHROME_100_PLUSCD",
    "EKTACHROME_320TCD",
    "EKTACHROME_400XCD",
    "EKTACHROME_64CD",
    "EKTACHROME_64TCD",
    "EKTACHROME_E100SCD",
    "EKTACHROME_100CD",
    "KODACHROME_200CD",
    "KODACHROME_25",
    "KODACHROME_64CD",
    "F125CD",
    "F250CD",
    "F400CD",
    "FCICD",
    "KAI0311CD",
    "KAF2001CD",
    "KAF3000CD",
    "KAI0372CD",
    "KAI1010CD",
    "GAMMAPLUS0_2",
    "GAMMAPLUS0_4",
    "GAMMAPLUS0_6",
    "GAMMAPLUS0_8",
    "GAMMAPLUS1_0",
    "GAMMAPLUS1_2",
    "GAMMAPLUS1_4",
    "GAMMAPLUS1_6",
    "GAMMAPLUS1_8",
    "GAMMAPLUS2_0",
    "GAMMAPLUS2_2",
    "GAMMAPLUS2_4",
    "GAMMAPLUS2_6",
    "DSCS315_1",
    "DSCS315_2",
    "DSCS315_3",
    "DSCS315_4",
    "DSCS315_5",
    "DSCS315_6",
    "FP2900Z",
    "SONY_DXC_9000",
    "OPTURA981111",
    "OPTURA981113",
    "OPTURA981114",
    "OPTURA981111_SLRR",
};

namespace {

// The pure power curves axis^p: the only curves defined by a formula rather than by measured
// samples (index of "GAMMAPLUS0_2" onwards, exponents 0.2 to 1.0).
constexpr int kFirstPowerModel = 65;
// Covers indices 65 to 69. The GAMMAPLUS names from 1_2 on, at 70 to 77, lie past the run and get
// no samples.
constexpr int kPowerModelCount = 5;

// The vectors get their full size in the constructor and are not resized later, which keeps the
// pointers handed out by axis() and curve() valid.
struct Table {
    std::vector<float> axis;
    std::vector<float> powers;  // kPowerModelCount curves, shared by the three channels

    Table() : axis(kSamples), powers(size_t(kPowerModelCount) * kSamples) {
        for (int i = 0; i < kSamples; ++i) axis[i] = float(i) / float(kSamples - 1);
        for (int p = 0; p < kPowerModelCount; ++p) {
            // p = 0 gives 0.2 and p = 4 gives 1.0, the identity. Curve p occupies 1024 consecutive
            // floats from p * 1024, as the borrowed views need.
            const double exponent = 0.2 * (p + 1);
            float* c = &powers[size_t(p) * kSamples];
            for (int i = 0; i < kSamples; ++i) c[i] = float(std::pow(double(axis[i]), exponent));
            // Exact ends make a lookup clamped at either side of the axis return exactly 0 or 1,
            // whatever pow rounds to.
            c[0] = 0.0f;
            c[kSamples - 1] = 1.0f;
        }
    }
};

// A function-local static is initialised once even when several threads make the first call, so
// readers need no lock.
const Table& table() {
    static const Table t;
    return t;
}

}  // namespace

const float* axis() { return table().axis.data(); }

const float* curve(int model, int channel) {
    if (channel < 0 || channel > 2) return nullptr;
    // Model 67 gives p = 2, the curve with exponent 0.6 at offset 2048. The -1 of a failed
    // findModel gives -66 and so null. The channel is only range-checked, since red, green and
    // blue share the samples.
    const int p = model - kFirstPowerModel;
    if (p < 0 || p >= kPowerModelCount) return nullptr;
    return &table().powers[size_t(p) * kSamples];
}

// The comparison is exact, so CameraResponseFunctions trims and upper-cases the name before it
// asks.
int findModel(const hl::String& name) {
    for (int i = 0; i < kModelCount; ++i) {
        if (name == kModelNames[i]) return i;
    }
    return -1;
}

}  // namespace hl::korvel::response_curves
