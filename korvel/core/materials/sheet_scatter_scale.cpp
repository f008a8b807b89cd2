#include "korvel/core/materials/sheet_scatter_scale.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "korvel/core/materials/fresnel.h"

namespace hl::korvel {

namespace {

constexpr int kNodes = 64;    // Gauss-Legendre nodes in |cos| over [0, 1]
constexpr int kCosines = 33;  // table columns in |cos|
constexpr int kPhases = 24;   // rows in |k|, denser toward 1
constexpr int kIndices = 17;  // rows in log eta over [1/3, 3]
constexpr float kLargestK = 0.995f;
constexpr float kLogEta = 1.0986123f;  // ln 3

struct Nodes {
    double x[kNodes], w[kNodes];
};

// Gauss-Legendre nodes and weights on [0, 1].
Nodes gaussNodes() {
    Nodes n{};
    constexpr double kPi = 3.14159265358979323846;
    for (int i = 0; i < kNodes; ++i) {
        double z = std::cos(kPi * (i + 0.75) / (kNodes + 0.5)), dp = 1;
        for (int it = 0; it < 100; ++it) {
            double p0 = 1, p1 = z;
            for (int k = 2; k <= kNodes; ++k) {
                const double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            dp = kNodes * (z * p1 - p0) / (z * z - 1);
            const double step = p1 / dp;
            z -= step;
            if (std::fabs(step) < 1e-15) break;
        }
        n.x[i] = 0.5 * (1 + z);
        n.w[i] = 1 / ((1 - z * z) * dp * dp);  // 2 / (...) halved for [0, 1]
    }
    return n;
}

// The Schlick density integrated over the azimuth between an incoming direction of cosine a
// and an outgoing one of cosine b (signed, both against the normal).
double azimuthPhase(double k, double a, double b) {
    const double A = 1 - k * a * b;
    const double B = k * std::sqrt(std::max(0.0, 1 - a * a)) * std::sqrt(std::max(0.0, 1 - b * b));
    const double d = std::max(A * A - B * B, 1e-300);
    return (1 - k * k) * A / (2 * d * std::sqrt(d));
}

// Light travelling into the sheet at |cos| a, leaving at |cos| b on either side.
double bothSides(double k, double a, double b) {
    return azimuthPhase(k, -a, b) + azimuthPhase(k, -a, -b);
}

struct Table {
    std::array<float, kPhases * kIndices * kCosines> s;
    // For the phase function of |k|: the share of the light from each direction that a
    // scatter turns toward the face it entered by (back) or toward the other (on) and that face
    // reflects, over its cosine-weighted mean.
    std::array<float, kPhases * kIndices * kCosines> keptBack, keptOn;
    // Faces that reflect nothing (eta 1): the share of the scatter s(in) p s(out) |cos out|
    // that turns back, and the largest |cos| s(|cos|) of each row.
    std::array<float, kPhases * kCosines> back;
    std::array<float, kPhases> peak;

    // Entered at |cos| mu through a face of index ratio eta, scattered by the faceless spread
    // `bare` and reflected by the face it meets: (1 - F(mu)) s(mu) int p s(x) x F(x) dx toward
    // the entry face (back) and toward the other (on), each over its cosine-weighted mean
    // 2 int kept(mu) mu dmu; 1 where the faces keep nothing.
    static void keptRows(double k, float eta, const Nodes& n, const double* bare, float* back,
                         float* on) {
        double face[kNodes];
        for (int j = 0; j < kNodes; ++j) face[j] = fresnelDielectric(float(n.x[j]), 1, eta);
        auto kept = [&](double mu, bool toward) {
            double sum = 0, all = 0;
            for (int j = 0; j < kNodes; ++j) {
                const double q = n.w[j] * n.x[j] * bare[j];
                sum += azimuthPhase(k, -mu, toward ? n.x[j] : -n.x[j]) * q * face[j];
                all += bothSides(k, mu, n.x[j]) * q;
            }
            return all > 0 ? (1 - fresnelDielectric(float(mu), 1, eta)) * sum / all : 0.0;
        };
        for (const bool toward : {true, false}) {
            double mean = 0;
            for (int i = 0; i < kNodes; ++i) mean += 2 * n.w[i] * n.x[i] * kept(n.x[i], toward);
            float* row = toward ? back : on;
            for (int c = 0; c < kCosines; ++c)
                row[c] = mean > 1e-12 ? float(kept(double(c) / (kCosines - 1), toward) / mean) : 1;
        }
    }

    Table() {
        const Nodes n = gaussNodes();
        double kernel[kNodes][kNodes];
        for (int ik = 0; ik < kPhases; ++ik) {
            const double x = double(ik) / (kPhases - 1);
            const double k = kLargestK * (1 - (1 - x) * (1 - x));
            for (int i = 0; i < kNodes; ++i)
                for (int j = 0; j < kNodes; ++j)
                    kernel[i][j] = bothSides(k, n.x[i], n.x[j]) * n.w[j] * n.x[j];
            // b (K b) = 1 - r, solved by symmetric scaling steps.
            auto solve = [&kernel](const double* pass, double* b) {
                std::copy(pass, pass + kNodes, b);
                for (int it = 0; it < 2000; ++it) {
                    double change = 0;
                    double next[kNodes];
                    for (int i = 0; i < kNodes; ++i) {
                        double kb = 0;
                        for (int j = 0; j < kNodes; ++j) kb += kernel[i][j] * b[j];
                        next[i] = kb > 0 ? std::sqrt(b[i] * pass[i] / kb) : b[i];
                        change =
                            std::max(change, std::fabs(next[i] - b[i]) / std::max(b[i], 1e-12));
                    }
                    std::copy(next, next + kNodes, b);
                    if (change < 1e-9) break;
                }
            };
            // The faceless spread, which the legacy sheet's walk draws its scatters by.
            double ones[kNodes], bare[kNodes];
            std::fill(ones, ones + kNodes, 1.0);
            solve(ones, bare);
            for (int ie = 0; ie < kIndices; ++ie) {
                const float eta = std::exp(kLogEta * (2 * float(ie) / (kIndices - 1) - 1));
                double pass[kNodes], b[kNodes];
                for (int i = 0; i < kNodes; ++i)
                    pass[i] = 1 - fresnelDielectric(float(n.x[i]), 1, eta);
                solve(pass, b);
                const int at = (ik * kIndices + ie) * kCosines;
                keptRows(k, eta, n, bare, &keptBack[at], &keptOn[at]);
                // s = b / (1 - r) = 1 / (K b), extended to the table's cosines.
                float* row = &s[(ik * kIndices + ie) * kCosines];
                for (int c = 0; c < kCosines; ++c) {
                    const double mu = double(c) / (kCosines - 1);
                    double kb = 0;
                    for (int j = 0; j < kNodes; ++j)
                        kb += bothSides(k, mu, n.x[j]) * n.w[j] * n.x[j] * b[j];
                    row[c] = float(kb > 0 ? 1 / kb : 0);
                }
                if (ie != kIndices / 2) continue;
                // eta 1: the faces pass everything, and b is s itself.
                float largest = 0;
                for (int c = 0; c < kCosines; ++c) {
                    const double mu = double(c) / (kCosines - 1);
                    double kb = 0;
                    for (int j = 0; j < kNodes; ++j)
                        kb += azimuthPhase(k, -mu, n.x[j]) * n.w[j] * n.x[j] * b[j];
                    back[ik * kCosines + c] = float(std::clamp(kb * row[c], 0.0, 1.0));
                    // s is read linearly between columns: mu s(mu) stays below this bound.
                    if (c + 1 < kCosines) {
                        const double next = double(c + 1) / (kCosines - 1);
                        largest = std::max(largest, float(next * std::max(row[c], row[c + 1])));
                    }
                }
                peak[ik] = largest;
            }
        }
    }
};

const Table& table() {
    static const Table t;
    return t;
}

// The row position of |k|.
float phaseRow(float k) {
    return (kPhases - 1) * (1 - std::sqrt(std::max(0.0f, 1 - std::fabs(k) / kLargestK)));
}

}  // namespace

float sheetScatterBackShare(float absCosine, float k) {
    const Table& t = table();
    const float fk = phaseRow(k);
    const float fc = std::clamp(absCosine, 0.0f, 1.0f) * (kCosines - 1);
    const int ik = std::min(int(fk), kPhases - 2), ic = std::min(int(fc), kCosines - 2);
    const float ak = std::min(fk - ik, 1.0f), ac = fc - ic;
    float out = 0;
    for (int dk = 0; dk < 2; ++dk) {
        const float* row = &t.back[(ik + dk) * kCosines + ic];
        out += (dk ? ak : 1 - ak) * ((1 - ac) * row[0] + ac * row[1]);
    }
    // A phase function that favours the way back mirrors one that favours the way on.
    return k < 0 ? 1 - out : out;
}

float sheetScatterPeak(float k) {
    const Table& t = table();
    const int ik = std::min(int(phaseRow(k)), kPhases - 2);
    return std::max(t.peak[ik], t.peak[ik + 1]);
}

namespace {

// Read linearly over |k|, log eta and |cos| from one of the tables of kPhases x kIndices rows.
float readRows(const float* rows, float absCosine, float k, float eta) {
    const float fk = phaseRow(k);
    const float le = std::clamp(std::log(std::max(eta, 1e-6f)) / kLogEta, -1.0f, 1.0f);
    const float fe = 0.5f * (le + 1) * (kIndices - 1);
    const float fc = std::clamp(absCosine, 0.0f, 1.0f) * (kCosines - 1);
    const int ik = std::min(int(fk), kPhases - 2), ie = std::min(int(fe), kIndices - 2),
              ic = std::min(int(fc), kCosines - 2);
    const float ak = std::min(fk - ik, 1.0f), ae = fe - ie, ac = fc - ic;
    float out = 0;
    for (int dk = 0; dk < 2; ++dk)
        for (int de = 0; de < 2; ++de) {
            const float* row = &rows[((ik + dk) * kIndices + ie + de) * kCosines + ic];
            const float w = (dk ? ak : 1 - ak) * (de ? ae : 1 - ae);
            out += w * ((1 - ac) * row[0] + ac * row[1]);
        }
    return out;
}

}  // namespace

float sheetScatterScale(float absCosine, float k, float eta) {
    return readRows(table().s.data(), absCosine, k, eta);
}

float sheetKeptLightEnd(float absCosine, float k, float eta) {
    // A phase function that favours the way back turns toward the entry face what one that
    // favours the way on turns away from it.
    const Table& t = table();
    return readRows(k < 0 ? t.keptOn.data() : t.keptBack.data(), absCosine, k, eta);
}

}  // namespace hl::korvel
