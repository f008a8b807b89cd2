// Image textures as the render core uses them: a mesh displaced by a displacement map's own
// image, and evaluations that allocate nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "../../korvel_sdk/nodes/image_test_files.h"
#include "../../korvel_sdk/test_files.h"
#include "../geometry/mesh_fixtures.h"
#include "../support/allocation_counter.h"
#include "../support/value_nodes.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel_sdk/eval_ctx.h"

extern "C" bool fileTextureEval(hl::korvel_sdk::EvalCtx* ctx, void* out);
extern "C" bool bumpMapEval(hl::korvel_sdk::EvalCtx* ctx, void* out);

namespace {

using namespace hl::korvel;
using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::EvalCtx;
using hl::korvel_sdk::Node;

class ImageTextureEval : public korvel_test::ValueNodes {
protected:
    ImageTextureEval() : dir("image_texture_eval") {}
    // A red ramp along u: texel i of 4 is (i / 4, 0.5, 0.25).
    std::string redRamp() {
        const std::string path = dir / "ramp.exr";
        std::vector<float> px;
        for (int i = 0; i < 4; ++i) px.insert(px.end(), {float(i) / 4, 0.5f, 0.25f});
        EXPECT_TRUE(korvel_test::writeTestImage(path, 4, 1, 3, px));
        return path;
    }
    korvel_test::TempDir dir;
};

TEST_F(ImageTextureEval, GridDisplacedByARedRamp) {
    Node top = scene().createNode("xform", "");
    Node node = scene().createNode("mesh", "");
    ASSERT_TRUE(node.parentTo(top));
    const hl::korvel_sdk::Path path = top.firstPathTo(node);
    hl::korvel_sdk::Input input = node.createInput("displacement", AttrType::Vec3);
    Node map = scene().createNode("displacementMap", "");
    Node impact = scene().createNode("impactInfo", "");
    ASSERT_TRUE(map.setPath(redRamp().c_str()));
    ASSERT_TRUE(map.input("height").setReal(2));
    ASSERT_TRUE(map.input("tangentFrame").connect(impact.output("tangentFrame")));
    ASSERT_TRUE(impact.nodePrep());
    ASSERT_TRUE(map.nodePrep());
    ASSERT_TRUE(map.output("outDisplacement").connect(input));

    // A 4 x 4 grid at the texel centres, facing +z, its UVs its x and y.
    Mesh mesh;
    std::vector<float3> points;
    std::vector<float2> uvs;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            const float x = (i + 0.5f) / 4, y = (j + 0.5f) / 4;
            points.push_back({x, y, 0});
            uvs.push_back({x, y});
        }
    }
    mesh.points.create(points.size());
    std::copy(points.begin(), points.end(), mesh.points.data);
    mesh.uvs.create(uvs.size());
    std::copy(uvs.begin(), uvs.end(), mesh.uvs.data);
    std::vector<hl::math::Vec4u> quads;
    for (uint32_t j = 0; j < 3; ++j) {
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t k = j * 4 + i;
            quads.push_back({k, k + 1, k + 5, k + 4});
        }
    }
    mesh.polygons.create(quads.size());
    std::copy(quads.begin(), quads.end(), mesh.polygons.data);
    mesh.settings.displacementInput = input;
    mesh.settings.displacementOn = true;
    mesh.settings.uvSetCount = 1;
    bool normalsDone;
    ASSERT_TRUE(mesh.displace(path, normalsDone));
    for (int k = 0; k < 16; ++k) {
        const float red = float(k % 4) / 4;
        EXPECT_NEAR(mesh.points[k].x, points[k].x, 1e-6f) << k;
        EXPECT_NEAR(mesh.points[k].y, points[k].y, 1e-6f) << k;
        EXPECT_NEAR(mesh.points[k].z, red * 2, 1e-5f) << k;
    }
}

TEST_F(ImageTextureEval, LookupsAndBumpsAllocateNothing) {
    if (!korvel_test::AllocationCounter::enabled()) {
        GTEST_SKIP() << "allocations are the sanitizer's";
    }
    const std::string ramp = redRamp();
    Node tex = scene().createNode("fileTexture", "");
    ASSERT_TRUE(tex.setPath(ramp.c_str()));
    Node bump = scene().createNode("bumpMap", "");
    ASSERT_TRUE(bump.setPath(ramp.c_str()));
    ASSERT_TRUE(tex.nodePrep());
    ASSERT_TRUE(bump.nodePrep());
    hl::math::VecT<2, float> sets[16];
    for (auto& s : sets) s = {0.3f, 0.5f};
    EvalCtx colour, normal;
    colour.setOutput(tex.output("outColor").impl());
    normal.setOutput(bump.output("outNormal").impl());
    for (EvalCtx* c : {&colour, &normal}) {
        c->setUVs(sets);
        c->setNumUVs(16);
    }
    hl::korvel_sdk::Rgba rgba;
    hl::korvel_sdk::Vec3 n;
    for (const char* filter : {"none", "bilinear", "bicubic"}) {
        SCOPED_TRACE(filter);
        ASSERT_TRUE(tex.input("interpolation").setString(filter));
        ASSERT_TRUE(bump.input("interpolation").setString(filter));
        ASSERT_TRUE(tex.nodePrep());
        ASSERT_TRUE(bump.nodePrep());
        ASSERT_TRUE(fileTextureEval(&colour, &rgba));  // first calls outside the count
        ASSERT_TRUE(bumpMapEval(&normal, &n));
        korvel_test::AllocationCounter counter;
        for (int i = 0; i < 100; ++i) {
            sets[0] = {0.01f * float(i), 0.5f};
            ASSERT_TRUE(fileTextureEval(&colour, &rgba));
            ASSERT_TRUE(bumpMapEval(&normal, &n));
        }
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_GT(rgba.r, 0);  // the ramp, not the border
}

}  // namespace
