// Computes the energy-compensation tables of the rough interfaces and writes them as the two
// stored blocks the render core embeds:
//
//   make_bsdf_tables <block A file> <block B file> [samples per cell]
//
// For every roughness r = (i + 1/2) / 256 and viewing cosine mu = (j + 1/2) / 256, visible
// normals are drawn from a rank-1 lattice (the run is deterministic) with the renderer's own
// sampler and masking term, and accepted as its retrying sampler accepts them:
//   E  the fraction of normals accepted (the normalisation of the single-scattering lobe);
//   VB 1 - the mean masking G1(wi, m) of the accepted normals; VA = VB / mean(wi.z);
//   P, Q the same missing energy for the dielectric interface (reflection and refraction with
//        their Fresnel weights and acceptance tests) at the geometric centre of each of the 16
//        index bins, with the ratio 1 / eta (P) and eta (Q).
// Each block is a sequence of raw file blocks with zlib payloads: A holds (E, VA, VB) per cell,
// B holds P_0, Q_0, ..., P_15, Q_15.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "hl/compress.h"
#include "korvel/core/materials/bsdf_tables.h"
#include "korvel/core/materials/fresnel.h"
#include "korvel/core/materials/half_vector_sampling.h"
#include "korvel/core/materials/microfacet.h"
#include "raw_block.h"

using namespace hl::korvel;

namespace {

constexpr int kSteps = 256;
constexpr int kBins = 16;
constexpr double kGolden = 0.61803398874989484820;

struct Cell {
    float e, va, vb;
    float p[kBins], q[kBins];
};

double dot3(const double3& a, const double3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Energy the dielectric lobe returns for the visible normal m, as the expectation over its
// choice between reflection and refraction.
double dielectricEnergy(const double3& wo, const double3& m, const double3& r, double gR,
                        float ratio, const float2& rough) {
    const double c = dot3(wo, m);
    const float f = fresnelDielectric(float(c), ratio, 1);
    const float e = reflectChoiceProbability(f);
    const double reflected = e > 0 ? f * gR : 0;
    if (e >= 1) return reflected;
    const double k = 1 - (1 - c * c) * double(ratio) * ratio;
    if (k < 0) return reflected;
    const double s = c * ratio - std::sqrt(k);
    const double3 q{s * m.x - ratio * wo.x, s * m.y - ratio * wo.y, s * m.z - ratio * wo.z};
    if (q.z >= -1e-6) return reflected + (1 - e) * f * gR;  // grazing: reflect instead
    const double qm = dot3(q, m);
    const double mirrorZ = 2 * qm * m.z - q.z;
    if (dot3(wo, q) > 0 || mirrorZ > -1e-6) return reflected;
    const double b = refractionMaskingFade(ratio, 1);
    return reflected + (1 - f) * (b * ggxMasking(q, m, rough) + 1 - b);
}

void computeRow(int i, int samples, const float* centres, Cell* row) {
    const float r = (i + 0.5f) / kSteps;
    const float2 rough{r, r};
    for (int j = 0; j < kSteps; ++j) {
        const double mu = (j + 0.5) / kSteps;
        const double3 wo{std::sqrt(1 - mu * mu), 0, mu};
        uint64_t accepted = 0;
        double sumG = 0, sumZ = 0, sumP[kBins] = {}, sumQ[kBins] = {};
        for (int s = 0; s < samples; ++s) {
            const double2 u{(s + 0.5) / samples, std::fmod(0.5 + s * kGolden, 1.0)};
            double3 m;
            ggxSampleVisibleNormal(m, wo, rough, u);
            const double c = dot3(wo, m);
            const double3 wi{2 * c * m.x - wo.x, 2 * c * m.y - wo.y, 2 * c * m.z - wo.z};
            if (!(m.z >= 1e-6 && c >= 1e-6 && wi.z >= 1e-6)) continue;
            ++accepted;
            const double g = ggxMasking(wi, m, rough);
            sumG += g;
            sumZ += wi.z;
            for (int b = 0; b < kBins; ++b) {
                sumP[b] += dielectricEnergy(wo, m, wi, g, 1 / centres[b], rough);
                sumQ[b] += dielectricEnergy(wo, m, wi, g, centres[b], rough);
            }
        }
        Cell& cell = row[j];
        if (accepted == 0) {
            cell = Cell{1, 0, 0, {}, {}};
            continue;
        }
        const double n = double(accepted);
        cell.e = float(n / samples);
        const double vb = std::max(0.0, 1 - sumG / n);
        cell.vb = float(vb);
        cell.va = float(vb / (sumZ / n));
        for (int b = 0; b < kBins; ++b) {
            cell.p[b] = float(std::max(0.0, 1 - sumP[b] / n));
            cell.q[b] = float(std::max(0.0, 1 - sumQ[b] / n));
        }
    }
}

// One raw file block: "." kind "." size "." stored size "." then the zlib data.
bool appendRawBlock(std::vector<unsigned char>& out, const std::vector<float>& values) {
    const uint64_t size = values.size() * sizeof(float);
    const hl::ds::Vector<unsigned char> packed = hl::compress(values.data(), size, false);
    if (packed.size() == 0) return false;
    const uint64_t stored = packed.size();
    appendRawBlockHeader(out, size, stored);
    out.insert(out.end(), packed.cdata(), packed.cdata() + stored);
    return true;
}

bool writeFile(const char* path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: make_bsdf_tables <block A> <block B> [samples per cell]\n");
        return 2;
    }
    const int samples = argc == 4 ? std::atoi(argv[3]) : 4096;
    if (samples <= 0) return 2;

    // Geometric bin centres; the last bin is open above and takes 4.
    float centres[kBins];
    const float* bounds = iorBinBounds();
    for (int b = 0; b < kBins; ++b) {
        const float lower = b == 0 ? 1.0f : bounds[b - 1];
        centres[b] = b == kBins - 1 ? 4.0f : std::sqrt(lower * bounds[b]);
    }

    std::vector<Cell> cells(kSteps * kSteps);
    const unsigned workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w) {
        pool.emplace_back([&, w] {
            for (int i = int(w); i < kSteps; i += int(workers))
                computeRow(i, samples, centres, cells.data() + i * kSteps);
        });
    }
    for (std::thread& t : pool) t.join();

    std::vector<float> a(cells.size() * 3);
    for (size_t k = 0; k < cells.size(); ++k) {
        a[3 * k] = cells[k].e;
        a[3 * k + 1] = cells[k].va;
        a[3 * k + 2] = cells[k].vb;
    }
    std::vector<unsigned char> blockA, blockB;
    bool ok = appendRawBlock(blockA, a);
    std::vector<float> column(cells.size());
    for (int b = 0; b < kBins && ok; ++b) {
        for (size_t k = 0; k < cells.size(); ++k) column[k] = cells[k].p[b];
        ok = appendRawBlock(blockB, column);
        for (size_t k = 0; k < cells.size(); ++k) column[k] = cells[k].q[b];
        ok = ok && appendRawBlock(blockB, column);
    }
    if (!ok || !writeFile(argv[1], blockA) || !writeFile(argv[2], blockB)) {
        std::fprintf(stderr, "make_bsdf_tables: cannot write the blocks\n");
        return 1;
    }
    for (const auto& [i, j] : {std::pair{0, 0}, {0, 16}, {128, 128}, {255, 0}, {255, 255}}) {
        const Cell& c = cells[i * kSteps + j];
        std::printf("(%3d, %3d): E %.4f VA %.4f VB %.4f  P0 %.4f Q0 %.4f P15 %.5f Q15 %.5f\n", i, j,
                    c.e, c.va, c.vb, c.p[0], c.q[0], c.p[15], c.q[15]);
    }
    return 0;
}
