/*
 * Gathers the photons that render threads recorded and answers radius queries over them through a
 * two-level grid. The store is sized by allocate, filled list by list with storeThreadPhotons, and
 * then indexed by build, which must run again after positions change. The fine grid is sparse:
 * photons sorted by cell key, plus two parallel arrays naming the occupied cells and their first
 * photons. The small dense coarse grid lets query reject empty places with one lookup. Everything
 * query returns is an index into the unsorted positions and records.
 */
#include "korvel/core/reko/photon_map.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "korvel/core/runtime/dev_log.h"

namespace hl::korvel::reko {

namespace {

// Keys are (z * ny + y) * nx + x; 2^21 cells per axis keep them inside 64 bits. A tiny
// radius in a large scene only gets wider cells (the photons found stay the same).
constexpr double kMaxCellsPerAxis = 2097152.0;

double component(const double3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
float component(const float3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// [-1, 1] to 16 bits and back.
uint32_t snorm16(float v) {
    // Zero has no exact code: 0.5 * 65535 = 32767.5 rounds to 32768, which fromSnorm16 turns back
    // into about 0.000015.
    return uint32_t(std::lround((std::clamp(v, -1.0f, 1.0f) * 0.5f + 0.5f) * 65535.0f));
}
float fromSnorm16(uint32_t u) { return float(u & 0xFFFFu) / 65535.0f * 2.0f - 1.0f; }

}  // namespace

uint32_t packNormal(const float3& n) {
    const float l1 = std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z);
    // A zero or NaN vector has no direction to divide out; it gets the code of the octahedron's
    // centre, which unpacks to nearly +z.
    if (!(l1 > 0)) return snorm16(0) | snorm16(0) << 16;
    float u = n.x / l1, v = n.y / l1;
    if (n.z < 0) {
        // The lower half folds over the diagonals into the square's corners. A zero coordinate
        // must count as positive here: (0, 0, -1) has u = v = 0 and folds to (1, 1), where a sign
        // of 0 would leave it at (0, 0), the code of +z. Both results need the old u and v, hence
        // the temporaries.
        const float fu = (1 - std::fabs(v)) * (u < 0 ? -1.0f : 1.0f);
        const float fv = (1 - std::fabs(u)) * (v < 0 ? -1.0f : 1.0f);
        u = fu;
        v = fv;
    }
    return snorm16(u) | snorm16(v) << 16;
}

float3 unpackNormal(uint32_t packed) {
    float u = fromSnorm16(packed), v = fromSnorm16(packed >> 16);
    const float z = 1 - std::fabs(u) - std::fabs(v);
    if (z < 0) {
        // The fold is its own inverse: (1, 1) gives z = -1 and unfolds to (0, 0), so the normal is
        // (0, 0, -1) again.
        const float fu = (1 - std::fabs(v)) * (u < 0 ? -1.0f : 1.0f);
        const float fv = (1 - std::fabs(u)) * (v < 0 ? -1.0f : 1.0f);
        u = fu;
        v = fv;
    }
    // The point lies on the octahedron |u| + |v| + |z| = 1, not on the sphere, so it needs
    // normalising; its length is at least 1/sqrt(3), so the division is well defined.
    const float l = std::sqrt(u * u + v * v + z * z);
    return {u / l, v / l, z / l};
}

bool PhotonMap::allocate(uint64_t count) {
    // The grid holds indices into the old positions, so it goes before they do.
    releaseGrid();
    m_positions.release();
    m_records.release();
    if (count == 0) return true;
    if (!m_positions.create(count) || !m_records.create(count)) {
        m_positions.release();
        m_records.release();
        return false;
    }
    m_positions.size = count;
    m_records.size = count;
    return true;
}

bool PhotonMap::storeThreadPhotons(const PhotonList& list, uint64_t first) {
    const uint64_t n = list.count();
    // Testing first on its own keeps the unsigned subtraction from wrapping. With room for 10
    // photons and first = 8, a list of 3 fails because only 2 places are left; nothing is written
    // then.
    if (first > m_positions.size || n > m_positions.size - first) return false;
    for (uint64_t i = 0; i < n; ++i) {
        const ThreadPhoton& in = list.photons[i];
        PhotonRecord& out = m_records[first + i];
        out.data = in.data;
        out.unused[0] = out.unused[1] = 0;
        m_positions[first + i] = {in.position[0], in.position[1], in.position[2]};
    }
    return true;
}

// Drops the index but keeps positions and records, so build can start over or back out of a failed
// allocation with queries finding nothing.
void PhotonMap::releaseGrid() {
    m_sorted.release();
    m_cellKeys.release();
    m_cellStarts.release();
    m_coarseGrid.release();
    m_cellCount = 0;
    m_coarse = 0;
    m_n[0] = m_n[1] = m_n[2] = 0;
    m_built = false;
}

// floor rather than a plain cast: a coordinate 0.3 cells below the minimum gives -1, where
// truncation would give 0 and pass it off as inside. Both build and query use this mapping, so
// they agree on a photon's cell.
int64_t PhotonMap::fineCell(double p, int axis) const {
    return static_cast<int64_t>(
        std::floor((p - m_min[axis]) * m_inverseExtent[axis] * double(m_n[axis])));
}

bool PhotonMap::build(bool log, float radius, bool releaseFirst) {
    if (releaseFirst) {
        releaseGrid();
        m_records.release();
        m_positions.release();
    }
    releaseGrid();
    const uint64_t count = m_positions.size;
    if (count == 0) return true;
    const float r = std::max(radius, 1e-9f);
    m_radius = r;
    const auto begin = std::chrono::steady_clock::now();
    if (log) logDev("Creating PM with np: %d: r: %f", static_cast<int>(count), double(r));

    // Bounds of the positions, widened by two radii.
    for (int a = 0; a < 3; ++a) {
        double lo = component(m_positions[0], a), hi = lo;
        for (uint64_t i = 1; i < count; ++i) {
            const double p = component(m_positions[i], a);
            lo = std::min(lo, p);
            hi = std::max(hi, p);
        }
        // A point closer than r to a photon lies less than r outside the photons' bounds, and its
        // own search box reaches r further. Two radii therefore keep the box of such a query
        // inside the grid.
        m_min[a] = lo - 2.0 * r;
        m_max[a] = hi + 2.0 * r;
        m_inverseExtent[a] = 1.0 / (m_max[a] - m_min[a]);
    }
    const double m = std::max({m_max[0] - m_min[0], m_max[1] - m_min[1], m_max[2] - m_min[2]});
    if (!(m > 0.0)) return true;

    // Cells at least two radii wide.
    const double t = std::floor(m / (2.0 * double(r)));
    // Extents 10.5 and 5 with r = 0.5 give t = 10, so the axes get 10 cells of 1.05 and
    // floor(4.76) = 4 cells of 1.25, none narrower than 2r. A search box of radius r then spans at
    // most two cells per axis, eight in all.
    for (int a = 0; a < 3; ++a) {
        const double n = std::min(std::floor(t * (m_max[a] - m_min[a]) / m), kMaxCellsPerAxis);
        m_n[a] = n < 2.0 ? 1u : static_cast<uint32_t>(n);
    }

    if (!m_sorted.create(count)) {
        releaseGrid();
        return false;
    }
    m_sorted.size = count;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t c[3];
        bool inside = true;
        for (int a = 0; a < 3; ++a) {
            const int64_t v = fineCell(component(m_positions[i], a), a);
            inside = inside && v >= 0 && v < int64_t(m_n[a]);
            c[a] = static_cast<uint64_t>(v);
        }
        // With 10 x 5 cells in x and y, cell (3, 2, 1) gets key (1 * 5 + 2) * 10 + 3 = 73. A
        // photon outside the grid falls back to key 0, so no key is formed from a negative cell.
        const uint64_t key = inside ? (c[2] * m_n[1] + c[1]) * m_n[0] + c[0] : 0;
        m_sorted[i] = {key, static_cast<uint32_t>(i)};
    }
    // Sorting makes each cell one contiguous run and leaves the keys ascending, which the binary
    // search in query depends on.
    std::sort(m_sorted.begin(), m_sorted.end(),
              [](const KeyedPhoton& a, const KeyedPhoton& b) { return a.key < b.key; });

    // The occupied cells and where their photons start.
    uint64_t cells = 0;
    for (uint64_t i = 0; i < count; ++i) cells += i == 0 || m_sorted[i].key != m_sorted[i - 1].key;
    if (!m_cellKeys.create(cells) || !m_cellStarts.create(cells)) {
        releaseGrid();
        return false;
    }
    m_cellKeys.size = m_cellStarts.size = cells;
    // Sorted keys 5, 5, 9 become cell keys {5, 9} and starts {0, 2}; a run ends where the next one
    // starts, the last at the end of m_sorted.
    for (uint64_t i = 0, k = 0; i < count; ++i) {
        if (i == 0 || m_sorted[i].key != m_sorted[i - 1].key) {
            m_cellKeys[k] = m_sorted[i].key;
            m_cellStarts[k] = static_cast<uint32_t>(i);
            ++k;
        }
    }
    m_cellCount = cells;

    // The coarse grid marks the cells that some photon's box touches.
    const int32_t f = std::clamp(static_cast<int32_t>(0.0625f / r), 8, 40);
    // The resolution follows the radius within limits: r = 0.005 gives 12 cells per axis, r = 0.01
    // is raised to 8 and r = 0.001 is cut to 40, so the grid takes at most 64000 bytes.
    const uint64_t coarseBytes = uint64_t(f) * f * f;
    if (!m_coarseGrid.create(coarseBytes)) {
        releaseGrid();
        return false;
    }
    m_coarseGrid.size = coarseBytes;
    std::memset(m_coarseGrid.data, 0, coarseBytes);
    m_coarse = static_cast<uint32_t>(f);
    auto coarse = [&](double p, int a) {
        const double v = std::floor((p - m_min[a]) * m_inverseExtent[a] * f);
        return static_cast<int32_t>(std::clamp(v, 0.0, double(f - 1)));
    };
    // Marking the whole box p - r to p + r, not just the photon's own cell, is what lets query
    // trust an unmarked cell: no photon is closer than r to any point in it.
    for (uint64_t i = 0; i < count; ++i) {
        int32_t lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            const double p = component(m_positions[i], a);
            lo[a] = coarse(p - r, a);
            hi[a] = coarse(p + r, a);
        }
        for (int32_t z = lo[2]; z <= hi[2]; ++z) {
            for (int32_t y = lo[1]; y <= hi[1]; ++y) {
                for (int32_t x = lo[0]; x <= hi[0]; ++x) m_coarseGrid[(z * f + y) * f + x] = 1;
            }
        }
    }
    m_built = true;
    if (log) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                .count();
        logDev("pm computed in %f s", ms * 0.001);
    }
    return true;
}

uint32_t PhotonMap::query(uint32_t* out, const double3& point, const double3& normal, float radius,
                          float slab, uint64_t* total) const {
    if (total) *total = 0;
    if (!m_built || m_positions.size == 0 || radius == 0.0f) return 0;
    const int32_t f = static_cast<int32_t>(m_coarse);
    int64_t cc[3];
    for (int a = 0; a < 3; ++a) {
        const double u = (component(point, a) - m_min[a]) * m_inverseExtent[a];
        // Written as a negation so that a NaN coordinate is rejected too.
        if (!(u >= 0.0 && u < 1.0)) return 0;
        cc[a] = std::min<int64_t>(static_cast<int64_t>(u * f), f - 1);
    }
    if (!m_coarseGrid[(cc[2] * f + cc[1]) * f + cc[0]]) return 0;
    // The coarse marks reach only as far as the radius given to build, so a larger query radius
    // does not widen the accepted distance.
    const float within = std::min(m_radius, radius);
    const float s = within * within;

    int64_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = fineCell(component(point, a) - radius, a);
        hi[a] = fineCell(component(point, a) + radius, a);
        if (lo[a] < 0 || hi[a] >= int64_t(m_n[a])) return 0;
    }
    // Past a full list the indices kept are an even sample of all the accepted photons (a
    // reservoir, drawn from a generator seeded by the point), so that the estimate, scaled by
    // their total, keeps the share of those left out wherever they lie in the disc.
    uint64_t state = 0x9e3779b97f4a7c15ull;
    for (int a = 0; a < 3; ++a) {
        const double c = component(point, a);
        uint64_t bits = 0;
        std::memcpy(&bits, &c, sizeof bits);
        state = (state ^ bits) * 0xbf58476d1ce4e5b9ull;
    }
    uint64_t accepted = 0;
    uint32_t found = 0;
    for (int64_t z = lo[2]; z <= hi[2]; ++z) {
        for (int64_t y = lo[1]; y <= hi[1]; ++y) {
            for (int64_t x = lo[0]; x <= hi[0]; ++x) {
                const uint64_t key = (uint64_t(z) * m_n[1] + uint64_t(y)) * m_n[0] + uint64_t(x);
                const uint64_t* keys = m_cellKeys.data;
                const uint64_t* it = std::lower_bound(keys, keys + m_cellCount, key);
                // A key that is absent belongs to a cell without photons.
                if (it == keys + m_cellCount || *it != key) continue;
                const uint64_t cell = uint64_t(it - keys);
                const uint64_t end =
                    cell + 1 < m_cellCount ? m_cellStarts[cell + 1] : m_sorted.size;
                for (uint64_t k = m_cellStarts[cell]; k < end; ++k) {
                    const uint32_t index = m_sorted[k].index;
                    const float3& q = m_positions[index];
                    const double dx = q.x - point.x, dy = q.y - point.y, dz = q.z - point.z;
                    if (dx * dx + dy * dy + dz * dz >= double(s)) continue;
                    // This is the distance from the plane only if normal has unit length; a longer
                    // one would thin the slab.
                    if (std::fabs(dx * normal.x + dy * normal.y + dz * normal.z) >= double(slab)) {
                        continue;
                    }
                    if (found < kMaxResults) {
                        out[found++] = index;
                    } else {
                        // Here accepted counts the photons before this one, which takes a random
                        // slot with probability 255 / (accepted + 1). After 509 accepted photons,
                        // pick falls in 0 .. 509 and the 510th is kept half the time.
                        state = state * 6364136223846793005ull + 1442695040888963407ull;
                        // The generator's high bits: its low ones repeat over short periods.
                        const uint64_t pick = ((state >> 32) * (accepted + 1)) >> 32;
                        if (pick < kMaxResults) out[pick] = index;
                    }
                    ++accepted;
                }
            }
        }
    }
    if (total) *total = accepted;
    return found;
}

}  // namespace hl::korvel::reko
