/*
 * Grows and shrinks the discs in which pixels gather photons. `addPhoton` sorts each photon into a
 * ring and angular bin of its record, and once enough have come `uniformRings` compares the bins
 * with an even spread through `chiSquare95`; a failed test shrinks the radius and starts the count
 * anew. Records live in the grid's cells, which `create` must have made before `cell` returns one.
 */
#include "korvel/core/reko/caustic_estimate.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace hl::korvel::reko {

namespace {

// 0.95 quantiles of chi-square for 0 to 15 degrees of freedom (0 stands for "no test": 100).
// 9 to 14 are from the NIST/SEMATECH e-Handbook of Statistical Methods, table of upper
// critical values of the chi-square distribution.
constexpr float kChiSquare95[16] = {100.0f,   3.84146f,  5.99146f,  7.81473f,
                                    9.48773f, 11.0705f,  12.59159f, 14.06714f,
                                    15.50731f, 16.91898f, 18.30704f, 19.67514f,
                                    21.02607f, 22.36203f, 23.68479f, 24.99579f};

float dot(const float3& a, const float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float squaredDistance(const float3& a, const float3& b) {
    const float3 d{a.x - b.x, a.y - b.y, a.z - b.z};
    return dot(d, d);
}

}  // namespace

float chiSquare95(uint32_t dof) { return dof < 16 ? kChiSquare95[dof] : kChiSquare95[15]; }

// Sums run on from ring to ring, so `pass[1]` judges the whole disc. With s photons in n bins, n *
// q / s - s is the chi-square statistic against s / n per bin: eight photons in one of ring 0's
// eight bins give 8 * 64 / 8 - 8 = 56, above 14.07, and fail; one in each gives 0.
void GatherRecord::uniformRings(bool pass[kRings]) const {
    float s = 0, q = 0;
    for (uint32_t k = 0; k < kRings; ++k) {
        for (uint32_t b = 0; b < kBins; ++b) {
            s += histogram[k][b];
            q += histogram[k][b] * histogram[k][b];
        }
        const float n = float(kBins * (k + 1));
        pass[k] = s == 0 || n * q / s - s < chiSquare95(kBins * (k + 1) - 1);
    }
}

void GatherRecord::addPhoton(const float3& p, uint32_t queryCount) {
    const float3 d{p.x - position.x, p.y - position.y, p.z - position.z};
    const float h = dot(d, normal);
    const float3 o{d.x - h * normal.x, d.y - h * normal.y, d.z - h * normal.z};
    const float s = dot(o, o);
    float a = std::atan2(dot(o, bitangent), dot(o, tangent));
    if (a < 0) a += 6.2831855f;
    // An angle that rounds up to the full turn would give bin 8, hence the clamp.
    const uint32_t bin = std::min(uint32_t(a / 6.2831855f * float(kBins)), kBins - 1);
    const float r2 = radius * radius;
    const uint32_t ring =
        r2 > 0 ? std::min<uint32_t>(kRings - 1, uint32_t(s / r2 * float(kRings))) : kRings - 1;
    histogram[ring][bin] += 1;

    ++photonsSeen;
    if (nextTest == 0) nextTest = float(queryCount);
    if (nextTest <= float(photonsSeen)) {
        bool pass[kRings];
        uniformRings(pass);
        // After a pass nothing is reset, so the test runs again at the next photon. After a
        // failure the counts must go, because they were binned by the old radius.
        if (!pass[kRings - 1]) {
            std::fill(&histogram[0][0], &histogram[0][0] + kRings * kBins, 0.0f);
            photonsSeen = 0;
            nextTest *= 1.2f;
            // The square root of 0.8, used when the inner ring fails too; if it passes, the radius
            // shrinks to its edge, sqrt(1 / 2).
            float scale = 0.8944272f;
            for (uint32_t k = kRings - 1; k-- > 0;) {
                if (pass[k]) {
                    scale = std::sqrt(float(k + 1) / float(kRings));
                    break;
                }
            }
            radius *= scale;
        }
    }
    radius = std::max(radius, minimumRadius);
}

bool GatherCell::add(const GatherRecord& record, float separation) {
    // The copies lie at the record's own position, so only the records held before can call
    // for one: the list grows once, to its new length.
    const float limit = separation * separation;
    uint32_t grown = count == 0 ? 1 : count;
    for (uint32_t i = 0; i < count && grown < kCapacity; ++i)
        if (squaredDistance(records[i].position, record.position) > limit) ++grown;
    if (grown == count) return true;
    std::unique_ptr<GatherRecord[]> list(new (std::nothrow) GatherRecord[grown]);
    if (!list) return false;
    std::copy(records.get(), records.get() + count, list.get());
    std::fill(list.get() + count, list.get() + grown, record);
    records = std::move(list);
    count = grown;
    return true;
}

bool GatherGrid::create(uint2 size) {
    m_cells.reset();
    // The size stays zero until the cells exist, so after a failure `cell` returns null instead of
    // indexing a null array.
    m_size = {0, 0};
    m_short.store(false, std::memory_order_relaxed);
    const uint64_t n = uint64_t(size.x) * size.y;
    if (n == 0) return true;
    m_cells.reset(new (std::nothrow) GatherCell[n]);
    if (!m_cells) return false;
    m_size = size;
    return true;
}

GatherCell* GatherGrid::cell(uint32_t x, uint32_t y) {
    if (x >= m_size.x || y >= m_size.y) return nullptr;
    return &m_cells[uint64_t(y) * m_size.x + x];
}

}  // namespace hl::korvel::reko
