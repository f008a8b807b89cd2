// colorRamp: stops sorted by position and looked up in the three modes.
#include "node_test_util.h"

namespace korvel_test {
namespace {

// Fixture that builds a colorRamp node holding exactly the stops a test names, then calls
// colorRampEval on it for one output at a time.
class ColorRamp : public NodeLibTest {
protected:
    struct Stop {
        ks::Rgba color;
        double position;
    };
    // The list order becomes the element order, which is what the sorting and tie tests vary.
    ks::Node ramp(std::initializer_list<Stop> stops, const char* mode = "linear") {
        ks::Node n = make("colorRamp", "");
        // Without the definition's own elements.
        while (n.input("stops").removeLastInput()) continue;
        for (const Stop& s : stops) {
            ks::Input e = n.input("stops").appendElement();
            EXPECT_TRUE(e.input("color").setRgba(s.color));
            EXPECT_TRUE(e.input("position").setReal(s.position));
        }
        EXPECT_TRUE(n.input("mode").setString(mode));
        EXPECT_TRUE(n.nodePrep());
        return n;
    }
    // Leaves the node prepared for v, so a later eval of another output answers for that same v.
    static ks::Rgba at(ks::Node& n, double v) {
        EXPECT_TRUE(n.input("value").setReal(v));
        EXPECT_TRUE(n.nodePrep());
        // No expected result is -9, so a channel left unwritten shows up.
        ks::Rgba c{-9, -9, -9, -9};
        EXPECT_TRUE(eval(colorRampEval, n, "outColor", &c));
        return c;
    }
};

const ks::Rgba kBlack{0, 0, 0, 1}, kWhite{1, 1, 1, 1};

TEST_F(ColorRamp, NoStopsAndOneStop) {
    ks::Node none = ramp({});
    const ks::Rgba c = at(none, 0.3);
    EXPECT_EQ(c.r, 0);
    EXPECT_EQ(c.a, 1);
    double v = -1;
    ASSERT_TRUE(eval(colorRampEval, none, "outAlpha", &v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(eval(colorRampEval, none, "outAverage", &v));
    EXPECT_EQ(v, 0);
    ks::Node one = ramp({{{0.2, 0.4, 0.6, 0.8}, 0.5}});
    // A single stop is returned unblended on both sides of its position 0.5.
    for (double x : {-1.0, 0.0, 0.5, 2.0}) EXPECT_EQ(at(one, x).g, 0.4);
}

TEST_F(ColorRamp, Lookups) {
    const struct {
        const char* mode;
        bool reversed;  // the stops given as [white at 1, black at 0]
        // At 0.25 smoothStep gives 3 * 0.0625 - 2 * 0.015625 = 0.15625. In closest mode the tie at
        // 0.5 goes to the lower stop, and the unknown name "Closest" acts as linear.
        double v, grey;
    } rows[] = {
        {"linear", false, 0.25, 0.25},
        {"linear", true, 0.25, 0.25},
        {"smoothStep", false, 0.25, 0.15625},
        {"smoothStep", true, 0.25, 0.15625},
        {"closest", false, 0.25, 0},
        {"closest", true, 0.25, 0},
        {"closest", false, 0.5, 0},
        {"closest", false, 0.75, 1},
        {"Closest", false, 0.25, 0.25},
        {"linear", false, -1, 0},
        {"linear", false, 2, 1},
        {"smoothStep", false, 1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.mode) + " " + std::to_string(row.v));
        ks::Node n = row.reversed ? ramp({{kWhite, 1}, {kBlack, 0}}, row.mode)
                                  : ramp({{kBlack, 0}, {kWhite, 1}}, row.mode);
        const ks::Rgba c = at(n, row.v);
        EXPECT_DOUBLE_EQ(c.r, row.grey);
        EXPECT_DOUBLE_EQ(c.b, row.grey);
        EXPECT_EQ(c.a, 1);
    }
}

TEST_F(ColorRamp, EqualPositionsMakeAHardEdge) {
    const ks::Rgba a{1, 0, 0, 1}, b{0, 0, 1, 1};
    ks::Node n = ramp({{kBlack, 0}, {a, 0.5}, {b, 0.5}, {kWhite, 1}});
    EXPECT_EQ(at(n, 0.5).r, 1);  // A, the earlier element
    EXPECT_EQ(at(n, 0.5000001).b, b.b);
    EXPECT_NEAR(at(n, 0.75).r, 0.5, 1e-12);  // B to white
    ks::Node two = ramp({{a, 0.5}, {b, 0.5}});
    EXPECT_EQ(at(two, 0.5).r, 1);
    // Past the last position the later of the tied elements holds.
    EXPECT_EQ(at(two, 0.6).b, 1);
    const auto& rows = static_cast<const kn::ColorRampNodeInfo*>(n.data())->sortedStops;
    ASSERT_EQ(rows.size(), 4u);
    // A row's spanReciprocal covers the gap from the row before it: rows[1] has 1 / (0.5 - 0) = 2,
    // while rows[2] shares its position with rows[1] and stores 0 in place of a division by zero.
    EXPECT_EQ(rows[2].spanReciprocal, 0);  // no gap
    EXPECT_EQ(rows[1].spanReciprocal, 2);
}

TEST_F(ColorRamp, AlphaInterpolatesAndNothingIsClamped) {
    ks::Node n = ramp({{{0, 0, 0, 0}, 0}, {{2, 1, 1, 1}, 1}});
    EXPECT_DOUBLE_EQ(at(n, 0.5).a, 0.5);
    at(n, 1);
    ks::Rgba inv;
    ASSERT_TRUE(eval(colorRampEval, n, "outColorInv", &inv));
    // Red is 2 at the last stop, so its inverse is 1 - 2 = -1.
    EXPECT_EQ(inv.r, -1);
    double avg = 0;
    ASSERT_TRUE(eval(colorRampEval, n, "outAverage", &avg));
    // (2 + 1 + 1) / 3: alpha is left out of the average.
    EXPECT_DOUBLE_EQ(avg, 4.0 / 3);
}

}  // namespace
}  // namespace korvel_test
