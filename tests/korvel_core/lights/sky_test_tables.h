#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "korvel/core/lights/sky_model_state.h"

namespace korvel_test {

/// Small made-up sky tables with the published layout, so that every index shows in the
/// values: the sky stays positive, the radiance control points are linear in k, and the solar
/// pieces read 100 t + channel + 1000 p + x with a limb darkening of 1 at the disc's centre.
struct SkyTestTables {
    using SkyModelData = hl::korvel::SkyModelData;

    SkyTestTables() {
        static constexpr double base[9] = {-0.5, -0.2, 1.0, 0.5, -2.0, 0.1, 0.2, 0.5, 0.6};
        for (int c = 0; c < SkyModelData::kChannels; ++c) {
            configs[c].resize(SkyModelData::kConfigCount);
            radiances[c].resize(SkyModelData::kRadianceCount);
            solar[c].assign(SkyModelData::kSolarCount, 0.0);
            for (int a = 0; a < 2; ++a) {
                for (int t = 1; t <= 10; ++t) {
                    for (int k = 0; k < 6; ++k) {
                        for (int i = 0; i < 9; ++i) {
                            configs[c][config(a, t, k, i)] =
                                base[i] * (1 + 0.01 * t + 0.03 * a + 0.002 * c + 0.004 * k);
                        }
                        radiances[c][radiance(a, t, k)] = radianceScale(c, a, t) * (1 + 0.2 * k);
                    }
                }
            }
            for (int t = 1; t <= 10; ++t) {
                for (int p = 0; p < 45; ++p) {
                    double* piece = &solar[c][((t - 1) * 45 + p) * 4];
                    piece[2] = 1;  // x
                    piece[3] = 100.0 * t + c + 1000.0 * p;
                }
            }
            limb[c] = {0.3 + 0.01 * c, 0.7 - 0.01 * c, 0, 0, 0, 0};
            data.configs[c] = configs[c].data();
            data.radiances[c] = radiances[c].data();
            data.solar[c] = solar[c].data();
            data.limbDarkening[c] = limb[c].data();
        }
    }

    static int config(int a, int t, int k, int i) { return a * 540 + (t - 1) * 54 + k * 9 + i; }
    static int radiance(int a, int t, int k) { return a * 60 + (t - 1) * 6 + k; }
    static double radianceScale(int c, int a, int t) { return 1 + 0.1 * t + 0.5 * a + 0.01 * c; }

    std::vector<double> configs[11], radiances[11], solar[11], limb[11];
    SkyModelData data{};
};

/// Installs the made-up tables for one test.
class SkyTablesInUse {
public:
    SkyTablesInUse() { hl::korvel::useSkyModelData(&tables.data); }
    ~SkyTablesInUse() { hl::korvel::useSkyModelData(nullptr); }

    SkyTestTables tables;
};

}  // namespace korvel_test
