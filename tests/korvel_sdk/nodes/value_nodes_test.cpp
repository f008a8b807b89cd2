// number and percent; scalarOp, vectorOp, compare, scalarToVector and vectorToScalar.
#include <cmath>
#include <limits>

#include "node_test_util.h"

namespace korvel_test {
namespace {

// Checks the arithmetic nodes by setting operands, preparing the node and reading one output at a
// time. The helpers build a prepared number or percent node and read a real or a text over a seed
// value, so an output that was never written fails. Tables hold operands and expected results,
// including the infinities and NaNs that unguarded divisions give. The later tests follow state
// across calls: an operation kept when an unknown text arrives, and an input choice that changes
// with connections and takes effect after nodePrep.
constexpr double kInf = std::numeric_limits<double>::infinity();

class ValueNodes : public NodeLibTest {
protected:
    // Returned already prepared, so a test can evaluate it at once or connect it as a source.
    ks::Node number(const char* type, double v, double lo, double hi) {
        ks::Node n = make(type, "");
        EXPECT_TRUE(n.input("value").setReal(v));
        EXPECT_TRUE(n.input("min").setReal(lo));
        EXPECT_TRUE(n.input("max").setReal(hi));
        EXPECT_TRUE(n.nodePrep());
        return n;
    }
    double real(ks::impl::NodeEvalFn fn, const ks::Node& n, const char* output) {
        double v = -12345;
        EXPECT_TRUE(eval(fn, n, output, &v)) << output;
        return v;
    }
    std::string text(ks::impl::NodeEvalFn fn, const ks::Node& n) {
        hl::String s("old");
        EXPECT_TRUE(eval(fn, n, "outString", &s));
        return s.buf();
    }
};

TEST_F(ValueNodes, NumberAndPercent) {
    // One row serves both node types. For 150 in 0 to 100, number clamps its value and text to 100
    // but leaves outPercent at 1.5, while percent answers the unclamped ratio 1.5 as its outValue
    // and prints the raw 150.
    struct Row {
        double v, lo, hi;
        double value, percent;
        const char* text;
        double percentValue;  // percent's outValue
        const char* percentText;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {50, 0, 100, 50, 0.5, "50", 0.5, "50"},
        {150, 0, 100, 100, 1.5, "100", 1.5, "150"},
        {-5, 0, 100, 0, -0.05, "0", -0.05, "-5"},
        {5, 10, 0, 0, 0.5, "0", 0.5, "5"},  // lo > hi: the upper bound is tested first
        {-5, 10, 0, 10, 1.5, "10", 1.5, "-5"},
        {6, 5, 5, 5, kInf, "5", kInf, "6"},  // lo = hi: unguarded
        {4, 5, 5, 5, -kInf, "5", -kInf, "4"},
        {5, 5, 5, 5, nan, "5", nan, "5"},
        {0.1, 0, 100, 0.1, 0.001, "0.1", 0.001, "0.1"},
        {2.0 / 3.0, 0, 100, 2.0 / 3.0, 2.0 / 300.0, "0.666666666667", 2.0 / 300.0,
         "0.666666666667"},
    };
    // With lo = 10 and hi = 0 the ratio is still (v - lo) / (hi - lo): 5 gives -5 / -10 = 0.5.
    // Clamping compares with hi first, so 5 becomes 0, while -5 passes that test and is raised to
    // 10. Equal bounds divide by zero: 1 / 0, -1 / 0 and 0 / 0 give the two infinities and NaN.
    // The text keeps twelve significant digits.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.v);
        ks::Node n = number("number", r.v, r.lo, r.hi);
        EXPECT_EQ(real(numberEval, n, "outValue"), r.value);
        const double p = real(numberEval, n, "outPercent");
        // NaN is unequal to everything, itself included, so it needs its own branch; equal
        // infinities pass the normal comparison.
        if (std::isnan(r.percent))
            EXPECT_TRUE(std::isnan(p));
        else
            EXPECT_DOUBLE_EQ(p, r.percent);
        EXPECT_EQ(text(numberEval, n), r.text);
        ks::Node q = number("percent", r.v, r.lo, r.hi);
        const double pv = real(percentEval, q, "outValue");
        if (std::isnan(r.percentValue))
            EXPECT_TRUE(std::isnan(pv));
        else
            EXPECT_DOUBLE_EQ(pv, r.percentValue);
        EXPECT_EQ(text(percentEval, q), r.percentText);
    }
}

TEST_F(ValueNodes, ScalarOperations) {
    struct Row {
        const char* op;
        double a, b, r;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {"add", 2, 3, 5},
        {"subtract", 2, 3, -1},
        {"multiply", 2, 3, 6},
        {"divide", 1, 0, kInf},
        {"divide", 0, 0, nan},
        {"min", 2, 3, 2},
        {"max", 2, 3, 3},
        {"average", 2, 4, 3},
        {"power", 2, 3, 8},
        {"power", -8, 0.5, nan},
        {"threshold", 2, 2, 0},
        {"threshold", 3, 2, 1},
        {"thresholdValue", 3, 2, 3},
        {"thresholdValue", 2, 3, 0},
        {" ADD \t", 2, 3, 5},
        {"\nMultiply\r", 2, 3, 6},
    };
    // Both thresholds are strict: 2 against 2 gives 0. Above the limit, threshold gives 1 and
    // thresholdValue gives valueA itself. The last two rows show that case and surrounding white
    // space in the operation do not matter.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.op);
        ks::Node n = make("scalarOp", "");
        ASSERT_TRUE(n.input("valueA").setReal(r.a));
        ASSERT_TRUE(n.input("valueB").setReal(r.b));
        ASSERT_TRUE(n.input("operation").setString(r.op));
        ASSERT_TRUE(n.nodePrep());
        const double v = real(scalarOpEval, n, "outValue");
        // As above, NaN cannot be compared for equality. The other results are exact, so no
        // tolerance is used.
        if (std::isnan(r.r))
            EXPECT_TRUE(std::isnan(v));
        else
            EXPECT_EQ(v, r.r);
    }
}

// An unknown text keeps the earlier operation; right after Init there is none and Eval fails.
TEST_F(ValueNodes, UnknownOperationsKeepTheLastOne) {
    ks::Node s = make("scalarOp", "s");
    ASSERT_TRUE(s.input("valueA").setReal(2));
    ASSERT_TRUE(s.input("valueB").setReal(3));
    ASSERT_TRUE(s.nodePrep());  // "add"
    ASSERT_TRUE(s.input("operation").setString("frobnicate"));
    ASSERT_TRUE(s.nodePrep());
    // 2 + 3 = 5 is still the sum: the unknown text neither failed nodePrep nor cleared the
    // operation found before it.
    EXPECT_EQ(real(scalarOpEval, s, "outValue"), 5);

    ks::Node v = make("vectorOp", "v");
    // scalarOp accepts this same text. Here it matches nothing, and as the node has never had an
    // operation there is none to keep.
    ASSERT_TRUE(v.input("operation").setString(" ADD "));  // exact match only
    ASSERT_TRUE(v.nodePrep());
    ks::Vec3 out{7, 7, 7};
    EXPECT_FALSE(eval(vectorOpEval, v, "outVec3", &out));
    // A failed eval must leave the caller's vector as it was.
    EXPECT_EQ(out, (ks::Vec3{7, 7, 7}));
    ks::Node c = make("compare", "c");
    ASSERT_TRUE(c.input("relation").setString("LESSER "));
    ASSERT_TRUE(c.nodePrep());
    // Both operands are at their defaults. The 0 written over the helper's seed shows that Eval
    // did answer in spite of the capitals and the trailing blank, and a relation that admits
    // equality would have given 1.
    EXPECT_EQ(real(compareEval, c, "outValue"), 0);  // 0 < 0 does not hold
}

TEST_F(ValueNodes, VectorOperationsAndComparisons) {
    struct Row {
        const char* op;
        ks::Vec3 a, b, r;
    };
    const Row rows[] = {
        {"add", {1, 2, 3}, {1, 1, 1}, {2, 3, 4}},     {"divide", {1, 4, 9}, {1, 2, 3}, {1, 2, 3}},
        {"min", {1, 5, 5}, {2, 0, 0}, {1, 5, 5}},  // whole vectors, lexicographically
        {"max", {1, 2, 3}, {1, 2, 4}, {1, 2, 4}},     {"max", {2, 0, 0}, {1, 9, 9}, {2, 0, 0}},
        {"average", {0, 2, 4}, {2, 2, 2}, {1, 2, 3}}, {"power", {2, 3, 4}, {2, 2, 0.5}, {4, 9, 2}},
    };
    // min and max pick one whole operand by the first component that differs. For {1, 5, 5} and
    // {2, 0, 0}, 1 < 2 decides and the result is {1, 5, 5}; a minimum per component would be {1,
    // 0, 0}. Divide, average and power do work per component: 4 to the power 0.5 is 2.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.op);
        ks::Node n = make("vectorOp", "");
        ASSERT_TRUE(n.input("valueA").setVec3(r.a));
        ASSERT_TRUE(n.input("valueB").setVec3(r.b));
        ASSERT_TRUE(n.input("operation").setString(r.op));
        ASSERT_TRUE(n.nodePrep());
        ks::Vec3 v;
        ASSERT_TRUE(eval(vectorOpEval, n, "outVec3", &v));
        EXPECT_EQ(v, r.r);
    }
    struct Cmp {
        const char* relation;
        double a, b, r;
    };
    // Equality has no tolerance: 0.1 + 0.2 differs from 0.3 in the last bits of a double, so the
    // first row gives 0.
    for (const Cmp& r :
         {Cmp{"equal", 0.1 + 0.2, 0.3, 0}, Cmp{"equal", 2, 2, 1}, Cmp{"lesserOrEqual", 2, 2, 1},
          Cmp{"greater", 2, 2, 0}, Cmp{"greaterOrEqual", 3, 2, 1}}) {
        SCOPED_TRACE(r.relation);
        ks::Node n = make("compare", "");
        ASSERT_TRUE(n.input("a").setReal(r.a));
        ASSERT_TRUE(n.input("b").setReal(r.b));
        ASSERT_TRUE(n.input("relation").setString(r.relation));
        ASSERT_TRUE(n.nodePrep());
        EXPECT_EQ(real(compareEval, n, "outValue"), r.r);
    }
}

TEST_F(ValueNodes, ScalarToVectorUsesAllOnlyWhenConnected) {
    ks::Node n = make("scalarToVector", "s");
    // A value typed into "all" must not count, so 7 appears nowhere in the first result.
    ASSERT_TRUE(n.input("all").setReal(7));
    ASSERT_TRUE(n.input("x").setReal(1));
    ASSERT_TRUE(n.nodePrep());
    ks::Vec2 v2;
    ASSERT_TRUE(eval(scalarToVectorEval, n, "outVec2", &v2));
    EXPECT_EQ(v2, (ks::Vec2{1, 0}));
    ks::Node seven = number("number", 7, 0, 100);
    ASSERT_TRUE(seven.output("outValue").connect(n.input("all")));
    // Prepared again after connecting. Now 7 fills every component and also replaces the 1 set on
    // x.
    ASSERT_TRUE(n.nodePrep());
    ASSERT_TRUE(eval(scalarToVectorEval, n, "outVec2", &v2));
    EXPECT_EQ(v2, (ks::Vec2{7, 7}));
    ks::Vec4 v4;
    ASSERT_TRUE(eval(scalarToVectorEval, n, "outVec4", &v4));
    EXPECT_EQ(v4, (ks::Vec4{7, 7, 7, 7}));
}

TEST_F(ValueNodes, VectorToScalarReadsTheWidestConnection) {
    ks::Node n = make("vectorToScalar", "v");
    // The average includes the fourth component: (4 + 8 + 0 + 4) / 4 = 4.
    ASSERT_TRUE(n.input("vec4").setVec4({4, 8, 0, 4}));
    ASSERT_TRUE(n.nodePrep());
    EXPECT_EQ(real(vectorToScalarEval, n, "outAverage"), 4);  // nothing connected: vec4
    EXPECT_EQ(real(vectorToScalarEval, n, "outMin"), 0);

    ks::Node src = make("vectorOp", "src");
    // With the other operand and the operation at their defaults the node hands on {1, 5, 3}.
    ASSERT_TRUE(src.input("valueA").setVec3({1, 5, 3}));
    ASSERT_TRUE(src.nodePrep());
    ASSERT_TRUE(src.output("outVec3").connect(n.input("vec3")));
    ks::Node flat = make("scalarToVector", "flat");
    // Only x is set, so the vec2 is (9, 0).
    ASSERT_TRUE(flat.input("x").setReal(9));
    ASSERT_TRUE(flat.nodePrep());
    ASSERT_TRUE(flat.output("outVec2").connect(n.input("vec2")));
    ASSERT_TRUE(n.nodePrep());
    // Source 1 stands for vec3. It wins over the narrower connected vec2 and over vec4, which has
    // a value but no connection.
    EXPECT_EQ(record<kn::VectorToScalarNodeInfo>(n).source, 1);
    EXPECT_EQ(real(vectorToScalarEval, n, "outMin"), 1);
    EXPECT_EQ(real(vectorToScalarEval, n, "outMax"), 5);
    // (1 + 5 + 3) / 3 = 3. A padded fourth component would lower this to 2.25 and the minimum to
    // 0, so the missing w reads as 0 but is left out of both.
    EXPECT_EQ(real(vectorToScalarEval, n, "outAverage"), 3);
    EXPECT_EQ(real(vectorToScalarEval, n, "outW"), 0);
    // Without vec3 the next connected input is vec2, and its average divides by two: (9 + 0) / 2 =
    // 4.5.
    n.input("vec3").disconnect();
    ASSERT_TRUE(n.nodePrep());
    EXPECT_EQ(real(vectorToScalarEval, n, "outX"), 9);  // vec2 now
    EXPECT_EQ(real(vectorToScalarEval, n, "outZ"), 0);
    EXPECT_EQ(real(vectorToScalarEval, n, "outAverage"), 4.5);
}

}  // namespace
}  // namespace korvel_test
