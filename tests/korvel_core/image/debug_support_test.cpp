/*
 * Checks image writers, 4 x 4 matrices and batched ray queries against values small enough to work
 * out by hand. Written images go to gtest's temporary folder and are read back through
 * OpenImageIO, so the file itself is judged and not just the writer's return value. The ray test
 * builds a one-triangle scene, sends a batch of records through SpacePartition::intersectAll and
 * looks at what the records hold afterwards.
 */
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvel/core/geometry/ray_kernel.h"
#include "korvel/core/image/debug_image.h"
#include "korvel/core/image/float4x4.h"
#include "korvel/core/image/image_float.h"
#include "korvel/core/scene/space_partition.h"

namespace hl::korvel {
namespace {

// What OpenImageIO finds in a written file. If the file does not open, the sizes stay 0, which
// makes the callers' checks on width or channels fail.
struct ReadBack {
    int width = 0, height = 0, channels = 0;
    OIIO::TypeDesc type;
    std::string format;
    std::vector<float> pixels;
};

// `type` and `format` describe the file as stored, while the pixels are converted to float: an
// 8-bit level of 127 arrives as 127 / 255.
ReadBack readBack(const std::string& path) {
    ReadBack r;
    auto in = OIIO::ImageInput::open(path);
    if (!in) return r;
    const OIIO::ImageSpec& spec = in->spec();
    r.width = spec.width;
    r.height = spec.height;
    r.channels = spec.nchannels;
    r.type = spec.format;
    r.format = in->format_name();
    // The cast on the first factor makes the whole product size_t instead of int.
    r.pixels.resize(size_t(r.width) * r.height * r.channels);
    in->read_image(0, 0, 0, r.channels, OIIO::TypeDesc::FLOAT, r.pixels.data());
    in->close();
    return r;
}

TEST(DebugImage, DumpWritesGreyLevels) {
    ImageFloat img;
    ASSERT_TRUE(img.create({4, 1}));
    const float values[4] = {0.5f, 1.0f, 2.0f, -1.0f};
    std::copy(values, values + 4, img.data);
    const std::string path = testing::TempDir() + "/dump.png";
    // Scaled by 255, 0.5 becomes 127.5 and is cut to 127, 2.0 becomes 510 and is limited to 255,
    // and -1.0 is limited to 0.
    img.saveDebugImage(path.c_str(), 255.0f, false);
    const ReadBack r = readBack(path);
    ASSERT_EQ(r.width, 4);
    // The image has one channel; the file repeats it as three equal ones.
    ASSERT_EQ(r.channels, 3);
    const int expected[4] = {127, 255, 255, 0};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(int(r.pixels[3 * i + c] * 255 + 0.5f), expected[i]);
}

TEST(DebugImage, WritersKeepChannelsAndType) {
    // Two pixels in both buffers. As RGB only the first six bytes are used, as RGBA all eight.
    const uint8_t rgba[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    const float rgbF[6] = {0.25f, 2.5f, -1.0f, 0.0f, 1.0f, 0.5f};
    struct Case {
        std::string name, format;
        int channels;
        OIIO::TypeDesc type;
        // One signature serves all four writers; a lambda leaves the buffer it does not need
        // unnamed.
        bool (*write)(const hl::String&, const uint8_t*, const float*);
    };
    const Case cases[] = {
        {"rgb.png", "png", 3, OIIO::TypeDesc::UINT8,
         [](const hl::String& p, const uint8_t* b, const float*) {
             return writeImageRgb8(p, b, {2, 1});
         }},
        {"rgba.png", "png", 4, OIIO::TypeDesc::UINT8,
         [](const hl::String& p, const uint8_t* b, const float*) {
             return writeImageRgba8(p, b, {2, 1});
         }},
        {"rgbf.exr", "openexr", 3, OIIO::TypeDesc::FLOAT,
         [](const hl::String& p, const uint8_t*, const float* f) {
             return writeImageRgbF(p, f, {2, 1}, "");
         }},
        {"rgbf_srgb.png", "png", 4, OIIO::TypeDesc::UINT8,
         [](const hl::String& p, const uint8_t*, const float* f) {
             return writeImageRgbF(p, f, {2, 1}, "sRGB");
         }},
    };
    for (const Case& c : cases) {
        // The files stay on disk after the loop, because two of them are opened again by name
        // below.
        const std::string path = testing::TempDir() + "/" + c.name;
        ASSERT_TRUE(c.write(path.c_str(), rgba, rgbF)) << c.name;
        const ReadBack r = readBack(path);
        EXPECT_EQ(r.format, c.format) << c.name;
        EXPECT_EQ(r.channels, c.channels) << c.name;
        EXPECT_EQ(r.type, c.type) << c.name;
        EXPECT_EQ(r.width, 2);
    }
    // Float values survive as they are, negative ones included.
    const ReadBack f = readBack(testing::TempDir() + "/rgbf.exr");
    // Exact comparison works because the EXR file stores 32-bit floats and no colour conversion
    // was asked for.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f.pixels[i], rgbF[i]);
    // Converted: alpha 255.
    const ReadBack s = readBack(testing::TempDir() + "/rgbf_srgb.png");
    EXPECT_EQ(s.pixels[3], 1.0f);

    // No format for the extension, or no folder: false, nothing left behind.
    EXPECT_FALSE(writeImageRgb8((testing::TempDir() + "/x.nosuchformat").c_str(), rgba, {2, 1}));
    EXPECT_FALSE(writeImageRgb8((testing::TempDir() + "/missing/x.png").c_str(), rgba, {2, 1}));
}

TEST(Float4x4, IdentityProductAndColumns) {
    float4x4 a, id, out;
    // Gives 16 different values, from -3 to 222, that float holds exactly, so an element in the
    // wrong place shows up.
    for (int i = 0; i < 16; ++i) a.m[i] = float(i * i) - 3.0f;
    float4x4::identity(id);
    for (const float4x4* p : {&id.multiply(a, out), &a.multiply(id, out)})
        for (int i = 0; i < 16; ++i) EXPECT_EQ(p->m[i], a.m[i]);

    const float c0[4] = {1, 0, 0, 0}, c1[4] = {0, 1, 0, 0}, c2[4] = {0, 0, 1, 0},
                c3[4] = {0, 0, 0, 1};
    float4x4 fromCols;
    float4x4::fromColumns(fromCols, c0, c1, c2, c3);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(fromCols.m[i], id.m[i]);

    // Column storage: a translation in column 3 moves a point (x, y, z, 1).
    float4x4 t, p, moved;
    const float t3[4] = {5, 6, 7, 1};
    float4x4::fromColumns(t, c0, c1, c2, t3);
    float4x4::zero(p);
    // Only column 0 of p is filled, with the point (1, 2, 3, 1). Its last 1 picks up the
    // translation: x = 1 + 5 = 6 and z = 3 + 7 = 10.
    p.at(0, 0) = 1, p.at(1, 0) = 2, p.at(2, 0) = 3, p.at(3, 0) = 1;
    t.multiply(p, moved);
    EXPECT_EQ(moved.at(0, 0), 6.0f);
    EXPECT_EQ(moved.at(2, 0), 10.0f);

    float overlap[20];
    for (int i = 0; i < 20; ++i) overlap[i] = float(i);
    // Source and destination share 14 floats. A plain forward loop would write overlap[2] before
    // reading it and then copy the 0 on to overlap[4], so the copy has to allow for overlap.
    copyMatrix4(overlap + 2, overlap);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(overlap[i + 2], float(i));
}

TEST(SpacePartitionBatch, CountZeroDoesNothing) {
    RayHit record{};
    record.ray.tfar = 7.0f;
    // No scene is touched for an empty batch.
    SpacePartition::intersectAll(nullptr, true, &record, 0);
    EXPECT_EQ(record.ray.tfar, 7.0f);
}

TEST(SpacePartitionBatch, EachRecordGetsItsClosestHit) {
    KernelDevice* device = kernelNewDevice();
    ASSERT_NE(device, nullptr);
    KernelScene* scene = kernelNewScene(device, SceneBuild::Default);
    // One triangle in the plane z = 2; the buffer has room for the kernel's over-read.
    const float vertices[16] = {-1, -1, 2, 3, -1, 2, -1, 3, 2};
    const uint32_t indices[3] = {0, 1, 2};
    kernelAttachMesh(device, scene, 3, vertices, 3, 3 * sizeof(float), indices, 1);
    kernelCommitScene(scene);

    RayHit records[3]{};
    // The triangle covers x >= -1, y >= -1 and x + y <= 2. So (0, 0) and (0.5, -0.5) lie inside,
    // while (5, 5) with its sum of 10 misses.
    const float targets[3][2] = {{0, 0}, {5, 5}, {0.5f, -0.5f}};
    for (int i = 0; i < 3; ++i) {
        RayHit& r = records[i];
        r.ray.org[0] = targets[i][0], r.ray.org[1] = targets[i][1], r.ray.org[2] = 0;
        r.ray.dir[2] = 1;
        r.ray.tfar = 100;
        r.ray.mask = 0xFFFFFFFFu;
        // A miss leaves the ids alone, so they must start as invalid; the 0 from the
        // initialisation would look like a hit on geometry 0.
        r.hit.geomId = r.hit.instId[0] = kInvalidId;
    }
    SpacePartition::intersectAll(scene, false, records, 3);
    // On a hit tfar becomes the hit distance: from z = 0 along a unit direction to the plane z =
    // 2. On a miss it keeps its 100.
    EXPECT_EQ(records[0].ray.tfar, 2.0f);
    EXPECT_NE(records[0].hit.geomId, kInvalidId);
    EXPECT_EQ(records[1].hit.geomId, kInvalidId);
    EXPECT_EQ(records[1].ray.tfar, 100.0f);
    EXPECT_EQ(records[2].ray.tfar, 2.0f);

    kernelReleaseScene(scene);
    kernelReleaseDevice(device);
}

}  // namespace
}  // namespace hl::korvel
