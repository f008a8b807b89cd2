// The light-fixture spectra: measured spectral radiance of film and photography fixtures, from
// "A Spectral Database of Commonly Used Cine Lighting" (Karge, Froehlich, Eberhardt; Color and
// Imaging Conference 2015; the Open Film Tools project of Stuttgart Media University), raw
// (not normalised) values at 380, 384, ... 780 nm.
//
// The measurements could not be obtained where this build was made, so no fixture's values are
// held yet: every name is known, and one without values answers an empty spectrum (black light)
// with a warning. A fixture's 101 values go into its row of kFixtures, the source beside them.
#include <atomic>
#include <vector>

#include "hl/log.h"
#include "korvel_nodes.h"

namespace hl::korvel_nodes {
namespace {

constexpr uint32_t kSamples = 101;
constexpr double kFirstWavelength = 380.0;
constexpr double kStep = 4.0;

struct Fixture {
    const char* name;
    const double* values;  ///< kSamples values, or null when this build holds none
};

// Lookup order (byte order of the names).
constexpr Fixture kFixtures[] = {
    {"Arri_1000Plus_TU_L1_Flood", nullptr},
    {"Arri_1000Plus_TU_L1_Spot", nullptr},
    {"Arri_1000Plus_TU_L2_Flood", nullptr},
    {"Arri_1000Plus_TU_L2_Spot", nullptr},
    {"Arri_2000Plus_TU_L1_Flood", nullptr},
    {"Arri_2000Plus_TU_L1_Spot", nullptr},
    {"Arri_2000Plus_TU_L2_Flood", nullptr},
    {"Arri_2000Plus_TU_L2_Spot", nullptr},
    {"Arri_650Plus_TU_L1_Flood", nullptr},
    {"Arri_650Plus_TU_L1_Spot", nullptr},
    {"Arri_650Plus_TU_L2_Flood", nullptr},
    {"Arri_650Plus_TU_L2_Spot", nullptr},
    {"Arri_650Plus_TU_L3_Flood", nullptr},
    {"Arri_650Plus_TU_L3_Spot", nullptr},
    {"Arri_650Plus_TU_L4_Flood", nullptr},
    {"Arri_650Plus_TU_L4_Spot", nullptr},
    {"Arri_Compact125W_HMI_Flood", nullptr},
    {"Arri_Compact125W_HMI_Spot", nullptr},
    {"Arri_D5_1_1200W_HMI_Flood", nullptr},
    {"Arri_D5_1_1200W_HMI_Spot", nullptr},
    {"Arri_Daylight_Compact_1200W_HMI_Flood", nullptr},
    {"Arri_Daylight_Compact_1200W_HMI_Spot", nullptr},
    {"Arri_Daylight_Compact_2500W_HMI_Flood_EVG_Max", nullptr},
    {"Arri_Daylight_Compact_2500W_HMI_Flood_EVG_Min", nullptr},
    {"Arri_Daylight_Compact_2500W_HMI_Spot_EVG_Max", nullptr},
    {"Arri_Daylight_Compact_2500W_HMI_Spot_EVG_Min", nullptr},
    {"Arri_L5_C_LED_3200K_100PC_Spot", nullptr},
    {"Arri_L5_C_LED_6500K_100PC_Spot", nullptr},
    {"Arri_L7_C_LED_3200K_100PC_Spot", nullptr},
    {"Arri_L7_C_LED_6500K_100PC_Spot", nullptr},
    {"Arri_LoCaster_3200K_100PC_Power", nullptr},
    {"Arri_LoCaster_3200K_50PC_Power", nullptr},
    {"Arri_LoCaster_6500K_100PC_Power", nullptr},
    {"Arri_LoCaster_6500K_50PC_Power", nullptr},
    {"Arri_M40_2500W_HMI_18Degrees_EVG_Max", nullptr},
    {"Arri_M40_2500W_HMI_18Degrees_EVG_Min", nullptr},
    {"Arri_M40_2500W_HMI_52Degrees_EVG_Max", nullptr},
    {"Arri_M40_2500W_HMI_52Degrees_EVG_Min", nullptr},
    {"Bron_Kobold_Lumax_4x40W_L1_EVG_Max35W_Eggcrate", nullptr},
    {"Bron_Kobold_Lumax_4x40W_L1_EVG_Max35W_no_Eggcrate", nullptr},
    {"Bron_Kobold_Lumax_4x40W_L1_EVG_Max55W_Eggcrate", nullptr},
    {"Bron_Kobold_Lumax_4x40W_L1_EVG_Max55W_no_Eggcrate", nullptr},
    {"Bron_Kobold_Lumax_4x40W_L2_EVG_Max35W_Eggcrate", nullptr},
    {"Bron_Kobold_Lumax_4x40W_L2_EVG_Max35W_no_Eggcrate", nullptr},
    {"Bron_Kobold_Lumax_4x40W_L2_EVG_Max55W_Eggcrate", nullptr},
    {"Bron_Kobold_Lumax_4x40W_L2_EVG_Max55W_no_Eggcrate", nullptr},
    {"CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_2feet_Eggcrate", nullptr},
    {"CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_2feet_no_Eggcrate", nullptr},
    {"CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_4feet_Eggcrate", nullptr},
    {"CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_4feet_no_Eggcrate", nullptr},
    {"CMT_Kinoflo_4feet4bank_L2_KF32_FL_EVG_2feet_Eggcrate", nullptr},
    {"CMT_Kinoflo_4feet4bank_L2_KF32_FL_EVG_2feet_no_Eggcrate", nullptr},
    {"CMT_Kinoflo_4feet4bank_L2_KF32_FL_EVG_4feet_Eggcrate", nullptr},
    {"CMT_Kinoflo_4feet4bank_L2_KF32_FL_EVG_4feet_no_Eggcrate", nullptr},
    {"Dedolight_Aspheric2_TU_L1_3200K_Flood", nullptr},
    {"Dedolight_Aspheric2_TU_L1_3200K_Spot", nullptr},
    {"Dedolight_Aspheric2_TU_L1_3400K_Flood", nullptr},
    {"Dedolight_Aspheric2_TU_L1_3400K_Spot", nullptr},
    {"Dedolight_Aspheric2_TU_L2_3200K_Flood", nullptr},
    {"Dedolight_Aspheric2_TU_L2_3200K_Spot", nullptr},
    {"Dedolight_Aspheric2_TU_L2_3400K_Flood", nullptr},
    {"Dedolight_Aspheric2_TU_L2_3400K_Spot", nullptr},
    {"Dedolight_Aspheric2_TU_L3_3200K_Flood", nullptr},
    {"Dedolight_Aspheric2_TU_L3_3200K_Spot", nullptr},
    {"Dedolight_Aspheric2_TU_L3_3400K_Flood", nullptr},
    {"Dedolight_Aspheric2_TU_L3_3400K_Spot", nullptr},
    {"Kobold_Dlf_575_HMI_Flood_EVG_Max", nullptr},
    {"Kobold_Dlf_575_HMI_Flood_EVG_Min", nullptr},
    {"Kobold_Dlf_575_HMI_Spot_EVG_Max", nullptr},
    {"Kobold_Dlf_575_HMI_Spot_EVG_Min", nullptr},
};
constexpr uint64_t kFixtureCount = sizeof(kFixtures) / sizeof(kFixtures[0]);
static_assert(kFixtureCount == 70);

const char* const* fixtureNames() {
    static const auto names = [] {
        std::vector<const char*> v;
        for (const Fixture& f : kFixtures) v.push_back(f.name);
        return v;
    }();
    return names.data();
}

// Every held fixture as (wavelength, value) pairs, built once on first use.
struct Tables {
    std::vector<Vec2> pairs[kFixtureCount];
    std::atomic<bool> warned[kFixtureCount] = {};

    Tables() {
        for (uint64_t i = 0; i < kFixtureCount; ++i) {
            const double* values = kFixtures[i].values;
            if (!values) continue;
            pairs[i].reserve(kSamples);
            for (uint32_t k = 0; k < kSamples; ++k)
                pairs[i].push_back(Vec2{kFirstWavelength + kStep * k, values[k]});
        }
    }
};

Tables& tables() {
    static Tables t;
    return t;
}

// The fixture's index, or kFixtureCount for a name that is none of them.
uint64_t findFixture(const hl::String& name) {
    for (uint64_t i = 0; i < kFixtureCount; ++i)
        if (hl::String::compareNoCase(name.buf(), kFixtures[i].name) == 0) return i;
    return kFixtureCount;
}

}  // namespace

std::vector<Vec2> spdPreset(const hl::String& name) {
    Tables& t = tables();
    const uint64_t i = findFixture(name);
    if (i == kFixtureCount) return {};
    if (t.pairs[i].empty()) {
        if (!t.warned[i].exchange(true))
            hl::logWarning("SPD preset '%s' is not available in this build.", kFixtures[i].name);
        return {};
    }
    return std::vector<Vec2>(t.pairs[i].begin(), t.pairs[i].end());
}

bool spdPresetAvailable(const hl::String& name) {
    const uint64_t i = findFixture(name);
    return i < kFixtureCount && !tables().pairs[i].empty();
}

hl::String spdPresetQuantity(const hl::String&) { return hl::String("radiance"); }

const char* const* spdPresetNames(uint64_t* count) {
    if (count) *count = kFixtureCount;
    return fixtureNames();
}

}  // namespace hl::korvel_nodes
