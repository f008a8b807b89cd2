#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "korvel_sdk/vector2d.h"

// The per-pixel gather records of the caustic estimate: each keeps its own gathering radius
// and shrinks it when the photons it gathers do not spread evenly over its disc.
namespace hl::korvel::reko {

/// One place at which a pixel gathers photons, with the histogram that judges its radius.
struct GatherRecord {
    static constexpr uint32_t kBins = 8;
    static constexpr uint32_t kRings = 2;

    float3 normal;  ///< frame of the surface where the record was made
    float3 tangent;
    float3 bitangent;
    float3 position;
    /// Photon counts per ring and angular bin; ring k covers squared distances from k/2 to
    /// (k + 1)/2 of the squared radius.
    float histogram[kRings][kBins] = {};
    uint32_t photonsSeen = 0;  ///< since the last test
    float nextTest = 0;        ///< photons before the next test; 0 until the first estimate
    float radius = 0;
    float minimumRadius = 0;

    /// Counts one photon at `p` found by a query of `queryCount` photons, and shrinks the
    /// radius when the test that is due finds the outer ring uneven.
    void addPhoton(const float3& p, uint32_t queryCount);
    /// Whether the disc up to each ring holds its photons evenly (chi-square at 0.95).
    void uniformRings(bool pass[kRings]) const;
};

/// A pixel's records, in the order they were made: a list that grows to at most four. Most
/// pixels hold one, so each holds only what it made (an inline four would cost a pixel about
/// half a kilobyte); it grows only when a record is added.
struct GatherCell {
    static constexpr uint32_t kCapacity = 4;
    std::unique_ptr<GatherRecord[]> records;
    uint32_t count = 0;

    /// Adds `record` by the cache's rule: an empty cell takes it; a cell of one to three
    /// records appends a copy for every record (those appended now included) that lies
    /// farther than `separation` from it; a full cell takes nothing. False when memory is
    /// short: the cell keeps what it held.
    bool add(const GatherRecord& record, float separation);
};

/// One cell per pixel of the render region. Each pixel is rendered by one worker at a time,
/// so cells take no lock; a cell's records are allocated when its pixel first needs one.
class GatherGrid {
public:
    /// `size` empty cells; false when memory is short.
    bool create(uint2 size);
    /// The cell of pixel (x, y); null outside the grid.
    GatherCell* cell(uint32_t x, uint32_t y);
    uint2 size() const { return m_size; }
    /// True for the first cell since `create` that could not take its records.
    bool firstShortage() { return !m_short.exchange(true, std::memory_order_relaxed); }

private:
    std::unique_ptr<GatherCell[]> m_cells;
    uint2 m_size{0, 0};
    std::atomic<bool> m_short{false};
};

/// The 0.95 quantile of the chi-square distribution with `dof` degrees of freedom (1 to 15;
/// 100 for 0).
float chiSquare95(uint32_t dof);

}  // namespace hl::korvel::reko
