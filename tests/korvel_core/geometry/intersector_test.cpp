/*
 * Checks the behaviour that shapes share through their common base, using a disk, a unit sphere
 * and a spherical light map as examples. It covers the area density, the default tangent, the
 * record of instance scales, the starting values, and building and releasing kernel geometry.
 */
#include "korvel/core/geometry/intersector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/lights/ibl_spherical_map.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"
#include "test_shapes.h"

namespace {

using namespace hl::korvel;

TEST(IntersectorBase, AreaPdfOfZeroAreaIsOne) {
    DiskSurface disk;
    Instance inst;
    LightRecord record;
    ASSERT_TRUE(record.elementAreas.create(2));
    // The density is one over the element's area: an area of 4 gives 0.25. An area of 0 has no
    // reciprocal, and 1 is returned instead.
    record.elementAreas[0] = 0.0f;
    record.elementAreas[1] = 4.0f;
    inst.lightRecord = &record;
    EXPECT_EQ(disk.areaPdf(0, inst), 1.0);
    EXPECT_EQ(disk.areaPdf(1, inst), 0.25);
    EXPECT_EQ(disk.pdfFrom(inst, float3{}, float3{}, 1, nullptr), 0.25);
}

TEST(IntersectorBase, TangentFollowsTheXColumn) {
    DiskSurface disk;
    RayHit hit{};
    float4 t;
    Mat4d m = Mat4d::identity();
    // A zero column cannot be normalized, so the tangent falls back to the x axis.
    m(0, 0) = 0;  // a zero x column
    disk.tangent(t, hit, m, 0);
    EXPECT_EQ(t.x, 1);
    EXPECT_EQ(t.y, 0);
    EXPECT_EQ(t.z, 0);
    EXPECT_EQ(t.w, 1);

    m = Mat4d::identity();
    m(0, 0) = 0;
    m(1, 0) = 3;  // x axis mapped to 3 y
    disk.tangent(t, hit, m, 0);
    EXPECT_FLOAT_EQ(t.y, 1);
    EXPECT_FLOAT_EQ(t.x, 0);
}

TEST(IntersectorBase, NoteInstanceScaleSequences) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::initializer_list<float> scales;
        uint8_t state;
    } cases[] = {
        {{}, 0},     {{0, 1}, 2}, {{1, 0}, 1},   {{1, -1}, 2},
        {{1, 2}, 1}, {{nan}, 2},  {{1, nan}, 2}, {{-1, 1}, 2},
    };
    // State 0 means no scale yet and 1 a positive start. A negative or NaN scale gives 2, and so
    // does a first scale of 0, while a 0 after 1 changes nothing. State 2 stays, as {-1, 1} shows,
    // so each case needs a new disk.
    for (const Case& c : cases) {
        DiskSurface disk;
        for (float s : c.scales) disk.noteInstanceScale(s);
        EXPECT_EQ(disk.scaleState, c.state);
    }
}

TEST(IntersectorBase, ConstructionDefaults) {
    korvel_test::UnitSphere sphere;
    EXPECT_EQ(sphere.index, -1);
    EXPECT_EQ(sphere.valid, 1);
    EXPECT_EQ(sphere.dirty, 1);
    EXPECT_EQ(sphere.geometryId, kInvalidId);
    EXPECT_EQ(sphere.kernelScene, nullptr);
    // The intersector's own bounds start empty; a surface's start at zero.
    DiskSurface disk;
    EXPECT_EQ(disk.bounds.min.x, 0);
    EXPECT_EQ(disk.bounds.max.x, 0);
    // An intersector that is not a surface starts with empty bounds and no tangent.
    IblSphericalMap map;
    EXPECT_GT(map.bounds.min.x, map.bounds.max.x);
    // Filled with nines so that the zeros checked below must have been written by the call.
    float4 t{9, 9, 9, 9};
    RayHit hit{};
    map.tangent(t, hit, Mat4d::identity(), 0);
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.w, 0);
}

TEST(IntersectorBase, ReleaseGeometryOfAnUnbuiltShapeDoesNothing) {
    DiskSurface disk;
    disk.releaseGeometry();
    EXPECT_EQ(disk.kernelScene, nullptr);
    EXPECT_EQ(disk.geometryId, kInvalidId);
}

TEST(IntersectorBase, BuildingTwiceReplacesTheKernelScene) {
    KernelDevice* device = kernelNewDevice();
    ASSERT_NE(device, nullptr);
    {
        // The inner block destroys the sphere, and with it the geometry it built, before the
        // device is released.
        korvel_test::UnitSphere sphere;
        sphere.build(device);
        KernelScene* first = sphere.kernelScene;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(sphere.geometryId, 0u);
        sphere.build(device);
        // The new pointer is not compared with the first, because a freed address may be handed
        // out again.
        EXPECT_NE(sphere.kernelScene, nullptr);
        EXPECT_EQ(sphere.geometryId, 0u);
        EXPECT_EQ(kernelDeviceError(device), 0);
    }
    kernelReleaseDevice(device);
}

}  // namespace
