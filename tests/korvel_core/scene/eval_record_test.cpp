#include "korvel/core/scene/eval_record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "../support/stub_camera.h"
#include "../support/value_nodes.h"
#include "korvel/core/camera/camera.h"
#include "korvel/core/scene/eval_reads.h"
#include "korvel/core/scene/instance.h"

namespace hl::korvel {
namespace {

using korvel_sdk::Input;
using korvel_sdk::Node;
using korvel_sdk::Rgba;

class EvalRecordTest : public korvel_test::ValueNodes {
protected:
    Node lambert() { return scene().createNode("lambert", ""); }
    EvalRecord record;
};

TEST_F(EvalRecordTest, DefaultsWithoutAnInput) {
    initEvalRecord(record);
    EXPECT_EQ(record.ctx.input(), nullptr);
    EXPECT_EQ(record.cam.distance, 8.0f);
    EXPECT_EQ(record.cam.cameraValue, 42.0f);
    EXPECT_EQ(record.cam.frame, (math::MatT<4, float>::identity()));
    bindEvalInput(record, Input());
    EXPECT_EQ(evalFactor(record), 0.0f);
    EXPECT_EQ(evalFloat(record), 0.0f);
    EXPECT_EQ(evalReal(record), 0.0);
    const float3 v = evalVec3(record), c = evalRgb(record);
    EXPECT_EQ(v.x + v.y + v.z + c.x + c.y + c.z, 0.0f);
}

TEST_F(EvalRecordTest, FactorClampsAndRgbDropsAlpha) {
    Node m = lambert();
    struct Case {
        double value;
        float factor;
    };
    for (const Case& c : {Case{-3, 0}, Case{7, 1}, Case{0.25, 0.25f}}) {
        ASSERT_TRUE(m.input("opacity").setReal(c.value));
        initEvalRecord(record);
        bindEvalInput(record, m.input("opacity"));
        EXPECT_EQ(evalFactor(record), c.factor) << c.value;
        EXPECT_EQ(evalReal(record), c.value);
    }
    // The SDK refuses to store a NaN; a connected node can still produce one.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    connectValue(m.input("opacity"), {nan, 0, 0, 1}, "outR");
    bindEvalInput(record, m.input("opacity"));
    ASSERT_TRUE(std::isnan(evalFloat(record)));
    EXPECT_EQ(evalFactor(record), 0.0f);
    ASSERT_TRUE(m.input("reflectance").setRgba({0.2, 0.4, 0.6, 0.5}));
    bindEvalInput(record, m.input("reflectance"));
    const float3 rgb = evalRgb(record);
    EXPECT_FLOAT_EQ(rgb.x, 0.2f);
    EXPECT_FLOAT_EQ(rgb.y, 0.4f);
    EXPECT_FLOAT_EQ(rgb.z, 0.6f);
}

TEST_F(EvalRecordTest, UnconnectedInputLeavesOutputAndDataNull) {
    Node m = lambert();
    initEvalRecord(record);
    record.ctx.setData(&record);  // stale values a binding must clear
    bindEvalInput(record, m.input("reflectance"));
    EXPECT_EQ(record.ctx.input(), m.input("reflectance").impl());
    EXPECT_EQ(record.ctx.output(), nullptr);
    EXPECT_EQ(record.ctx.data(), nullptr);
}

TEST_F(EvalRecordTest, ConnectedInputEvaluatesThroughTheNodesRecord) {
    Node m = lambert();
    Node v = connectValue(m.input("reflectance"), {0.3, 0.5, 0.7, 0.9});
    initEvalRecord(record);
    bindEvalInput(record, m.input("reflectance"));
    EXPECT_EQ(record.ctx.output(), v.output("outColor").impl());
    ASSERT_NE(record.ctx.data(), nullptr);
    EXPECT_EQ(record.ctx.data(), v.data());
    const float3 rgb = evalRgb(record);
    EXPECT_FLOAT_EQ(rgb.x, 0.3f);
    EXPECT_FLOAT_EQ(rgb.z, 0.7f);

    // A vector output into the normal, a real one into the opacity.
    Node n = connectValue(m.input("normal"), {0.0, -2.0, 1.0, 1.0}, "outNormal");
    bindEvalInput(record, m.input("normal"));
    const float3 normal = evalVec3(record);
    EXPECT_EQ(normal.y, -2.0f);
    connectValue(m.input("opacity"), {3.0, 0, 0, 1}, "outR");
    bindEvalInput(record, m.input("opacity"));
    EXPECT_EQ(evalFloat(record), 3.0f);
    EXPECT_EQ(evalFactor(record), 1.0f);
    (void)n;
}

// A binding taken before the render evaluates what a handle's binding does; a hit's context
// takes the node above the path's leaf from what the instance keeps.
TEST_F(EvalRecordTest, BindingsTakenBeforeTheRender) {
    Node m = lambert();
    Node v = connectValue(m.input("reflectance"), {0.3, 0.5, 0.7, 0.9});
    const EvalInput bound = evalInputOf(m.input("reflectance"));
    EXPECT_EQ(bound.input, m.input("reflectance").impl());
    EXPECT_EQ(bound.output, v.output("outColor").impl());
    EXPECT_EQ(bound.data, v.data());
    initEvalRecord(record);
    bindEvalInput(record, bound);
    const float3 rgb = evalRgb(record);
    EXPECT_FLOAT_EQ(rgb.x, 0.3f);
    EXPECT_FLOAT_EQ(rgb.y, 0.5f);
    bindEvalInput(record, evalInputOf(Input()));
    EXPECT_EQ(record.ctx.output(), nullptr);
    EXPECT_EQ(evalRgb(record).y, 0.0f);

    Node top = scene().createNode("xform", "");
    Node leaf = scene().createNode("mesh", "");
    ASSERT_TRUE(leaf.parentTo(top));
    Instance instance;
    instance.setPath(top.firstPathTo(leaf));
    EXPECT_EQ(instance.xform, top.impl());
    setupEvalCtx(record, instance, m.input("reflectance"), nullptr, false);
    EXPECT_EQ(record.ctx.xform, top.impl());
    UvSet uvs{};
    const float3 at{0, 0, 0};
    const Frame frame({0, 0, 1});
    const Aabbf bounds;
    initEvalRecord(record);
    bindEvalInput(record, bound);
    bindEvalCtxHit(record, instance, &uvs, at, frame, bounds);
    evalRgb(record);
    EXPECT_EQ(record.ctx.xform, top.impl());
}

TEST_F(EvalRecordTest, BindingsFillWhereTheEvaluationHappens) {
    UvSet uvs{};
    uvs.uv[3][0] = 0.5f;
    Frame frame;
    frame.normal = {0, 0, 1};
    frame.tangent = {1, 0, 0};
    frame.bitangent = {0, 1, 0};
    Aabbf bounds;
    bounds.min = {-1, -2, -3};
    bounds.max = {1, 2, 3};
    Node m = lambert();

    bindEvalInputHashed(record, m.input("opacity"), &uvs);
    EXPECT_EQ(record.ctx.hash(), hl::String::hash("hash"));
    EXPECT_EQ(record.ctx.numUVs(), 16u);
    EXPECT_EQ(record.ctx.uvs()[3].x, 0.5f);

    Instance instance;
    instance.key = 77;
    math::MatT<4, double> moved = math::MatT<4, double>::identity();
    moved(0, 3) = 5.0;  // translation in the last column
    instance.setTransform(moved, true);
    record.ctx.setForScalar(false);
    setupEvalCtx(record, instance, m.input("opacity"), &uvs, true);
    EXPECT_EQ(record.ctx.hash(), 77u);
    EXPECT_TRUE(record.ctx.isForScalar());
    EXPECT_EQ(record.ctx.transform()(3, 0), 5.0);  // back in the SDK's row-vector form
    EXPECT_EQ(record.ctx.input(), m.input("opacity").impl());

    // The per-hit binding keeps the bound input; the place reaches the context when asked for.
    const float3 at{1, 2, 3};
    bindEvalCtxHit(record, instance, &uvs, at, frame, bounds);
    EXPECT_EQ(record.ctx.input(), m.input("opacity").impl());
    completeEvalCtxHit(record);
    EXPECT_EQ(record.ctx.localPositionValue.y, 2.0f);
    EXPECT_EQ(record.ctx.tangentFrameValue(0, 0), 1.0f);  // row 0: the tangent
    EXPECT_EQ(record.ctx.tangentFrameValue(1, 1), 1.0f);  // row 1: the bitangent
    EXPECT_EQ(record.ctx.tangentFrameValue(2, 2), 1.0f);  // row 2: the normal
    EXPECT_EQ(record.ctx.bboxValue.max.z, 3.0f);

    EvalRecord copy;
    UvSet other{};
    copyEvalCtxForDisplacement(record, copy, &other, {7, 8, 9}, Frame({1, 0, 0}));
    EXPECT_EQ(copy.ctx.input(), record.ctx.input());
    EXPECT_EQ(copy.ctx.hash(), 77u);
    const auto* otherUvs = reinterpret_cast<const math::VecT<2, float>*>(other.uv);
    EXPECT_EQ(copy.ctx.uvs(), otherUvs);
    EXPECT_EQ(copy.ctx.localPositionValue.x, 7.0f);
    EXPECT_EQ(copy.ctx.tangentFrameValue(2, 0), 1.0f);  // the normal row

    korvel_sdk::Node v = scene().createNode("keValue", "");
    bindEvalOutput(record, v.output("outColor"));
    EXPECT_EQ(record.ctx.input(), nullptr);
    EXPECT_EQ(record.ctx.output(), v.output("outColor").impl());
    EXPECT_EQ(record.ctx.data(), v.data());
}

// The per-hit binding only notes the place: an evaluation, a frame change or a copy writes it
// into the context first, and a record set up afresh forgets it.
TEST_F(EvalRecordTest, HitPlaceReachesTheFirstEvaluationThatNeedsIt) {
    Node m = lambert();
    Node probe = scene().createNode("keProbe", "");
    ASSERT_TRUE(probe.input("scale").setReal(2));
    ASSERT_TRUE(probe.nodePrep());
    ASSERT_TRUE(probe.output("outNormal").connect(m.input("normal")));
    const Input uvInput = m.createInput("probeUv", korvel_sdk::AttrType::Vec3);
    Node uvProbe = scene().createNode("keProbe", "");
    ASSERT_TRUE(uvProbe.nodePrep());
    ASSERT_TRUE(uvProbe.output("outUv").connect(uvInput));

    Instance instance;
    instance.key = 5;
    math::MatT<4, double> moved = math::MatT<4, double>::identity();
    moved(1, 3) = -4.0;
    instance.setTransform(moved, true);
    UvSet uvs{};
    uvs.uv[0][0] = 0.25f;
    const float3 at{1, 2, 3};
    Frame frame({0, 1, 0});
    Aabbf bounds;
    bounds.min = {-1, -1, -1};
    bounds.max = {1, 1, 1};

    initEvalRecord(record);
    bindEvalInput(record, m.input("normal"));
    bindEvalCtxHit(record, instance, &uvs, at, frame, bounds);
    EXPECT_EQ(record.ctx.hash(), 0u);  // not written yet
    frame = Frame({1, 0, 0});          // the place is read when it is needed
    const float3 n = evalVec3(record);
    EXPECT_EQ(n.x, 2.0f);
    EXPECT_EQ(n.y, 0.0f);
    EXPECT_EQ(record.ctx.hash(), 5u);
    EXPECT_EQ(record.ctx.transform()(3, 1), -4.0);
    EXPECT_EQ(record.ctx.localPositionValue.z, 3.0f);
    EXPECT_EQ(record.ctx.bboxValue.max.y, 1.0f);

    // A frame set after the binding wins over the noted one.
    bindEvalCtxHit(record, instance, &uvs, at, frame, bounds);
    setEvalCtxFrame(record, Frame({0, 0, 1}));
    EXPECT_EQ(evalVec3(record).z, 2.0f);

    // A copy's own UV set and position win over the noted ones.
    bindEvalInput(record, uvInput);
    bindEvalCtxHit(record, instance, &uvs, at, frame, bounds);
    EvalRecord copy;
    UvSet other{};
    other.uv[0][0] = 0.75f;
    copyEvalRecord(record, copy, &other, {7, 8, 9});
    EXPECT_EQ(evalVec3(copy).x, 0.75f);
    EXPECT_EQ(copy.ctx.localPositionValue.x, 7.0f);
    EXPECT_EQ(copy.ctx.hash(), 5u);
    EXPECT_EQ(evalVec3(record).x, 0.25f);

    // A fresh set-up drops a place that no evaluation asked for.
    Instance second;
    second.key = 9;
    bindEvalCtxHit(record, second, &uvs, at, frame, bounds);
    setupEvalCtx(record, instance, uvInput, &other, false);
    EXPECT_EQ(evalVec3(record).x, 0.75f);
    EXPECT_EQ(record.ctx.hash(), 5u);
}

// A 2 x 1 TGA, red then green (8-bit sRGB, stored top row first); empty when it failed.
std::string redGreenImage() {
    const std::string path =
        ::testing::TempDir() + "eval_record_red_green_" + std::to_string(getpid()) + ".tga";
    // Uncompressed true colour, 2 x 1, 24 bits, top row first; the texels in BGR order.
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0x20};
    const unsigned char texels[6] = {0, 0, 255, 0, 255, 0};
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return std::string();
    const bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header &&
                    std::fwrite(texels, 1, sizeof texels, f) == sizeof texels;
    return std::fclose(f) == 0 && ok ? path : std::string();
}

// What a network reads of a hit follows its node types; a node type not known to read less
// reads everything, and a projecting texture reads the point, the frame and the object.
TEST_F(EvalRecordTest, NetworksReadWhatTheirNodeTypesRead) {
    constexpr uint8_t kTexture = kEvalReadsObject | kEvalReadsUvs;
    Node m = lambert();
    EXPECT_EQ(evalReadsOf(Input()), 0);
    EXPECT_EQ(evalReadsOf(m.input("reflectance")), kEvalReadsUvs);

    Node texture = scene().createNode("fileTexture", "");
    ASSERT_TRUE(texture.output("outColor").connect(m.input("reflectance")));
    EXPECT_EQ(evalReadsOf(m.input("reflectance")), kTexture);
    Node tiling = scene().createNode("texform", "");
    ASSERT_TRUE(tiling.output("outUV").connect(texture.input("uvCoord")));
    EXPECT_EQ(evalReadsOf(m.input("reflectance")), kTexture);
    ASSERT_TRUE(texture.input("projection").setString("planar"));
    EXPECT_EQ(evalReadsOf(m.input("reflectance")), kEvalReadsAll);
    ASSERT_TRUE(texture.input("projection").setString("surface"));
    connectValue(texture.input("borderColor"), {0, 0, 0, 1});  // a test module's node
    EXPECT_EQ(evalReadsOf(m.input("reflectance")), kEvalReadsAll);
    connectValue(m.input("opacity"), {1, 1, 1, 1}, "outR");
    EXPECT_EQ(evalInputOf(m.input("opacity")).reads, kEvalReadsAll);
}

// A binding taken before the render fills of a hit only what its network reads, each part once;
// a handle's binding fills the rest.
TEST_F(EvalRecordTest, AHitFillsWhatTheBoundNetworkReads) {
    const std::string image = redGreenImage();
    ASSERT_FALSE(image.empty());
    Node m = lambert();
    Node texture = scene().createNode("fileTexture", "");
    ASSERT_TRUE(texture.setPath(image.c_str()));
    ASSERT_TRUE(texture.output("outColor").connect(m.input("reflectance")));
    ASSERT_TRUE(texture.nodePrep());

    Instance instance;
    instance.key = 12;
    math::MatT<4, double> moved = math::MatT<4, double>::identity();
    moved(2, 3) = 3.0;
    instance.setTransform(moved, true);
    UvSet uvs{};
    uvs.uv[0][0] = 0.75f;  // the green texel
    const Frame frame({0, 0, 1});
    Aabbf bounds;
    bounds.max = {1, 1, 1};
    float3 at{-0.25f, 0, 0};

    initEvalRecord(record);
    bindEvalInput(record, evalInputOf(m.input("reflectance")));
    bindEvalCtxHit(record, instance, &uvs, at, frame, bounds);
    EXPECT_EQ(evalRgb(record).y, 1.0f);
    EXPECT_EQ(record.ctx.hash(), 12u);
    EXPECT_EQ(record.ctx.transform()(3, 2), 0.0);  // not read, not written
    EXPECT_EQ(record.ctx.localPositionValue.x, 0.0f);
    bindEvalInput(record, m.input("reflectance"));
    EXPECT_EQ(evalRgb(record).y, 1.0f);
    EXPECT_EQ(record.ctx.transform()(3, 2), 3.0);
    EXPECT_EQ(record.ctx.localPositionValue.x, -0.25f);
    EXPECT_EQ(record.ctx.bboxValue.max.z, 1.0f);

    // Projected by the point: each hit's own position reaches the texture.
    ASSERT_TRUE(texture.input("projection").setString("planar"));
    ASSERT_TRUE(texture.nodePrep());
    const EvalInput projected = evalInputOf(m.input("reflectance"));
    for (const float x : {-0.25f, 0.25f, -0.25f}) {
        at.x = x;
        bindEvalInput(record, projected);
        bindEvalCtxHit(record, instance, &uvs, at, frame, bounds);
        const float3 c = evalRgb(record);
        EXPECT_EQ(c.x, x < 0 ? 1.0f : 0.0f) << x;
        EXPECT_EQ(c.y, x < 0 ? 0.0f : 1.0f) << x;
    }
    std::remove(image.c_str());
}

// A pinhole looking down +z from (0, 0, -10) with a 100 x 50 raster: raster = 10 (x, y) / z +
// the centre; points at or behind the camera plane do not project.
class TestCamera : public korvel_test::StubCamera {
public:
    TestCamera() {
        frame_.forward = {0, 0, 1};
        frame_.right = {1, 0, 0};
        frame_.up = {0, 1, 0};
        frame_.position = {0, 0, -10};
        frame_.focusPoint = {0, 0, 2};
        sensor.filmSize = {0.036f, 0.024f};
        sensor.resolution = {100, 50};
    }
    float lensFocalLength() const override { return 0.05f; }
    bool projectCenterToRaster(double* distance, float2* raster, const double3* p) const override {
        const double z = p->z + 10.0;
        if (z <= 0) return false;
        *distance = z;
        *raster = {float(10.0 * p->x / z + 50.0), float(10.0 * p->y / z + 25.0)};
        return true;
    }
};

TEST_F(EvalRecordTest, CameraContextFromTheRenderCamera) {
    TestCamera camera;
    initEvalRecord(record);
    fillCamCtx(record, camera);
    EXPECT_EQ(record.ctx.camCtxPtr, &record.cam);
    EXPECT_EQ(record.cam.camera, &camera);
    EXPECT_FLOAT_EQ(record.cam.distance, 12.0f);
    EXPECT_FLOAT_EQ(record.cam.cameraValue, 0.05f);
    EXPECT_FLOAT_EQ(record.cam.frameSize[1], 0.024f);
    EXPECT_EQ(record.cam.resolution[0], 100u);
    EXPECT_EQ(record.cam.resolution[1], 50u);
    EXPECT_EQ(record.cam.frame(0, 0), 1.0f);    // right
    EXPECT_EQ(record.cam.frame(1, 1), 1.0f);    // up
    EXPECT_EQ(record.cam.frame(2, 2), 1.0f);    // forward
    EXPECT_EQ(record.cam.frame(3, 2), -10.0f);  // position
    EXPECT_EQ(record.cam.frame(3, 3), 1.0f);
    math::PosT<2, double> uv;
    ASSERT_TRUE(record.ctx.camCtx().getScreenUV({10, -5, 10}, &uv));
    EXPECT_NEAR(uv.x, 55.0 / 100.0, 1e-6);
    EXPECT_NEAR(uv.y, 22.5 / 50.0, 1e-6);
    uv = {0.3, 0.4};
    EXPECT_FALSE(record.ctx.camCtx().getScreenUV({0, 0, -20}, &uv));
    EXPECT_EQ(uv.x, 0.0);
    EXPECT_EQ(uv.y, 0.0);
}

TEST_F(EvalRecordTest, ScreenUvOfAnUnprojectablePoint) {
    initEvalRecord(record);
    // A camera that projects nothing.
    record.cam.project = [](void*, const math::PosT<3, double>*, math::PosT<2, double>* uv) {
        uv->x = uv->y = 0;
        return false;
    };
    int camera = 0;
    record.cam.camera = &camera;
    math::PosT<2, double> uv{0.3, 0.4};
    EXPECT_FALSE(record.cam.getScreenUV({1, 2, 3}, &uv));
    EXPECT_EQ(uv.x, 0.0);
    EXPECT_EQ(uv.y, 0.0);
}

}  // namespace
}  // namespace hl::korvel

extern "C" bool impactInfoEval(hl::korvel_sdk::EvalCtx* ctx, void* out);

namespace hl::korvel {
namespace {

// The node functions read the frame the render core writes as rows tangent, bitangent and
// normal: the built-in impactInfo node hands them on unchanged.
TEST(EvalRecordFrame, ImpactInfoSeesTangentBitangentNormal) {
    korvel_sdk::Scene scene;
    ASSERT_TRUE(scene.loadDefs(""));
    Node impact = scene.createNode("impactInfo", "impactInfo");
    ASSERT_NE(impact.data(), nullptr);  // its record, made by its Init
    Frame frame;
    frame.tangent = {0, 1, 0};
    frame.bitangent = {0, 0, 1};
    frame.normal = {1, 0, 0};
    Aabbf bounds;
    bounds.min = {-1, -2, -3};
    bounds.max = {4, 5, 6};
    Instance instance;
    UvSet uvs{};
    const float3 at{0, 0, 0};
    EvalRecord record;
    bindEvalOutput(record, impact.output("tangentFrame"));
    bindEvalCtxHit(record, instance, &uvs, at, frame, bounds);
    completeEvalCtxHit(record);
    korvel_sdk::Mat3 m;
    ASSERT_TRUE(impactInfoEval(&record.ctx, &m));
    EXPECT_EQ(m, (korvel_sdk::Mat3{{0, 1, 0, 0, 0, 1, 1, 0, 0}}));
    record.ctx.setOutput(impact.output("bboxMax").impl());
    korvel_sdk::Pos3 hi;
    ASSERT_TRUE(impactInfoEval(&record.ctx, &hi));
    EXPECT_EQ(hi, (korvel_sdk::Pos3{4, 5, 6}));
}

}  // namespace
}  // namespace hl::korvel
