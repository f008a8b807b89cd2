// checker and grid: hard and soft checker cells, grid lines on the cell borders.
#include "node_test_util.h"

namespace korvel_test {
namespace {

class CheckerGrid : public NodeLibTest {
protected:
    // Sets the coordinate, prepares the node and then evaluates it, in that order, so the
    // evaluation works on the current inputs. The checks are EXPECT because ASSERT cannot be used
    // in a function that returns a value. The -9 channels make an output that was never written
    // stand out.
    static ks::Rgba colorAt(ks::impl::NodeEvalFn fn, ks::Node& n, double u, double v) {
        EXPECT_TRUE(n.input("uvCoord").setVec2({u, v}));
        EXPECT_TRUE(n.nodePrep());
        ks::Rgba c{-9, -9, -9, -9};
        EXPECT_TRUE(eval(fn, n, "outColor", &c));
        return c;
    }
};

// Alpha differs as well as the colour, so mixing up the two shows in all four channels. The even
// mix of both is 0.5 throughout.
const ks::Rgba kDark{0.2, 0.2, 0.2, 0}, kLight{0.8, 0.8, 0.8, 1};

void expectColor(const ks::Rgba& c, const ks::Rgba& want) {
    EXPECT_DOUBLE_EQ(c.r, want.r);
    EXPECT_DOUBLE_EQ(c.g, want.g);
    EXPECT_DOUBLE_EQ(c.b, want.b);
    EXPECT_DOUBLE_EQ(c.a, want.a);
}

TEST_F(CheckerGrid, CheckerCells) {
    // Cells are 0.5 wide and dark where the two cell numbers add up to an even number: (0.75,
    // 0.25) is cell 1 + 0, light, and (0.75, 0.75) is 1 + 1, dark. For -0.25 the floor gives cell
    // -1, light, where truncation would give 0, dark.
    const struct {
        double u, v, blur;
        bool invert;
        ks::Rgba want;
    } rows[] = {
        {0.25, 0.25, 0, false, kDark},
        {0.75, 0.25, 0, false, kLight},
        {-0.25, 0.25, 0, false, kLight},  // floor, not truncation
        {0.75, 0.75, 0, false, kDark},
        {0.25, 0.25, 0, true, kLight},
        {0.75, 0.25, 0, true, kDark},
        {0.25, 0.25, 1e-13, false, kDark},  // below 1e-12: the hard edges
        {0.75, 0.25, 1e-13, false, kLight},
        {0.25, 0.25, 1, false, {0.5, 0.5, 0.5, 0.5}},
        {0.6, 0.1, 1, true, {0.5, 0.5, 0.5, 0.5}},
        {0.0, 0.0, -1, false, {0.5, 0.5, 0.5, 0.5}},
    };
    ks::Node n = make("checker", "chk");
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.u << "," << row.v << " blur " << row.blur << " invert " << row.invert);
        // One node serves the whole table, so blur and invert are set for each row, including the
        // rows that need the plain values.
        ASSERT_TRUE(n.input("blur").setReal(row.blur));
        ASSERT_TRUE(n.input("invert").setBool(row.invert));
        expectColor(colorAt(checkerEval, n, row.u, row.v), row.want);
    }
    double alpha = -1;
    colorAt(checkerEval, n, 0.25, 0.25);
    ASSERT_TRUE(n.input("blur").setReal(0));
    ASSERT_TRUE(n.input("invert").setBool(false));
    // Needed again because blur and invert changed after the preparation inside colorAt.
    ASSERT_TRUE(n.nodePrep());
    ASSERT_TRUE(eval(checkerEval, n, "outAlpha", &alpha));
    EXPECT_EQ(alpha, 0);
    // An output the node does not have makes the evaluation return false.
    EXPECT_FALSE(eval(checkerEval, n, "outVector", &alpha));
}

// A small blur softens only near the cell borders; the colour moves monotonically across one.
TEST_F(CheckerGrid, SoftCheckerBlendsAcrossTheBorders) {
    ks::Node n = make("checker", "chk");
    ASSERT_TRUE(n.input("blur").setReal(0.3));
    expectColor(colorAt(checkerEval, n, 0.25, 0.25), kDark);  // a cell centre stays pure
    expectColor(colorAt(checkerEval, n, 0.75, 0.25), kLight);
    double last = -1;
    // Walks from the centre of a dark cell at 0.25 to the centre of a light one at 0.75; the
    // border at 0.5 is reached at k = 10. The red channel may stay level but not fall, apart from
    // rounding.
    for (int k = 0; k <= 20; ++k) {
        const double r = colorAt(checkerEval, n, 0.25 + 0.025 * k, 0.25).r;
        EXPECT_GE(r, last - 1e-15) << k;
        last = r;
    }
    const double mid = colorAt(checkerEval, n, 0.5, 0.25).r;
    EXPECT_GT(mid, 0.2);
    EXPECT_LT(mid, 0.8);
}

TEST_F(CheckerGrid, GridLines) {
    // Lines lie on multiples of 0.25, and one coordinate near such a multiple is enough. With the
    // default thickness, 0.26 is still on the line and 0.27 is past it.
    const struct {
        double u, v;
        bool line;
    } rows[] = {
        {0.125, 0.125, false}, {0.25, 0.1, true}, {-0.25, 0.1, true}, {0.26, 0.1, true},
        {0.27, 0.1, false},    {0.1, 0.51, true}, {0.0, 0.13, true},  {-0.125, -0.125, false},
    };
    ks::Node n = make("grid", "grid");
    for (bool invert : {false, true}) {
        ASSERT_TRUE(n.input("invert").setBool(invert));
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << row.u << "," << row.v << " invert " << invert);
            // Comparing the two bools with != swaps light and dark when invert is set, so one
            // table serves both passes.
            expectColor(colorAt(gridEval, n, row.u, row.v), row.line != invert ? kLight : kDark);
        }
    }
    ASSERT_TRUE(n.input("invert").setBool(false));
    ASSERT_TRUE(n.input("thickness").setVec2({1, 1}));
    for (double u : {0.125, 0.3, -0.7}) expectColor(colorAt(gridEval, n, u, u), kLight);
    // A thickness of 0 leaves no line at all, not even exactly on a border such as 0.25.
    ASSERT_TRUE(n.input("thickness").setVec2({0, 0}));
    for (double u : {0.0, 0.25, 0.3}) expectColor(colorAt(gridEval, n, u, u), kDark);
}

}  // namespace
}  // namespace korvel_test
