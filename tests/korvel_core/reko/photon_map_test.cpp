/*
 * Checks a grid-backed photon store by filling it with known points and comparing the indices that
 * a disc query returns. Photons go into a list, are stored at offset 0 and are then indexed by a
 * build, so a result index is the photon's position in the input vector, and the expectations rest
 * on that. Expected sets come from hand-placed points, seeded random clusters or a brute-force
 * scan. No map is shared between tests.
 */
#include "korvel/core/reko/photon_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hl/random.h"

namespace hl::korvel::reko {
namespace {

// The tag makes the payload recognisable: colour runs from tag to tag + 8 and direction from tag +
// 9 to tag + 11, so tag 10 gives colour[8] = 18 and direction[2] = 21.
ThreadPhoton photonAt(float x, float y, float z, float tag = 0) {
    ThreadPhoton p{};
    for (int i = 0; i < 9; ++i) p.data.colour[i] = tag + float(i);
    for (int i = 0; i < 3; ++i) p.data.direction[i] = tag + float(9 + i);
    p.data.facingNormal = packNormal({0, 0, 1});
    p.data.geometricNormal = packNormal({0, 0.6f, -0.8f});
    p.position[0] = x;
    p.position[1] = y;
    p.position[2] = z;
    return p;
}

// Room is allocated before the list is stored, and the build comes last because it indexes what is
// stored. A failed ASSERT_TRUE leaves only this helper, so the calling test still goes on. The
// list dies on return; the map must hold its own records by then.
void fill(PhotonMap& map, const std::vector<ThreadPhoton>& photons, float radius) {
    PhotonList list;
    for (const ThreadPhoton& p : photons) ASSERT_TRUE(list.add(p));
    ASSERT_TRUE(map.allocate(photons.size()));
    ASSERT_TRUE(map.storeThreadPhotons(list, 0));
    ASSERT_TRUE(map.build(false, radius, false));
}

uint32_t query(const PhotonMap& map, std::vector<uint32_t>& out, double3 p, double3 n, float radius,
               float slab) {
    // The filler is no valid index here, so a slot that is counted but never written shows up as a
    // wrong result after the resize.
    out.assign(PhotonMap::kMaxResults + 1, 0xFFFFFFFFu);
    const uint32_t count = map.query(out.data(), p, n, radius, slab);
    out.resize(count);
    return count;
}

TEST(PhotonMap, SinglePhotonIsFoundAtItsPositionAndRecordsAreCopied) {
    PhotonMap map;
    fill(map, {photonAt(1, 2, 3, 10)}, 0.1f);
    ASSERT_TRUE(map.built());
    EXPECT_GE(map.cellsX(), 1u);
    EXPECT_GE(map.cellsY(), 1u);
    EXPECT_GE(map.cellsZ(), 1u);
    std::vector<uint32_t> out;
    EXPECT_EQ(query(map, out, {1, 2, 3}, {0, 0, 1}, 0.1f, 0.01f), 1u);
    EXPECT_EQ(out[0], 0u);
    const PhotonRecord& r = map.record(0);
    EXPECT_EQ(r.data.colour[8], 18.0f);
    EXPECT_EQ(r.data.direction[2], 21.0f);
    // The normals come back within a 16-bit step.
    const float3 facing = unpackNormal(r.data.facingNormal);
    const float3 geometric = unpackNormal(r.data.geometricNormal);
    EXPECT_NEAR(facing.z, 1.0f, 1e-6f);
    EXPECT_NEAR(geometric.y, 0.6f, 1e-4f);
    EXPECT_NEAR(geometric.z, -0.8f, 1e-4f);
    EXPECT_EQ(r.unused[0], 0u);
    EXPECT_EQ(r.unused[1], 0u);
    // Far outside the grid: nothing.
    EXPECT_EQ(query(map, out, {50, 2, 3}, {0, 0, 1}, 0.1f, 0.01f), 0u);
}

TEST(PhotonMap, RadiusAndSlabAreStrict) {
    PhotonMap map;
    // At exactly the radius (0.5 is exact in both precisions); 0.3 above the tangent plane;
    // 0.3 within the plane; 0.05 above it.
    fill(map,
         {photonAt(0.5f, 0, 0), photonAt(0, 0, 0.3f), photonAt(0, 0.3f, 0), photonAt(0, 0, 0.05f)},
         0.5f);
    std::vector<uint32_t> out;
    query(map, out, {0, 0, 0}, {0, 0, 1}, 0.5f, 0.1f);
    std::sort(out.begin(), out.end());
    // Photon 0 fails the radius test, as 0.25 < 0.25 is false. Photon 1 passes it with 0.09 but
    // fails the slab, as 0.3 < 0.1 is false.
    EXPECT_EQ(out, (std::vector<uint32_t>{2, 3}));
}

TEST(PhotonMap, AQueryKeepsAtMost255) {
    PhotonMap map;
    std::vector<ThreadPhoton> photons;
    PcgRng rng(7);
    for (int i = 0; i < 300; ++i) {
        photons.push_back(photonAt(0.01f * rng.uniformFloat(), 0.01f * rng.uniformFloat(), 0));
    }
    fill(map, photons, 0.05f);
    std::vector<uint32_t> out;
    // No photon is farther than about 0.0071 from the query point, so all 300 qualify and only the
    // cap limits the count.
    EXPECT_EQ(query(map, out, {0.005, 0.005, 0}, {0, 0, 1}, 0.05f, 0.01f), 255u);
    std::sort(out.begin(), out.end());
    // In a sorted list a repeated index would be adjacent to its twin, so reaching the end proves
    // that none was returned twice.
    EXPECT_EQ(std::adjacent_find(out.begin(), out.end()), out.end());
}

// A disc holding more photons than a query returns gives an even sample of them and their
// total: keeping the first ones the grid met took the share of the rest from the estimate
// wherever the grid met them late. Two clusters of 300 photons, one in each half of the disc,
// each keep about half of the 255.
TEST(PhotonMap, AFullQueryKeepsAnEvenSampleAndCountsThemAll) {
    PhotonMap map;
    std::vector<ThreadPhoton> photons;
    PcgRng rng(11);
    for (int i = 0; i < 600; ++i) {
        // The clusters span x from -0.08 to -0.06 and from 0.06 to 0.08. The farthest corner is
        // about 0.081 from the query point, inside the radius of 0.1, so the total must be 600.
        const float x = (i < 300 ? -0.08f : 0.06f) + 0.02f * rng.uniformFloat();
        photons.push_back(photonAt(x, 0.02f * rng.uniformFloat(), 0));
    }
    fill(map, photons, 0.1f);
    std::vector<uint32_t> out(PhotonMap::kMaxResults + 1);
    uint64_t total = 0;
    const uint32_t count = map.query(out.data(), {0, 0.01, 0}, {0, 0, 1}, 0.1f, 0.01f, &total);
    ASSERT_EQ(count, PhotonMap::kMaxResults);
    EXPECT_EQ(total, 600u);
    out.resize(count);
    std::sort(out.begin(), out.end());
    EXPECT_EQ(std::adjacent_find(out.begin(), out.end()), out.end());
    const auto first = std::count_if(out.begin(), out.end(), [](uint32_t i) { return i < 300; });
    // Indices below 300 are the left cluster. A uniform random draw of 255 from the 600 has a
    // standard deviation near 6, so 25 allows about four of them.
    EXPECT_NEAR(double(first), count / 2.0, 25.0);

    // Fewer photons than the query holds: all of them, and their number.
    const uint32_t few = map.query(out.data(), {-0.07, 0.01, 0}, {0, 0, 1}, 0.004f, 0.01f, &total);
    EXPECT_GT(few, 0u);
    EXPECT_LT(few, PhotonMap::kMaxResults);
    EXPECT_EQ(total, few);
}

TEST(PhotonMap, CoarseCellsFollowTheRadius) {
    // The photons span a unit cube in every row, so only the radius varies. The count falls from
    // 40 through 12 to 8 as the radius grows, and stays at 8 even for a radius as large as the
    // cube.
    const struct {
        float radius;
        uint32_t cells;
    } cases[] = {{0.001f, 40}, {0.05f, 8}, {0.005f, 12}, {1.0f, 8}};
    for (const auto& c : cases) {
        PhotonMap map;
        fill(map, {photonAt(0, 0, 0), photonAt(1, 1, 1)}, c.radius);
        EXPECT_EQ(map.coarseCells(), c.cells) << c.radius;
    }
}

TEST(PhotonMap, AgreesWithBruteForce) {
    PcgRng rng(3);
    for (int round = 0; round < 4; ++round) {
        std::vector<ThreadPhoton> photons;
        const float extent = round == 3 ? 0.2f : 4.0f;  // the last set is dense
        for (int i = 0; i < 5000; ++i) {
            photons.push_back(photonAt(extent * rng.uniformFloat(), extent * rng.uniformFloat(),
                                       0.5f * rng.uniformFloat()));
        }
        const float radius = 0.05f + 0.05f * round;
        PhotonMap map;
        fill(map, photons, radius);
        std::vector<uint32_t> out;
        for (int q = 0; q < 200; ++q) {
            const double3 p{extent * rng.uniformDouble(), extent * rng.uniformDouble(),
                            0.5 * rng.uniformDouble()};
            // A tilted unit normal keeps the slab from lining up with the coordinate axes.
            const double3 n{0, 0.6, 0.8};
            // The query radius stays between half the build radius and the whole of it.
            const float a = radius * (0.5f + 0.5f * rng.uniformFloat());
            const float slab = 0.03f;
            const uint32_t count = query(map, out, p, n, a, slab);
            std::vector<uint32_t> expected;
            // The square is rounded in float before it is widened; squaring in double would shift
            // the limit slightly and could change the verdict on a photon at the rim.
            const float s = a * a;
            for (uint32_t i = 0; i < photons.size(); ++i) {
                const double dx = photons[i].position[0] - p.x, dy = photons[i].position[1] - p.y,
                             dz = photons[i].position[2] - p.z;
                if (dx * dx + dy * dy + dz * dz < double(s) &&
                    std::fabs(dx * n.x + dy * n.y + dz * n.z) < slab) {
                    expected.push_back(i);
                }
            }
            // The grid may lose points outside it only: every query point here is inside.
            std::sort(out.begin(), out.end());
            // Below the cap the sets must match exactly. At or above it, which photons are kept is
            // left open, so only the count and membership are checked. std::includes needs both
            // ranges sorted, and expected is already ascending by construction.
            if (expected.size() < PhotonMap::kMaxResults) {
                EXPECT_EQ(out, expected) << "round " << round << " query " << q;
            } else {
                EXPECT_EQ(count, PhotonMap::kMaxResults);
                EXPECT_TRUE(
                    std::includes(expected.begin(), expected.end(), out.begin(), out.end()));
            }
        }
    }
}

TEST(PhotonMap, TinyRadiusInALargeSceneBuilds) {
    PhotonMap map;
    fill(map, {photonAt(-500, -500, -500), photonAt(500, 500, 500), photonAt(1, 2, 3)}, 1e-12f);
    ASSERT_TRUE(map.built());
    // One cell per radius would mean about 1e15 cells along an axis, more than uint32_t can hold,
    // so the count has to be bounded.
    EXPECT_LE(map.cellsX(), 2097152u);
    EXPECT_EQ(map.coarseCells(), 40u);
    std::vector<uint32_t> out;
    EXPECT_EQ(query(map, out, {1, 2, 3}, {0, 0, 1}, 1e-9f, 1e-9f), 1u);
    // This photon sits on the upper corner of the bounds, where a cell index can easily land one
    // past the last cell.
    EXPECT_EQ(query(map, out, {500, 500, 500}, {0, 0, 1}, 1e-9f, 1e-9f), 1u);
}

TEST(PhotonMap, EmptyAndReleasedStoresFindNothing) {
    PhotonMap map;
    EXPECT_TRUE(map.build(false, 0.1f, false));
    std::vector<uint32_t> out;
    EXPECT_EQ(query(map, out, {0, 0, 0}, {0, 0, 1}, 0.1f, 1), 0u);
    fill(map, {photonAt(0, 0, 0)}, 0.1f);
    // With radius 0 even a photon exactly at the query point is left out, since the comparison is
    // strict.
    EXPECT_EQ(query(map, out, {0, 0, 0}, {0, 0, 1}, 0.0f, 1), 0u);
    // Passing true as the last argument empties the store: the build still succeeds, but the
    // photon count drops to 0.
    EXPECT_TRUE(map.build(false, 0.1f, true));
    EXPECT_EQ(map.photonCount(), 0u);
    EXPECT_EQ(query(map, out, {0, 0, 0}, {0, 0, 1}, 0.1f, 1), 0u);
    // A list too long for the store is refused.
    PhotonList list;
    list.add(photonAt(0, 0, 0));
    list.add(photonAt(0, 0, 0));
    ASSERT_TRUE(map.allocate(1));
    EXPECT_FALSE(map.storeThreadPhotons(list, 0));
}

}  // namespace
}  // namespace hl::korvel::reko
