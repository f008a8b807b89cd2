#include "korvel/core/lights/photometric_sampling.h"

#include <algorithm>
#include <cmath>

namespace hl::korvel {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// Half a degree vertically, finer than the tables' usual steps, so that a narrow beam spans many
// rows; a degree around, where tables step by 5 degrees or more. About 2 MB a light.
constexpr int32_t kRows = 360;
constexpr int32_t kColumns = 360;
// A cell whose probes all read 0 may still hold light between them (a table finer than the
// grid); the floor keeps its density above 0 within the profile's range.
constexpr double kFloor = 1e-4;

double cosAt(int32_t row) { return std::cos(kPi * double(row) / kRows); }

/// The index of the interval of `cdf` (size n + 1, increasing from 0) holding `x`.
int32_t pick(const double* cdf, int32_t n, double x) {
    const double* at = std::upper_bound(cdf, cdf + n + 1, x);
    return std::clamp(int32_t(at - cdf) - 1, 0, n - 1);
}

}  // namespace

void PhotometricSampler::clear() {
    rows = columns = 0;
    total = 0;
    rowCdf.clear();
    columnCdf.clear();
    cellWeight.clear();
}

void PhotometricSampler::build(const PhotometricProfile& profile) {
    clear();
    if (profile.values.empty()) return;
    rows = kRows;
    columns = profile.symmetry == PhotometricProfile::kRotational ? 1 : kColumns;
    cellWeight.assign(size_t(rows) * size_t(columns), 0.0);
    const double dTheta = kPi / rows, dPhi = kTwoPi / columns;
    double peak = 0;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            // The largest of the corners and the centre: bilinear values peak at the nodes.
            double m = 0;
            for (int k = 0; k < 5; ++k) {
                const double t = (r + (k == 4 ? 0.5 : double(k & 1))) * dTheta;
                const double p = (c + (k == 4 ? 0.5 : double(k >> 1))) * dPhi;
                const double theta = std::min(t, kPi - 1e-7);
                m = std::max(m, double(profile.lookup(float(theta), float(std::fmod(p, kTwoPi)))));
            }
            cellWeight[size_t(r) * size_t(columns) + size_t(c)] = m;
            peak = std::max(peak, m);
        }
    }
    if (!(peak > 0)) {
        clear();
        return;
    }
    rowCdf.assign(size_t(rows) + 1, 0.0);
    columnCdf.assign(size_t(rows) * size_t(columns + 1), 0.0);
    for (int32_t r = 0; r < rows; ++r) {
        const double solidAngle = (cosAt(r) - cosAt(r + 1)) * dPhi;
        const double t0 = r * dTheta, t1 = (r + 1) * dTheta;
        const bool inRange = t1 > profile.thetaMin && t0 < profile.thetaMax;
        double* cdf = columnCdf.data() + size_t(r) * size_t(columns + 1);
        for (int32_t c = 0; c < columns; ++c) {
            double& w = cellWeight[size_t(r) * size_t(columns) + size_t(c)];
            w = (inRange ? std::max(w, kFloor * peak) : 0.0) * solidAngle;
            cdf[c + 1] = cdf[c] + w;
        }
        rowCdf[size_t(r) + 1] = rowCdf[size_t(r)] + cdf[columns];
    }
    total = rowCdf[size_t(rows)];
    if (!(total > 0)) clear();
}

double PhotometricSampler::sample(double u0, double u1, double dir[3]) const {
    if (!valid()) return 0;
    const int32_t r = pick(rowCdf.data(), rows, u1 * total);
    const double rowWeight = rowCdf[size_t(r) + 1] - rowCdf[size_t(r)];
    if (!(rowWeight > 0)) return 0;
    const double v = std::clamp((u1 * total - rowCdf[size_t(r)]) / rowWeight, 0.0, 1.0);
    const double* cdf = columnCdf.data() + size_t(r) * size_t(columns + 1);
    const int32_t c = pick(cdf, columns, u0 * rowWeight);
    const double w = cellWeight[size_t(r) * size_t(columns) + size_t(c)];
    if (!(w > 0)) return 0;
    const double u = std::clamp((u0 * rowWeight - cdf[c]) / w, 0.0, 1.0);
    // Uniform in solid angle within the cell: linear in cos(theta) and in phi.
    const double z0 = cosAt(r), z1 = cosAt(r + 1);
    const double z = std::clamp(z0 + (z1 - z0) * v, -1.0, 1.0);
    const double s = std::sqrt(std::max(0.0, 1.0 - z * z));
    const double phi = (c + u) * kTwoPi / columns;
    dir[0] = s * std::cos(phi);
    dir[1] = s * std::sin(phi);
    dir[2] = z;
    const double solidAngle = (z0 - z1) * kTwoPi / columns;
    return w / (total * solidAngle);
}

double PhotometricSampler::pdf(const double dir[3]) const {
    if (!valid()) return 0;
    const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    if (!(len > 0)) return 0;
    const double theta = std::acos(std::clamp(dir[2] / len, -1.0, 1.0));
    double phi = std::atan2(dir[1], dir[0]);
    if (phi < 0) phi += kTwoPi;
    const int32_t r = std::clamp(int32_t(theta / kPi * rows), 0, rows - 1);
    const int32_t c = std::clamp(int32_t(phi / kTwoPi * columns), 0, columns - 1);
    const double w = cellWeight[size_t(r) * size_t(columns) + size_t(c)];
    const double solidAngle = (cosAt(r) - cosAt(r + 1)) * kTwoPi / columns;
    return w / (total * solidAngle);
}

}  // namespace hl::korvel
