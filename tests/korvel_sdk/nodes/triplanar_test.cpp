// triplanar: the three axis inputs read at their planes' UVs and mixed by the normal.
#include <cmath>

#include "node_test_util.h"

namespace korvel_test {
namespace {

// Evaluates the triplanar node for chosen normals and checks which axis colours it mixes, at which
// UVs and with which weights. The three constants are the colours expected from the unset x, y and
// z axis inputs; each is strongest in its own channel, so a result shows its axis. The fixture
// keeps one node and one context; normal() turns the shading normal, and color() prepares the node
// again, evaluates it and checks that the context got its UV sets back. Probe nodes that answer
// their UV as a colour make the per-plane UVs visible.
const ks::Rgba kX{0.2122, 0.0452, 0.0452, 1}, kY{0.0452, 0.2122, 0.0452, 1},
    kZ{0.0452, 0.0452, 0.2122, 1};

class Triplanar : public NodeLibTest {
protected:
    Triplanar() {
        n = make("triplanar", "tri");
        sets[0] = {0.3f, 0.6f};
        ctx.setUVs(sets);
        ctx.setNumUVs(1);
        // The coordinates all differ in value and sign, so the planes do not project to the same
        // UV by accident.
        ctx.localPositionValue = {0.1f, -0.2f, 0.3f};
        ctx.bboxValue = {{-1, -1, -1}, {1, 1, 1}};
    }
    void normal(double x, double y, double z) {
        ks::Mat3 f = ks::Mat3::identity();
        // Elements 6 to 8 of the tangent frame hold the normal. The other two rows stay those of
        // the identity, whatever the normal is.
        f[6] = x, f[7] = y, f[8] = z;
        ctx.setTangentFrame(f);
    }
    ks::Rgba color(const char* output = "outColor") {
        EXPECT_TRUE(n.nodePrep());
        ks::Rgba c{-9, -9, -9, -9};
        EXPECT_TRUE(eval(triplanarEval, n, output, &c, &ctx));
        // The axis inputs are read at other UVs during the eval, so the pointer and the count must
        // both be restored.
        EXPECT_EQ(ctx.uvs(), sets);
        EXPECT_EQ(ctx.numUVs(), 1u);
        return c;
    }
    // A node answering its UV as its colour (u, v, 0, 1).
    ks::Node uvProbe(const char* name) {
        ks::Node p = make("color", name);
        // A color node's record begins with the texture part, so textureEval can answer for it and
        // returns the UV it was given.
        static_cast<ks::impl::Node*>(p.impl())->evalFn = textureEval;
        EXPECT_TRUE(p.nodePrep());
        return p;
    }
    ks::Node n;
    ks::EvalCtx ctx;
    hl::math::Vec2f sets[1];
};

void expectColor(const ks::Rgba& c, const ks::Rgba& want, double tol = 1e-12) {
    EXPECT_NEAR(c.r, want.r, tol);
    EXPECT_NEAR(c.g, want.g, tol);
    EXPECT_NEAR(c.b, want.b, tol);
    EXPECT_NEAR(c.a, want.a, tol);
}

TEST_F(Triplanar, DominantAxisAndBlend) {
    const double h = std::sqrt(0.5);
    const struct {
        double nx, ny, nz, blend;
        ks::Rgba want;
    } rows[] = {
        {0, 0, 1, 0, kZ},
        {1, 0, 0, 0, kX},
        {0, -1, 0, 0, kY},
        {0, 0, 1, 1, kZ},
        {h, h, 0, 0, kY},  // the tie goes to y
        {h, h, 0, 1, {h * (kX.r + kY.r), h * (kX.g + kY.g), h * (kX.b + kY.b), 2 * h}},
        {0, 0, 1, 0.5, kZ},
    };
    // Blend 0 takes the axis with the largest absolute component, so (0, -1, 0) is y. Blend 1
    // weighs by the absolute components without normalising them: for (h, h, 0) red is 0.7071 x
    // (0.2122 + 0.0452) = 0.182 and alpha is 2h = 1.414.
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.nx << " " << row.ny << " " << row.nz << " blend " << row.blend);
        normal(row.nx, row.ny, row.nz);
        ASSERT_TRUE(n.input("blend").setReal(row.blend));
        expectColor(color(), row.want, 1e-9);
    }
}

TEST_F(Triplanar, OnlyXAxisConnectedServesEveryPlane) {
    ASSERT_TRUE(n.input("projection").setString("cubic"));
    ks::Node probe = uvProbe("probe");
    ASSERT_TRUE(n.input("xAxis").connect(probe.output("outColor")));
    ASSERT_TRUE(n.nodePrep());
    const ks::impl::ProjectionResult res =
        ks::impl::evalProjection(&ctx, record<kn::TriplanarNodeInfo>(n).texture);
    // A precondition of the test: if two faces shared a UV, the loop could not tell which plane
    // was read.
    ASSERT_NE(res.face[0].x, res.face[1].x);
    const double dirs[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        normal(dirs[axis][0], dirs[axis][1], dirs[axis][2]);
        // Evaluated again after the normal has changed, so the expected face UVs belong to the
        // same shading point that color() sees.
        const ks::impl::ProjectionResult at =
            ks::impl::evalProjection(&ctx, record<kn::TriplanarNodeInfo>(n).texture);
        const ks::Rgba c = color();
        // The probe's own uvCoord is unconnected, so it wraps its UV into [0, 1); x - floor(x)
        // does the same to the expected value. The comparison is in float because UV sets hold
        // floats.
        EXPECT_FLOAT_EQ(float(c.r), float(at.face[axis].x - std::floor(at.face[axis].x)));
        EXPECT_FLOAT_EQ(float(c.g), float(at.face[axis].y - std::floor(at.face[axis].y)));
    }
    // With yAxis connected too, the Y plane uses it.
    ks::Node green = make("color", "green");
    ASSERT_TRUE(green.input("color").setRgba({0, 1, 0, 1}));
    ASSERT_TRUE(green.nodePrep());
    ASSERT_TRUE(n.input("yAxis").connect(green.output("outColor")));
    normal(0, 1, 0);
    expectColor(color(), {0, 1, 0, 1});
    normal(0, 0, 1);
    // The probe's green is a wrapped v and so stays below 1, while the green node would give
    // exactly 1.
    EXPECT_NE(color().g, 1);  // z still the probe
}

TEST_F(Triplanar, UnclampedVectorsAndScreenProjection) {
    ASSERT_TRUE(n.input("xAxis").setRgba({1, 1, 1, 1}));
    ASSERT_TRUE(n.input("yAxis").setRgba({1, 1, 1, 1}));
    ASSERT_TRUE(n.input("blend").setReal(1));
    const double h = std::sqrt(0.5);
    normal(h, h, 0);
    // Two white axes weighed with h each give 1.414, so the inverse is -0.414. A clamp at either
    // step would hide the negative value.
    const ks::Rgba inv = color("outVectorInv");
    EXPECT_NEAR(inv.r, 1 - 2 * h, 1e-9);  // the Vec3 fills the first three
    EXPECT_LT(inv.r, 0);
    // Screen projections carry no weights and the z axis: (1 - blend) times the z colour.
    ASSERT_TRUE(n.input("projection").setString("screen"));
    ASSERT_TRUE(n.input("blend").setReal(0.25));
    // The normal still lies between x and y, where the z weight would be 0. The z colour here
    // shows that the normal plays no part, and alpha is scaled by 0.75 like the rest.
    expectColor(color(), {0.75 * kZ.r, 0.75 * kZ.g, 0.75 * kZ.b, 0.75});
}

}  // namespace
}  // namespace korvel_test
