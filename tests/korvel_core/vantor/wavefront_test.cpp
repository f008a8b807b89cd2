#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "korvel/core/geometry/ground_surface.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/space_partition.h"
#include "korvel/core/vantor/cpu/path_state.h"
#include "korvel/core/vantor/cpu/primary_stage.h"

namespace hl::korvel::vantor::cpu {
namespace {

struct PoolDeleter {
    void operator()(PathPool* p) const {
        p->~PathPool();
        ::operator delete(p, std::align_val_t(alignof(PathPool)));
    }
};
using PoolPtr = std::unique_ptr<PathPool, PoolDeleter>;

PoolPtr makePool() {
    void* block = ::operator new(sizeof(PathPool), std::align_val_t(alignof(PathPool)));
    return PoolPtr(new (block) PathPool);
}

// Rings run full batches only unless flushed, keep their order when wrapping past slot 511, and
// a number sent back to the ring it was taken from queues behind the others.
TEST(PathPoolTest, RingsHandOutBatchesInOrderAcrossTheWrap) {
    PoolPtr pool = makePool();
    uint16_t batch[kBatchSize];
    for (uint32_t i = 0; i < 15; ++i) pool->push(kRingTrace, i);
    EXPECT_EQ(pool->takeBatch(kRingTrace, false, batch), 0u);
    EXPECT_EQ(pool->count(kRingTrace), 15u);
    EXPECT_EQ(pool->takeBatch(kRingTrace, true, batch), 15u);
    EXPECT_EQ(pool->count(kRingTrace), 0u);
    EXPECT_EQ(pool->heads[kRingTrace], 0u);  // an emptied ring starts again at slot 0

    // Walk the head round the ring: 500 in, 496 out, then 40 more wrap past the end.
    uint32_t next = 0, expected = 0;
    for (; next < 500; ++next) pool->push(kRingShade, next);
    for (int b = 0; b < 31; ++b) {
        ASSERT_EQ(pool->takeBatch(kRingShade, false, batch), kBatchSize);
        for (uint32_t i = 0; i < kBatchSize; ++i) ASSERT_EQ(batch[i], expected++);
    }
    for (; next < 540; ++next) pool->push(kRingShade, next % kPathStateCount);
    EXPECT_EQ(pool->count(kRingShade), 44u);
    ASSERT_EQ(pool->takeBatch(kRingShade, false, batch), kBatchSize);
    EXPECT_EQ(batch[0], 496u);
    EXPECT_EQ(batch[15], 511u);
    pool->push(kRingShade, batch[0]);  // sent back: behind everything else
    std::vector<uint16_t> rest;
    while (uint32_t n = pool->takeBatch(kRingShade, true, batch))
        rest.insert(rest.end(), batch, batch + n);
    ASSERT_EQ(rest.size(), 29u);
    for (uint32_t i = 0; i < 28; ++i) EXPECT_EQ(rest[i], i);  // 512 .. 539 wrapped to 0 .. 27
    EXPECT_EQ(rest.back(), 496u);

    // A full batch whose slots straddle the end of the ring (head 500) comes out in order too.
    for (uint32_t i = 0; i < 510; ++i) pool->push(kRingMiss, i);
    pool->take(kRingMiss, 500);
    for (uint32_t i = 0; i < 10; ++i) pool->push(kRingMiss, 1000 + i);
    ASSERT_EQ(pool->heads[kRingMiss], 500u);
    ASSERT_EQ(pool->takeBatch(kRingMiss, false, batch), kBatchSize);
    for (uint32_t i = 0; i < kBatchSize; ++i) EXPECT_EQ(batch[i], i < 10 ? 500 + i : 990 + i);
    EXPECT_EQ(pool->heads[kRingMiss], 4u);
    EXPECT_EQ(pool->count(kRingMiss), 4u);

    pool->resetRings();
    for (uint32_t r = 0; r < kRingCount; ++r) EXPECT_EQ(pool->count(Ring(r)), 0u);
}

TEST(PathPoolTest, ShadingRecordsAreAlignedWithRoomForTheLargestPoint) {
    PoolPtr pool = makePool();
    ASSERT_TRUE(pool->allocateShadingRecords(ShadingPoint::kHeaderSize + 1000));
    EXPECT_GE(pool->shadingRecordBytes,
              offsetof(ShadingRecord, point) + ShadingPoint::kHeaderSize + 1000);
    for (uint32_t n : {0u, 1u, 511u}) {
        ShadingRecord& r = pool->record(n);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&r) % 32, 0u);
        EXPECT_EQ(r.evaluationCount + r.sampleCount, 0u);
    }
    // A point smaller than the header still gets the header's room.
    EXPECT_EQ(shadingRecordStride(0), shadingRecordStride(ShadingPoint::kHeaderSize));
}

TEST(PixelSupplyTest, ChunksShrinkAsTheSupplyDrains) {
    PixelSupply supply;
    supply.reset(1 << 22, 16);
    EXPECT_EQ(supply.chunkFor(1 << 22), PixelSupply::kMaxChunk);
    EXPECT_EQ(supply.chunkFor(16 * 8 * 10), 10u);
    EXPECT_EQ(supply.chunkFor(3), 1u);
    uint32_t begin = 0, end = 0, last = PixelSupply::kMaxChunk + 1;
    while (supply.take(begin, end)) {
        ASSERT_LE(end - begin, last);  // never grows again
        last = end - begin;
    }
    EXPECT_EQ(last, 1u);
    EXPECT_EQ(end, 1u << 22);
}

// Every position reaches exactly one of many concurrent takers, for sizes around the chunk
// boundaries.
TEST(PixelSupplyTest, EveryPositionIsHandedOutExactlyOnce) {
    for (uint32_t total : {0u, 1u, 127u, 4096u, 262144u + 7}) {
        PixelSupply supply;
        supply.reset(total, 8);
        std::vector<std::vector<uint32_t>> taken(8);
        std::vector<std::thread> threads;
        for (uint32_t t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                uint32_t b = 0, e = 0;
                while (supply.take(b, e))
                    for (uint32_t p = b; p < e; ++p) taken[t].push_back(p);
            });
        }
        for (auto& th : threads) th.join();
        std::vector<uint8_t> seen(total, 0);
        for (auto& list : taken)
            for (uint32_t p : list) {
                ASSERT_LT(p, total);
                ++seen[p];
            }
        for (uint32_t p = 0; p < total; ++p) ASSERT_EQ(seen[p], 1) << "position " << p;
    }
}

RayHit rayFrom(float3 o, float3 d, float tfar) {
    RayHit rh{};
    setNewRay(rh, o, d, tfar);
    return rh;
}

// The ground plane at z = 1 cuts rays that cross it strictly before their far distance.
TEST(TraceStage, GroundPlaneHits) {
    GroundSurface ground;
    ground.height = 1;
    Instance groundInstance;
    groundInstance.id = 7;
    struct Case {
        float3 origin, direction;
        float tfar;
        bool hits;
    } cases[] = {
        {{0, 0, 3}, {0, 0, -1}, kFarDistance, true},
        {{0, 0, 3}, {0, 0, -1}, 2.0f, false},  // the crossing at t = tfar does not count
        {{0, 0, 3}, {0, 0, -1}, 2.5f, true},
        {{0, 0, 3}, {1, 0, 0}, kFarDistance, false},  // parallel
        {{0, 0, 3}, {1, 0, 5e-7f}, kFarDistance, false},
        {{0, 0, 3}, {0, 0, 1}, kFarDistance, false},  // going away
    };
    for (const Case& c : cases) {
        RayHit rh = rayFrom(c.origin, c.direction, c.tfar);
        ASSERT_EQ(hitGroundPlane(rh, &ground, &groundInstance), c.hits) << c.tfar;
        if (!c.hits) {
            EXPECT_EQ(rh.hit.geomId, kInvalidId);
            continue;
        }
        EXPECT_FLOAT_EQ(rh.ray.tfar, 2.0f);
        EXPECT_EQ(rh.hit.primId, 0u);
        EXPECT_EQ(rh.hit.geomId, 0u);
        EXPECT_EQ(rh.hit.instId[0], 7u);
    }
    RayHit rh = rayFrom({0, 0, 3}, {0, 0, -1}, kFarDistance);
    EXPECT_FALSE(hitGroundPlane(rh, nullptr, &groundInstance));  // no ground in the scene
}

// A hit on or behind an applying clip plane is clipped; planes that are not opaque cut only
// what camera rays see.
TEST(TraceStage, ClipPlanesCutHitsBehindThem) {
    ClipPlaneRecord planes[2];
    planes[0].opaque = 1;  // keeps x > 1
    planes[0].origin[0] = 1;
    planes[0].normal[0] = 1;
    planes[1].opaque = 0;  // keeps y > 2, for camera rays only
    planes[1].origin[1] = 2;
    planes[1].normal[1] = 1;
    Vector<ClipPlaneRecord> list;
    list.attach(planes, 2);
    struct Case {
        float3 hit;
        bool camera, clipped;
    } cases[] = {
        {{3, 3, 0}, true, false}, {{0.5f, 3, 0}, false, true}, {{1, 3, 0}, false, true},
        {{3, 1, 0}, true, true},  {{3, 1, 0}, false, false},
    };
    for (const Case& c : cases) {
        RayHit rh = rayFrom({c.hit.x, c.hit.y, c.hit.z + 2}, {0, 0, -1}, kFarDistance);
        rh.ray.tfar = 2;
        EXPECT_EQ(clippedByPlanes(rh, list, c.camera), c.clipped)
            << c.hit.x << ", " << c.hit.y << (c.camera ? " camera" : "");
    }
}

TEST(TraceStage, RayOffsetsGrowWithDistanceFromTheOrigin) {
    EXPECT_FLOAT_EQ(rayOffsetEpsilon({0, 0, 0}, 0), 1e-12f);
    EXPECT_FLOAT_EQ(rayOffsetEpsilon({-100, 2, 3}, 5), 100 * 3.814688e-6f);
    EXPECT_FLOAT_EQ(rayOffsetEpsilon({1, 2, 3}, 1000), 1000 * 3.814688e-6f);
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
