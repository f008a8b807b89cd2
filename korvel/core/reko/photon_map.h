#pragma once

#include <cstdint>

#include "korvel/core/runtime/core_vector.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel::reko {

/// What a photon holds besides its position: its colour (for each of the three reflectance
/// rows, the XYZ of its power times that row at its path's wavelengths, which any reflectance of
/// those rows turns into the XYZ it sends back, whatever the light's spectrum), the direction
/// back toward the light, and its facing and geometric normals, each packed into two 16-bit
/// octahedral coordinates (the colour takes the room the normals' floats had).
struct PhotonData {
    float colour[9];
    float direction[3];
    uint32_t facingNormal;
    uint32_t geometricNormal;
};

/// A unit vector's two 16-bit octahedral coordinates, and the unit vector they stand for.
uint32_t packNormal(const float3& n);
float3 unpackNormal(uint32_t packed);

/// One photon as a render thread records it.
struct ThreadPhoton {
    PhotonData data;
    float position[3];
};

/// The photons one render thread left during a pass.
struct PhotonList {
    /// False when the list cannot grow (the photon is dropped).
    bool add(const ThreadPhoton& photon) { return photons.push_back(photon) != nullptr; }
    void clear() { photons.size = 0; }
    uint64_t count() const { return photons.size; }

    Vector<ThreadPhoton> photons;
};

/// The stored record of a photon: its data and two zeros.
struct alignas(32) PhotonRecord {
    PhotonData data;
    uint32_t unused[2];
};

static_assert(sizeof(PhotonRecord) == 64);

/// The photons of all render threads of a pass, with a uniform grid for radius queries.
class PhotonMap {
public:
    /// Most indices one query returns; the caller's array holds `kMaxResults + 1`.
    static constexpr uint32_t kMaxResults = 255;

    /// Sizes the positions and records for `count` photons; false when memory is short (the
    /// store is then empty).
    bool allocate(uint64_t count);
    /// Copies `list` to the store from index `first` on; false when it does not fit.
    bool storeThreadPhotons(const PhotonList& list, uint64_t first);
    /// Builds the grid over the stored positions for radius `radius` (at least 1e-9). With
    /// `releaseFirst` the grid, records and positions are freed first (nothing is built then).
    /// False when memory is short; queries then find nothing.
    bool build(bool log, float radius, bool releaseFirst);
    /// The indices (at most `kMaxResults`) of the photons closer to `point` than `radius` and
    /// within `slab` of the plane through it with normal `normal`; returns the count. When more
    /// are there, the indices are an even sample of them all, and `total` (when given) receives
    /// how many there were.
    uint32_t query(uint32_t* out, const double3& point, const double3& normal, float radius,
                   float slab, uint64_t* total = nullptr) const;

    uint64_t photonCount() const { return m_positions.size; }
    const PhotonRecord& record(uint64_t i) const { return m_records[i]; }
    const float3& position(uint64_t i) const { return m_positions[i]; }
    /// Fine cells per axis and coarse cells per axis of the built grid (0 when none).
    uint32_t cellsX() const { return m_n[0]; }
    uint32_t cellsY() const { return m_n[1]; }
    uint32_t cellsZ() const { return m_n[2]; }
    uint32_t coarseCells() const { return m_coarse; }
    bool built() const { return m_built; }

private:
    struct KeyedPhoton {
        uint64_t key;
        uint32_t index;
    };

    void releaseGrid();
    // The fine cell of coordinate `p` on `axis`, unclamped.
    int64_t fineCell(double p, int axis) const;

    Vector<float3> m_positions;
    Vector<PhotonRecord, 32> m_records;
    float m_radius = 0;
    double m_min[3] = {0, 0, 0};
    double m_max[3] = {0, 0, 0};
    double m_inverseExtent[3] = {0, 0, 0};
    uint32_t m_n[3] = {0, 0, 0};
    Vector<KeyedPhoton> m_sorted;
    Vector<uint64_t> m_cellKeys;
    Vector<uint32_t> m_cellStarts;
    uint64_t m_cellCount = 0;
    Vector<uint8_t> m_coarseGrid;
    uint32_t m_coarse = 0;
    bool m_built = false;
};

}  // namespace hl::korvel::reko
