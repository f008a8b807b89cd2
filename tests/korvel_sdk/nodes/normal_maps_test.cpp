// The bitmap texture, the bump, normal, displacement and thickness maps, and the 3 x 3 matrix
// helpers they use.
#include <cmath>
#include <limits>

#include "../test_files.h"
#include "image_test_files.h"
#include "node_test_util.h"

namespace korvel_test {
namespace {

// Only the right angles in UvRotationUndoesTheTextureTransform and the 30 degree turn in
// MatrixHelpers use this.
constexpr double kPi = 3.14159265358979323846;

// The three vectors become the rows of the matrix, with the normal last. A frame with swapped rows
// would still compile, so the tests give each row its own axis to make a mix-up show in the
// result.
ks::Mat3 frame(ks::Vec3 t, ks::Vec3 b, ks::Vec3 n) {
    return ks::Mat3{{t.x, t.y, t.z, b.x, b.y, b.z, n.x, n.y, n.z}};
}

class NormalMaps : public NodeLibTest {
protected:
    // The tests rely on ctx reading sets in place: normalAt and several tests write new
    // coordinates into the array and evaluate without calling setUVs again. The array and the
    // context therefore have to stay members of the same fixture.
    NormalMaps() : dir("normal_maps") {
        for (auto& s : sets) s = {0.5f, 0.5f};
        ctx.setUVs(sets);
        // This is the full length of sets. The bump test lowers it to 3 to reach the branch that
        // returns the base normal.
        ctx.setNumUVs(16);
    }
    // A node of type reading file through a texform that does not wrap.
    ks::Node mapNode(const char* type, const std::string& file = std::string()) {
        // The returned node is not prepared, because the caller still has inputs to set and must
        // call nodePrep itself. The texform is prepared here, so a test that fetches it through
        // input("uvCoord").output().node() and changes it has to prepare it again.
        ks::Node n = make(type, "");
        ks::Node tf = make("texform", "");
        // Failures in these helpers are reported with EXPECT because the ASSERT macros return
        // without a value and so cannot be used in a function that returns one.
        EXPECT_TRUE(tf.input("wrapU").setBool(false));
        EXPECT_TRUE(tf.input("wrapV").setBool(false));
        EXPECT_TRUE(tf.nodePrep());
        EXPECT_TRUE(n.input("uvCoord").connect(tf.output("outUV")));
        // Without a file the path stays unset, which is what tests need when they connect map or
        // fill buffer inputs instead.
        if (!file.empty()) {
            EXPECT_TRUE(n.setPath(file.c_str()));
        }
        return n;
    }
    // px needs w * h * ch values, row after row, so an 8 x 8 image with one channel takes 64. The
    // returned path goes straight to mapNode.
    std::string image(const char* name, int w, int h, int ch, const std::vector<float>& px) {
        const std::string path = dir / name;
        EXPECT_TRUE(writeTestImage(path, w, h, ch, px));
        return path;
    }
    // With a single texel, the default coordinate (0.5, 0.5) is that texel's centre, so the sample
    // is the stored colour and no neighbour takes part.
    std::string constant(const char* name, float r, float g, float b) {
        return image(name, 1, 1, 3, {r, g, b});
    }
    // All 16 pairs get the same u and v, so any difference between the samples of a bump comes
    // from the node's own step. The pairs keep these values afterwards, and later direct calls of
    // eval see them.
    ks::Vec3 normalAt(ks::impl::NodeEvalFn fn, const ks::Node& n, float u = 0.5f,
                      float v = 0.5f, const char* output = "outNormal") {
        for (auto& s : sets) s = {u, v};
        // No expected vector contains -9, so an eval that reports success without writing its
        // output still fails the comparison.
        ks::Vec3 out{-9, -9, -9};
        EXPECT_TRUE(eval(fn, n, output, &out, &ctx));
        return out;
    }

    TempDir dir;
    hl::math::VecT<2, float> sets[16];
    ks::EvalCtx ctx;
};

// The default tolerance suits results that are exact in float, such as the ramps' eighths. Tests
// whose decoded samples may carry float rounding pass 1e-6.
void expectVec(const ks::Vec3& a, const ks::Vec3& b, double eps = 1e-9) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// ---- Bump ----

TEST_F(NormalMaps, BumpOfAConstantHeightIsHalfTheNormal) {
    ks::Node height = make("number", "");
    ASSERT_TRUE(height.input("value").setReal(0.7));
    ASSERT_TRUE(height.nodePrep());
    ks::Node n = mapNode("bumpMap");
    ASSERT_TRUE(n.input("map").connect(height.output("outValue")));
    // The normal row is +X, so a result built from the tangent or bitangent row would appear in y
    // or z instead.
    const ks::Mat3 f = frame({0, 1, 0}, {0, 0, 1}, {1, 0, 0});
    ASSERT_TRUE(n.input("tangentFrame").setMat3(f));
    // The height node was prepared before it was connected, and this node comes last, since its
    // prep looks upstream for a resolution.
    ASSERT_TRUE(n.nodePrep());
    expectVec(normalAt(bumpMapEval, n), {0.5, 0, 0});
    // With map connected: outRes is not answered, outAlpha is the height.
    ks::Vec2 res;
    EXPECT_FALSE(eval(bumpMapEval, n, "outRes", &res, &ctx));
    double alpha = 0;
    ASSERT_TRUE(eval(bumpMapEval, n, "outAlpha", &alpha, &ctx));
    EXPECT_NEAR(alpha, 0.7, 1e-12);
    // No own image and nothing upstream with a resolution: a step of 1/2048.
    EXPECT_EQ(record<kn::BumpMapNodeInfo>(n).texelStep.x, 1.0 / 2048);
    EXPECT_EQ(record<kn::BumpMapNodeInfo>(n).texelStep.y, 1.0 / 2048);
    // Without 16 UV pairs, the base normal.
    ctx.setNumUVs(3);
    ctx.setUVs(sets);
    // The base normal has length 1 here against 0.5 in the check above, which tells the early
    // return apart from a bump with no slope.
    expectVec(normalAt(bumpMapEval, n), {1, 0, 0});
}

// 8 x 8 ramps: h = i / 8 in texel column i (or row i).
std::vector<float> ramp(bool alongU) {
    // Heights run from 0 to 0.875. Texel 3 holds 0.375 and texel 4 holds 0.5, and because every
    // step is a multiple of 1/8 the float values are exact.
    std::vector<float> px;
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) px.push_back(float(alongU ? i : j) / 8);
    }
    return px;
}
std::vector<float> uRamp() { return ramp(true); }
std::vector<float> vRamp() { return ramp(false); }

TEST_F(NormalMaps, BumpTiltsAgainstTheSlope) {
    const std::string ramp = image("uramp.exr", 8, 8, 1, uRamp());
    // A positive strength on a rising slope tilts the normal towards -X: 0.125 is the height
    // difference between neighbouring texels and -0.125 * 0.15625 is -0.01953125. A negative
    // strength flips the sign, and zero leaves half the normal.
    const struct {
        double strength;
        double x;
    } rows[] = {{0.25, -0.125 * 0.15625}, {-0.25, 0.125 * 0.15625}, {0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.strength);
        ks::Node n = mapNode("bumpMap", ramp);
        ASSERT_TRUE(n.input("strength").setReal(r.strength));
        // With an identity frame the tangent is X and the bitangent Y, so the U slope can be read
        // from x and the V slope from y.
        ASSERT_TRUE(n.input("tangentFrame").setMat3(ks::Mat3::identity()));
        ASSERT_TRUE(n.nodePrep());
        EXPECT_EQ(record<kn::BumpMapNodeInfo>(n).textureRes, (ks::Vec2{8, 8}));
        // Texel 3's centre: the U sample reads texel 4, one eighth higher.
        expectVec(normalAt(bumpMapEval, n, 3.5f / 8), {r.x, 0, 0.5});
        // Without map the other outputs are the file texture's.
        ks::Vec2 res;
        // The constant height test expects this same output to fail, so a connected map decides
        // whether outRes is answered.
        ASSERT_TRUE(eval(bumpMapEval, n, "outRes", &res, &ctx));
        EXPECT_EQ(res, (ks::Vec2{8, 8}));
    }
}

TEST_F(NormalMaps, BumpMirroredNegatesTheVGradient) {
    const std::string ramp = image("vramp.exr", 8, 8, 1, vRamp());
    ks::Node n = mapNode("bumpMap", ramp);
    // No strength is set, and the expected size equals that of strength 0.25 in
    // BumpTiltsAgainstTheSlope, so the test also depends on the input's default.
    ASSERT_TRUE(n.input("tangentFrame").setMat3(ks::Mat3::identity()));
    ASSERT_TRUE(n.nodePrep());
    const double g = -0.125 * 0.15625;
    expectVec(normalAt(bumpMapEval, n, 0.5f, 3.5f / 8), {0, g, 0.5});
    ks::Mat4 mirror = ks::Mat4::identity();
    // One negated axis gives the transform a determinant of -1, which marks a mirroring instance.
    // The expected result changes only in the sign of the V term and keeps z at 0.5, so the
    // transform itself is not applied to the normal.
    mirror(0, 0) = -1;
    ctx.setTransform(mirror);
    expectVec(normalAt(bumpMapEval, n, 0.5f, 3.5f / 8), {0, -g, 0.5});
}

TEST_F(NormalMaps, BumpScalesByTheTransformsUpstream) {
    const std::string ramp = image("uramp.exr", 8, 8, 1, uRamp());
    ks::Node source = mapNode("fileTexture", ramp);
    // This is the texform that mapNode connected. It sits upstream of map, which is where the bump
    // node looks for scales.
    ks::Node tf = source.input("uvCoord").output().node();
    ASSERT_TRUE(tf.input("repeat").setVec2({4, 4}));
    // Preparation goes from upstream to downstream, the texform first, then the file texture, then
    // the bump node, so that each one finds its source up to date.
    ASSERT_TRUE(tf.nodePrep());
    ASSERT_TRUE(source.nodePrep());
    ks::Node n = mapNode("bumpMap");
    ASSERT_TRUE(n.input("map").connect(source.output("outAverage")));
    ASSERT_TRUE(n.nodePrep());
    // This reference is used only until the next nodePrep. The later checks fetch the record
    // again.
    const auto& r = record<kn::BumpMapNodeInfo>(n);
    EXPECT_EQ(r.uvScale, (ks::Vec2{4, 4}));
    EXPECT_EQ(r.textureRes, (ks::Vec2{8, 8}));  // the upstream image's
    EXPECT_EQ(r.sceneScale, 1);
    // A scene scaled (2, 2, 2): the mean of the scale.
    ks::Input worldXform = scene.world(true).findInput("steps[0].xform");
    ASSERT_FALSE(worldXform.isNull());
    ks::Mat4 twice = ks::Mat4::identity();
    // Only the three axes are scaled. The last diagonal element stays 1, so the matrix remains a
    // plain scale with a mean of (2 + 2 + 2) / 3 = 2.
    for (int k = 0; k < 3; ++k) twice(k, k) = 2;
    ASSERT_TRUE(worldXform.setMat4(twice));
    // Only the bump node is prepared again, so the scene scale has to be picked up in its own
    // nodePrep and not at evaluation.
    ASSERT_TRUE(n.nodePrep());
    EXPECT_EQ(record<kn::BumpMapNodeInfo>(n).sceneScale, 2);
    // The world goes back to identity so that the checks below see the effect of the texture
    // transforms alone.
    ASSERT_TRUE(worldXform.setMat4(ks::Mat4::identity()));
    // A coverage of one half further up doubles the gradients again.
    ks::Node rara = make("raraTexform", "");
    // A coverage of 0.5 counts as a scale of 1 / 0.5 = 2. Together with the repeat of 4 that gives
    // 4 * 2 = 8 on each axis.
    ASSERT_TRUE(rara.input("coverage").setVec2({0.5, 0.5}));
    ASSERT_TRUE(rara.nodePrep());
    ASSERT_TRUE(tf.input("uvCoord").connect(rara.output("outUV")));
    // The walk upstream has to pass through the first texform to reach the new one, and the
    // factors are multiplied along the way.
    ASSERT_TRUE(n.nodePrep());
    EXPECT_EQ(record<kn::BumpMapNodeInfo>(n).uvScale, (ks::Vec2{8, 8}));
    // A transform on the node's own uvCoord does not count.
    ks::Node own = mapNode("bumpMap", ramp);
    ks::Node ownTf = own.input("uvCoord").output().node();
    ASSERT_TRUE(ownTf.input("repeat").setVec2({4, 4}));
    // This node has a file of its own and nothing connected to map, so there is no chain to
    // collect factors from and the scale stays at 1.
    ASSERT_TRUE(own.nodePrep());
    EXPECT_EQ(record<kn::BumpMapNodeInfo>(own).uvScale, (ks::Vec2{1, 1}));
}

// ---- Normal ----

TEST_F(NormalMaps, NormalDecoding) {
    const ks::Mat3 f = frame({0, 1, 0}, {0, 0, 1}, {1, 0, 0});
    // A channel c decodes to 2c - 1, so 0.5 is 0 and 1 is 1, and green is then negated. Green 0
    // gives -1 and so +1 along the bitangent, which is (0, 0, 1) in this frame. All-black would
    // decode to (-1, 1, -1) but counts as no data and returns the frame normal.
    const struct {
        float r, g, b;
        bool fullRange;
        ks::Vec3 expect;
    } rows[] = {
        {0.5f, 0.5f, 1, false, {1, 0, 0}},    // flat: the frame normal (T2)
        {0.5f, 0.5f, 1, true, {0.5, 0, 0}},   // blue not stored as 2z - 1
        {0, 0, 0, false, {1, 0, 0}},          // nothing: N0
        {1, 0.5f, 0.5f, false, {0, 1, 0}},    // +X in tangent space
        {0.5f, 0, 0.5f, false, {0, 0, 1}},    // green 0: +Y (OpenGL style)
    };
    int k = 0;
    for (const auto& r : rows) {
        // The trace shows k before the file name increments it, so the number in a failure message
        // matches the image's name.
        SCOPED_TRACE(k);
        // Each row writes under a name of its own, so an image loaded for an earlier row cannot
        // answer for this one.
        const std::string file = "n" + std::to_string(k++) + ".exr";
        ks::Node n = mapNode("normalMap", constant(file.c_str(), r.r, r.g, r.b));
        ASSERT_TRUE(n.input("tangentFrame").setMat3(f));
        ASSERT_TRUE(n.input("fullRangeBlue").setBool(r.fullRange));
        ASSERT_TRUE(n.nodePrep());
        EXPECT_EQ(record<kn::NormalMapNodeInfo>(n).uvRotation, 0);
        expectVec(normalAt(normalMapEval, n), r.expect, 1e-6);
    }
}

// A mirroring instance negates the decoded Y with "surface" mapping only.
TEST_F(NormalMaps, NormalMirroredOnlyForSurfaceMapping) {
    const std::string plusY = constant("plusy.exr", 0.5f, 0, 0.5f);
    ks::Mat4 mirror = ks::Mat4::identity();
    mirror(0, 0) = -1;
    // The frame, the image and the space are the same in both passes, which leaves the projection
    // as the only cause of a different result.
    for (const char* projection : {"surface", "planar"}) {
        SCOPED_TRACE(projection);
        ks::Node n = mapNode("normalMap", plusY);
        ASSERT_TRUE(n.input("projection").setString(projection));
        ASSERT_TRUE(n.input("space").setString("world"));
        ASSERT_TRUE(n.input("tangentFrame").setMat3(ks::Mat3::identity()));
        ASSERT_TRUE(n.nodePrep());
        // The context outlives the loop body and still holds the mirror from the previous pass, so
        // the unmirrored transform has to be set again before plain is taken.
        ctx.setTransform(ks::Mat4::identity());
        const ks::Vec3 plain = normalAt(normalMapEval, n);
        ctx.setTransform(mirror);
        const ks::Vec3 mirrored = normalAt(normalMapEval, n);
        if (std::string(projection) == "surface") {
            expectVec(plain, {0, 1, 0}, 1e-6);
            expectVec(mirrored, {0, -1, 0}, 1e-6);
        } else {
            // For planar mapping the test fixes only that the two results agree, not what the
            // shared value is.
            expectVec(mirrored, plain, 1e-6);
        }
    }
}

TEST_F(NormalMaps, UvRotationUndoesTheTextureTransform) {
    const std::string flat = constant("flat.exr", 0.5f, 0.5f, 1);
    // Both directions are run so that a rotation with a fixed sign, or one that ignores the sign
    // of the angle, fails.
    for (double degrees : {90.0, -90.0}) {
        SCOPED_TRACE(degrees);
        ks::Node source = mapNode("fileTexture", flat);
        ks::Node tf = source.input("uvCoord").output().node();
        ASSERT_TRUE(tf.input("rotate").setReal(degrees));
        ASSERT_TRUE(tf.nodePrep());
        ASSERT_TRUE(source.nodePrep());
        // The node's own texform has no rotation, so a recorded angle can come only from the one
        // in front of the connected texture.
        ks::Node n = mapNode("normalMap");
        ASSERT_TRUE(n.input("map").connect(source.output("outVector")));
        ASSERT_TRUE(n.nodePrep());
        // Where the transform carries a step along +U.
        for (auto& s : sets) s = {0.5f, 0.5f};
        // The expected sign is measured and not assumed: the texform is evaluated at u = 0.5 and u
        // = 0.501, and the direction of the difference tells which way it turns. A separate
        // context keeps ctx as the fixture set it up.
        ks::EvalCtx probe;
        probe.setUVs(sets);
        probe.setNumUVs(16);
        const ks::Vec2 a = tf.output("outUV").asVec2(&probe);
        for (auto& s : sets) s = {0.5f + 1e-3f, 0.5f};
        const ks::Vec2 b = tf.output("outUV").asVec2(&probe);
        // A quarter turn moves the whole 0.001 step into V. Half of that as the limit makes sure
        // that the sign taken from b.y - a.y below is real and not rounding.
        ASSERT_GT(std::fabs(b.y - a.y), 0.5e-3);  // onto +V or -V
        // The recorded angle must cancel the turn: when a step along +U lands on +V, a turn of +90
        // degrees, the record has to hold -pi/2.
        const double expect = b.y > a.y ? -kPi / 2 : kPi / 2;
        EXPECT_NEAR(record<kn::NormalMapNodeInfo>(n).uvRotation, expect, 1e-3);
        double alpha = 0;
        ASSERT_TRUE(eval(normalMapEval, n, "outAlpha", &alpha, &ctx));
        // With a map connected the alpha is 1 here, whereas the bump node returns the height in
        // the same situation.
        EXPECT_EQ(alpha, 1);
    }
}

TEST_F(NormalMaps, ProjectedSwizzle) {
    // Decoded (0.5, 0.5, 1): w per the dominant axis and its sign; Nf = a, so n = w / |w|.
    const std::string sample = constant("s.exr", 0.75f, 0.25f, 1);
    // This is the length of every w in the table, since 0.25 + 0.25 + 1 = 1.5 whatever the order
    // and signs of the components.
    const double l = std::sqrt(1.5);
    // The decoded z of 1 always lands on the dominant axis with the sign of Nf, and the two halves
    // fill the other axes. The signs of those halves differ from face to face, so all six
    // directions are listed.
    const struct {
        ks::Vec3 nf;
        ks::Vec3 w;
    } rows[] = {
        {{0, 0, 1}, {0.5, -0.5, 1}},  {{0, 0, -1}, {-0.5, -0.5, -1}},
        {{1, 0, 0}, {1, 0.5, -0.5}},  {{-1, 0, 0}, {-1, -0.5, -0.5}},
        {{0, 1, 0}, {-0.5, 1, -0.5}}, {{0, -1, 0}, {0.5, -1, -0.5}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.nf.x << r.nf.y << r.nf.z);
        ks::Node n = mapNode("normalMap", sample);
        ASSERT_TRUE(n.input("projection").setString("cubic"));
        ASSERT_TRUE(n.input("space").setString("world"));
        // Tangent and bitangent are zero on purpose: the projected result must depend on the
        // normal row alone, and any use of the other two would lose components.
        ASSERT_TRUE(n.input("tangentFrame").setMat3(frame({0, 0, 0}, {0, 0, 0}, r.nf)));
        ASSERT_TRUE(n.nodePrep());
        expectVec(normalAt(normalMapEval, n), {r.w.x / l, r.w.y / l, r.w.z / l}, 1e-6);
    }
    // A mid-grey sample has no direction: the frame normal.
    ks::Node grey = mapNode("normalMap", constant("grey.exr", 0.5f, 0.5f, 0.5f));
    ASSERT_TRUE(grey.input("projection").setString("cubic"));
    ASSERT_TRUE(grey.input("tangentFrame").setMat3(frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1})));
    ASSERT_TRUE(grey.nodePrep());
    const ks::Vec3 v = normalAt(normalMapEval, grey);
    // All three channels decode to 0, so w has no length. Dividing by it would give NaN, and
    // EXPECT_NEAR fails on NaN.
    expectVec(v, {0, 0, 1});
}

TEST(MatrixHelpers, InverseAndDeterminantSign) {
    // A frame turned 30 degrees about z and scaled (2, 3, 0.5).
    const double c = std::cos(kPi / 6), s = std::sin(kPi / 6);
    // The rows are scaled by 2, 3 and 0.5, giving a determinant of 3. Unequal scales matter,
    // because for a pure rotation the inverse transpose is the matrix itself and a mix-up would go
    // unnoticed.
    const ks::Mat3 m{{2 * c, 2 * s, 0, -3 * s, 3 * c, 0, 0, 0, 0.5}};
    const ks::Mat3 inv = kn::inverse(m);
    const ks::Mat3 it = kn::inverseTranspose(m);
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col) {
            double p = 0;
            for (int k = 0; k < 3; ++k) p += m(r, k) * inv(k, col);
            EXPECT_NEAR(p, r == col ? 1 : 0, 1e-12);
            // The comparison is exact, so both helpers have to reach each element by the same
            // arithmetic.
            EXPECT_EQ(it(r, col), inv(col, r));
        }
    }
    // Singular frames give finite results (a determinant of +1e-12).
    const ks::Mat3 flat{{1, 0, 0, 0, 1, 0, 0, 0, 0}};
    // The true determinant is 0. With 1e-12 in its place, element (2, 2) is its cofactor 1 divided
    // by 1e-12, which is 1e12, and no element becomes infinite or NaN.
    const ks::Mat3 big = kn::inverse(flat);
    for (double x : big.m) EXPECT_TRUE(std::isfinite(x));
    EXPECT_EQ(big(2, 2), 1e12);
    ks::Mat4 t = ks::Mat4::identity();
    EXPECT_FALSE(kn::hasNegativeDeterminant(t));
    t(1, 1) = -2;
    EXPECT_TRUE(kn::hasNegativeDeterminant(t));
    // A plain det < 0 is false for NaN, yet the expected answer is true. A rewrite of the helper
    // has to keep NaN on the negative side.
    t(1, 1) = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(kn::hasNegativeDeterminant(t));
}

// ---- Displacement and thickness ----

TEST_F(NormalMaps, DisplacementAlongTheNormal) {
    // The offset is added to red before the height multiplies: (0.5 - 0.5) * 2 is 0, where 0.5 * 2
    // - 0.5 would leave 0.5. A red of exactly 0 skips the offset too, so 0.7 has no effect in the
    // first row. The relative rows come to 0.5 * 0.4 = 0.2.
    const struct {
        float r, g, b;
        const char* mode;
        double height, offset;
        ks::Vec3 expect;
    } rows[] = {
        {0, 0, 0, "absolute", 2, 0.7, {0, 0, 0}},              // no map value, no offset
        {0.5f, 0.7f, 0.1f, "absolute", 2, 0, {0, 0, 1}},       // only red counts
        {0.5f, 0.7f, 0.1f, "Absolute", 2, -0.5, {0, 0, 0}},    // offset cancels it
        {0.5f, 0, 0, "relative", 1, 0, {0, 0, 0.5 * 0.4}},     // box (2, 4, 6): 0.4 a unit
        {0.5f, 0, 0, "whatever", 1, 0, {0, 0, 0.5 * 0.4}},     // any other text: relative
        {0.5f, 0, 0, "absolute", 1e-13, 0, {0, 0, 0}},         // no height
    };
    // The box has the extents 2, 4 and 6 and is needed by the relative rows. The absolute rows
    // must give the same result whatever it holds.
    ctx.setBbox({{-1, -2, -3}, {1, 2, 3}});
    int k = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(k);
        const std::string file = "d" + std::to_string(k++) + ".exr";
        ks::Node n = mapNode("displacementMap", constant(file.c_str(), r.r, r.g, r.b));
        ASSERT_TRUE(n.input("mode").setString(r.mode));
        ASSERT_TRUE(n.input("height").setReal(r.height));
        ASSERT_TRUE(n.input("offset").setReal(r.offset));
        ASSERT_TRUE(n.input("tangentFrame").setMat3(ks::Mat3::identity()));
        ASSERT_TRUE(n.nodePrep());
        expectVec(normalAt(displacementMapEval, n), r.expect, 1e-6);
        expectVec(normalAt(displacementMapEval, n, 0.5f, 0.5f, "outNormal"), r.expect, 1e-6);
    }
}

TEST_F(NormalMaps, ThicknessRange) {
    ks::Node source = make("number", "");
    ASSERT_TRUE(source.input("value").setReal(0.25));
    ASSERT_TRUE(source.nodePrep());
    // The expected values are thousandths: 500 lies within its limits and gives 0.5. In the second
    // row the limits are swapped, and 0 is raised to the lower one, 200, for 0.2. A connected 0.25
    // is taken as a position between 0 and 1000, so 250 gives 0.25.
    const struct {
        double map, min, max;
        bool connected;
        double expect;
    } rows[] = {{500, 0, 1000, false, 0.5}, {0, 800, 200, false, 0.2},
                {0, 0, 1000, true, 0.25}};
    for (const auto& r : rows) {
        ks::Node n = make("thicknessMap", "");
        ASSERT_TRUE(n.input("map").setReal(r.map));
        ASSERT_TRUE(n.input("min").setReal(r.min));
        ASSERT_TRUE(n.input("max").setReal(r.max));
        if (r.connected) {
            // The literal 0 set above stays on the input, but the connection takes precedence over
            // it.
            ASSERT_TRUE(n.input("map").connect(source.output("outValue")));
        }
        ASSERT_TRUE(n.nodePrep());
        // The start value lies outside the expected results, so an output left unwritten is
        // noticed.
        double t = -1;
        ASSERT_TRUE(eval(thicknessMapEval, n, "outThickness", &t, &ctx));
        EXPECT_NEAR(t, r.expect, 1e-12);
        ks::Rgba c;
        EXPECT_FALSE(eval(thicknessMapEval, n, "outColor", &c, &ctx));
    }
}

// ---- Bitmap ----

TEST_F(NormalMaps, BitmapTexels) {
    // Four texels of four floats, row by row, with a different colour in each so that a wrong
    // index shows. Texel (1, 0) has alpha 0 together with a visible colour, which separates the
    // border case from a black texel.
    float rgba[16] = {0, 0, 0, 1, 0.25f, 0.5f, 0.75f, 0,  // (0, 0), (1, 0)
                      0.1f, 0.1f, 0.1f, 1, 0.9f, 0.8f, 0.7f, 1};
    uint8_t white[12];
    for (uint8_t& b : white) b = 255;
    ks::Node n = mapNode("bitmapTexture");
    ASSERT_TRUE(n.input("xRes").setUInt(2));
    ASSERT_TRUE(n.input("yRes").setUInt(2));
    ASSERT_TRUE(n.input("borderColor").setRgba({1, 0, 0, 1}));
    // The count is in elements of the given type: four Vec4f make up the 16 floats.
    ASSERT_TRUE(n.input("hdrRgba").setBuffer(hl::BufRef{rgba, hl::DataType::Vec4f, 4, 0, 0, false}));
    // The byte image is white throughout, so a read from the wrong buffer would return 1 where the
    // float texels hold smaller values.
    ASSERT_TRUE(n.input("ldrRgb").setBuffer(hl::BufRef{white, hl::DataType::Rgb8, 4, 0, 0, false}));
    ASSERT_TRUE(n.nodePrep());
    const auto& r = record<kn::BitmapTextureNodeInfo>(n);
    EXPECT_TRUE(r.isFloat);  // the float buffer wins
    EXPECT_EQ(r.channelCount, 4);
    // Only the first pair is written, which is the one the bitmap node looks up. It keeps its
    // value after the call, and the direct eval calls below rely on that.
    auto colour = [&](float u, float v) {
        sets[0] = {u, v};
        ks::Rgba c;
        EXPECT_TRUE(eval(bitmapTextureEval, n, "outColor", &c, &ctx));
        return c;
    };
    // Here u * 2 is 2, one past the last column, and has to be held at index 1. The comparison
    // needs the float literal, because 0.9f widened to double is not equal to 0.9.
    EXPECT_EQ(colour(1, 1).r, 0.9f);  // (1, 1) is the last texel
    // Alpha 0 shows the border, outVector the texel.
    const ks::Rgba c = colour(0.75f, 0.25f);
    // The coordinate falls in column 1 (0.75 * 2 = 1.5) and row 0 (0.25 * 2 = 0.5). Red comes from
    // the border colour, while alpha stays the texel's 0 and not the border's 1.
    EXPECT_EQ(c.r, 1);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.a, 0);
    ks::Vec3 v;
    ASSERT_TRUE(eval(bitmapTextureEval, n, "outVector", &v, &ctx));
    EXPECT_EQ(v.y, 0.5f);
    // Outside with an unconnected border: alpha 0, the colour the border's.
    sets[0] = {1.5f, 0.5f};
    double alpha = -1;
    ASSERT_TRUE(eval(bitmapTextureEval, n, "outAlpha", &alpha, &ctx));
    EXPECT_EQ(alpha, 0);
    // The colour output carries the border's own alpha of 1 at the same point where outAlpha gives
    // 0, so the two must not be derived from each other.
    EXPECT_EQ(colour(1.5f, 0.5f).a, 1);
    EXPECT_FALSE(eval(bitmapTextureEval, n, "outR", &alpha, &ctx));
    ks::Vec2 res;
    ASSERT_TRUE(eval(bitmapTextureEval, n, "outRes", &res, &ctx));
    EXPECT_EQ(res, (ks::Vec2{2, 2}));
    // Bytes alone: 255 is 1, alpha 1.
    ASSERT_TRUE(n.input("hdrRgba").setBuffer(hl::BufRef()));
    // The choice of buffer is made during preparation, so clearing the input takes effect only
    // after another nodePrep.
    ASSERT_TRUE(n.nodePrep());
    EXPECT_TRUE(record<kn::BitmapTextureNodeInfo>(n).is8Bit);
    // This is texel (0, 1), whose red is 0.1 in the float image, so a result of 1 shows that the
    // bytes are in use.
    const ks::Rgba w = colour(0.25f, 0.75f);
    EXPECT_EQ(w.r, 1);
    EXPECT_EQ(w.a, 1);
}

// A resolution larger than the pixels never reads past the buffer.
TEST_F(NormalMaps, BitmapStopsAtTheBuffersEnd) {
    std::vector<float> two = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    ks::Node n = mapNode("bitmapTexture");
    // The node is told 64 x 64 = 4096 texels while the buffer holds two.
    ASSERT_TRUE(n.input("xRes").setUInt(64));
    ASSERT_TRUE(n.input("yRes").setUInt(64));
    ASSERT_TRUE(n.input("hdrRgb").setBuffer(hl::BufRef{two.data(), hl::DataType::Vec3f, 2, 0, 0,
                                                       false}));
    ASSERT_TRUE(n.nodePrep());
    // The far corner asks for the last of the 4096 texels. The index has to be cut to the last one
    // present, texel 1, whose first component is 0.4.
    sets[0] = {1, 1};
    ks::Vec3 v;
    ASSERT_TRUE(eval(bitmapTextureEval, n, "outVector", &v, &ctx));
    EXPECT_FLOAT_EQ(float(v.x), 0.4f);
    // Six floats stored as two Vec3f elements under the RGBA input: 24 bytes hold one RGBA
    // texel, whatever the element count says.
    ASSERT_TRUE(n.input("hdrRgb").setBuffer(hl::BufRef()));
    ASSERT_TRUE(n.input("hdrRgba").setBuffer(hl::BufRef{two.data(), hl::DataType::Vec3f, 2, 0, 0,
                                                        false}));
    // The texel count has to come from the byte size: 24 / 16 leaves one whole RGBA texel. Going
    // by the two elements would allow texel 1, which starts at 0.5 and whose last two components
    // lie beyond the six floats.
    ASSERT_TRUE(n.nodePrep());
    const auto& r = record<kn::BitmapTextureNodeInfo>(n);
    ASSERT_EQ(r.channelCount, 4);
    ASSERT_TRUE(eval(bitmapTextureEval, n, "outVector", &v, &ctx));
    EXPECT_FLOAT_EQ(float(v.x), 0.1f);  // texel 0, not texel 1 past the end
}

}  // namespace
}  // namespace korvel_test
