// The time-zone raster, the location node with its city synchronisation, and the solar context
// of the sky-dome and sun nodes.
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "korvel_nodes/src/guarded_edit.h"
#include "korvel_sdk/node_observer.h"
#include "korvel_sdk/sun.h"
#include "node_test_util.h"

namespace korvel_test {
namespace {

using ks::Mat3;
using ks::Vec2;
using ks::Vec3;

constexpr uint64_t kRows = 3298;

// A column is 0.08 degrees wide and the first begins at -168.08443. Longitude 0 gives 12.5 *
// 168.08443 = 2101.05, so column 2101. Nothing wraps here: a longitude west of the first column
// would be negative and must not be passed.
uint64_t columnOf(double longitude) { return uint64_t(12.5 * (longitude + 168.08443)); }
// The raster is stored column by column, so neighbouring rows are adjacent in memory. A byte
// counts eighths of an hour around 126: 126 is 0, 134 is +1 and 170 is 44 * 0.125 = 5.5. Row and
// column are not checked against the size.
double cellOffset(uint64_t row, uint64_t column) {
    return (double(kn::timeZoneRaster()[row + kRows * column]) - 126) * 0.125;
}

TEST(TimeZoneRaster, EveryCellIsAQuarterHourOffsetWithinTheWorldsRange) {
    const auto& raster = kn::timeZoneRaster();
    // 14841000 cells over 3298 rows make 4500 columns, and at 12.5 columns per degree these cover
    // exactly 360 degrees.
    ASSERT_EQ(raster.size(), 14841000u);
    // Collecting the distinct values first means that the checks run once per value and not once
    // for each of the millions of cells.
    std::set<int> seen(raster.begin(), raster.end());
    for (int b : seen) {
        EXPECT_EQ((b - 126) % 2, 0) << b;  // whole quarter hours
        // The bounds are -12 hours, byte 30, and +14 hours, byte 238. The count of distinct values
        // further down keeps a raster filled with one valid byte from passing.
        EXPECT_GE(b, 126 - 12 * 8) << b;
        EXPECT_LE(b, 126 + 14 * 8) << b;
    }
    EXPECT_GT(seen.size(), 30u);
}

TEST(TimeZoneRaster, PlacesReadTheirStandardOffset) {
    struct Place {
        const char* name;
        double latitude, longitude, offset;
    };
    // Several places lie west of the first column and are reached by wrapping: Adak at -176.66
    // becomes 183.34 and falls in column 4392. The offsets are multiples of 0.125 and so exact in
    // binary, which allows the comparison without a tolerance.
    const Place places[] = {
        {"Barcelona", 41.3870165, 2.170094, 1},
        {"Madrid", 40.41539, -3.707425, 1},
        {"Minneapolis", 44.9778, -93.265, -6},
        {"Gulf of Guinea", 0, 0, 0},
        {"New Delhi", 28.6, 77.2, 5.5},
        {"Kathmandu", 27.7, 85.3, 5.75},
        {"Adelaide", -34.93, 138.6, 9.5},
        {"Chatham", -43.95, -176.55, 12.75},
        {"Kiritimati", 1.87, -157.4, 14},
        {"Adak", 51.88, -176.66, -10},
        {"Apia", -13.83, -171.76, 13},
        {"Nuku'alofa", -21.14, -175.2, 13},
        {"Pacific west of the edge", 0, -176.5, -12},
    };
    for (const Place& p : places)
        EXPECT_EQ(kn::utcOffsetAt(p.latitude, p.longitude), p.offset) << p.name;
}

TEST(TimeZoneRaster, RowsColumnsAndTheEdges) {
    ASSERT_EQ(kn::timeZoneRaster().size(), 14841000u);
    // (0, 0) is row 1649 of column 2101.
    EXPECT_EQ(columnOf(0), 2101u);
    EXPECT_EQ(kn::utcOffsetAt(0, 0), cellOffset(1649, 2101));
    // A hundredth of a degree further north is still within the same row.
    EXPECT_EQ(kn::utcOffsetAt(0.01, 0), cellOffset(1649, 2101));
    // The poles read the first and last row of their own column, whatever the column.
    for (double lon : {-100.0, 0.0, 100.0, 150.0}) {
        EXPECT_EQ(kn::utcOffsetAt(-90, lon), cellOffset(0, columnOf(lon))) << lon;
        EXPECT_EQ(kn::utcOffsetAt(90, lon), cellOffset(kRows - 1, columnOf(lon))) << lon;
        EXPECT_EQ(kn::utcOffsetAt(91, lon), kn::utcOffsetAt(90, lon)) << lon;
        EXPECT_EQ(kn::utcOffsetAt(-1000, lon), kn::utcOffsetAt(-90, lon)) << lon;
    }
    // In memory the cell after the last row of a column is row 0 of the next one. Here the two
    // differ, so a read one row too far at the north pole would show at longitude 150.
    EXPECT_NE(cellOffset(kRows - 1, columnOf(150)), cellOffset(0, columnOf(150) + 1));
    // Longitudes wrap into the raster's span, both ways.
    for (double lat : {-60.0, 0.0, 21.3, 64.0}) {
        EXPECT_EQ(kn::utcOffsetAt(lat, 200), kn::utcOffsetAt(lat, -160)) << lat;
        EXPECT_EQ(kn::utcOffsetAt(lat, -176.5), kn::utcOffsetAt(lat, 183.5)) << lat;
        EXPECT_EQ(kn::utcOffsetAt(lat, 2.17 + 720), kn::utcOffsetAt(lat, 2.17)) << lat;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A latitude or longitude that is not a number, or an infinite longitude, gives offset 0. An
    // infinite latitude still has a direction and is held at the pole.
    EXPECT_EQ(kn::utcOffsetAt(nan, 77.2), 0);
    EXPECT_EQ(kn::utcOffsetAt(28.6, nan), 0);
    EXPECT_EQ(kn::utcOffsetAt(28.6, inf), 0);
    EXPECT_EQ(kn::utcOffsetAt(inf, 0), kn::utcOffsetAt(90, 0));
}

TEST(TimeZoneRaster, ConcurrentFirstCallsInflateOnce) {
    std::vector<const void*> seen(8, nullptr);
    // -99 lies outside the raster's range, so a thread that never stored its result cannot pass.
    std::vector<double> offsets(8, -99);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < seen.size(); ++k) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // just its own two elements, so the vectors need no lock, and the checks wait until the
        // threads are joined.
        threads.emplace_back([&, k] {
            offsets[k] = kn::utcOffsetAt(28.6, 77.2);
            seen[k] = kn::timeZoneRaster().data();
        });
    }
    for (std::thread& t : threads) t.join();
    for (size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k], seen[0]);
        EXPECT_EQ(offsets[k], 5.5);
    }
    EXPECT_NE(seen[0], nullptr);
}

// ---- Location ----

// Counts the edits of a node's inputs; with `forward`, calls nodeChanged for each, as a front
// end that hands every edit to the node's Changed entry does.
class EditLog : public ks::NodeObserver {
public:
    // The node is given this object's address, so the log must stay where it was built; the
    // destructor takes the address back.
    EditLog(ks::Node node, bool forward) : m_node(node), m_forward(forward) {
        m_node.subscribe(this);
    }
    ~EditLog() override { m_node.unsubscribe(this); }
    void onInputChanged(ks::Input input) override {
        const std::string name = input.name().buf();
        // The edit is noted before it is forwarded, so edits set off by the forwarding come after
        // their cause in the list. The city is noted with its value, the other inputs by name
        // alone.
        edits.push_back(name == "city" ? "city=" + std::string(input.asString(false).buf()) : name);
        if (m_forward) m_node.nodeChanged(input);
    }
    std::vector<std::string> edits;

private:
    ks::Node m_node;
    bool m_forward;
};

class LocationNode : public NodeLibTest {
protected:
    ks::Node place = make("location", "place");
    std::string city() const { return place.input("city").asString(false).buf(); }
    double lat() const { return place.input("latitude").asReal(false); }
    double lon() const { return place.input("longitude").asReal(false); }
    // Runs the Prep and reads the offset from the record it left on the node, without going
    // through an output.
    double prepared() {
        EXPECT_TRUE(place.nodePrep());
        return record<kn::LocationNodeInfo>(place).utcOffset;
    }
};

TEST_F(LocationNode, CityListReplacesWhatTheVectorHeld) {
    hl::StringVector values;
    values.push_back(hl::String("stale"));
    city_enumValues(&values);
    // Fatal, since the loop below indexes four entries. The stale one must be gone, not moved
    // behind the new names.
    ASSERT_EQ(values.size(), 4u);
    const char* expected[] = {"Custom", "Barcelona", "Madrid", "Minneapolis"};
    for (uint64_t k = 0; k < 4; ++k) EXPECT_EQ(std::string(values[k].buf()), expected[k]);
    city_enumValues(nullptr);  // nothing to fill, nothing to crash on
}

TEST_F(LocationNode, ChoosingACityAndEditingCoordinatesKeepThemTogether) {
    EXPECT_EQ(city(), "Barcelona");
    {
        EditLog log(place, false);
        place.input("city") = "Madrid";
        EXPECT_EQ(lat(), 40.41539);
        EXPECT_EQ(lon(), -3.707425);
        EXPECT_EQ(city(), "Madrid");
        // The city appears once. After the latitude is written the node briefly holds Madrid's
        // latitude with Barcelona's longitude, and that pair must not turn the city into Custom.
        const std::vector<std::string> expected{"city=Madrid", "latitude", "longitude"};
        EXPECT_EQ(log.edits, expected);
        // A later notification of the latitude finds Madrid again.
        EXPECT_TRUE(place.nodeChanged(place.input("latitude")));
        EXPECT_EQ(city(), "Madrid");
    }
    // The city's notification on a node set up without synchronisation.
    struct Case {
        const char* what;
        const char* city;
        double lat, lon;
        std::vector<std::string> edits;
        double latAfter, lonAfter;
    };
    // Each coordinate is judged by itself against 0.001. 41.3875 differs from Barcelona's
    // 41.3870165 by 0.00048 and stays; 2.5 is too far from 2.170094 and is rewritten alone. The
    // lower-case barcelona shows that the lookup respects case.
    const Case cases[] = {
        {"Custom writes nothing", "Custom", 40.41539, -3.707425, {}, 40.41539, -3.707425},
        {"within 0.001 writes nothing", "Barcelona", 41.3875, 2.1705, {}, 41.3875, 2.1705},
        {"only the differing longitude",
         "Barcelona",
         41.3875,
         2.5,
         {"longitude"},
         41.3875,
         2.170094},
        {"a name not in the table", "barcelona", 41, 2, {}, 41, 2},
    };
    for (const Case& c : cases) {
        {
            // While the guard lives, edits do not synchronise, so a city can be stored with
            // coordinates that do not belong to it. It has to end before nodeChanged() is called
            // below, and the log starts after it, so the set-up edits are not recorded.
            kn::ChangedGuard quiet(place.impl());
            place.input("city") = c.city;
            place.input("latitude") = c.lat;
            place.input("longitude") = c.lon;
        }
        EditLog log(place, false);
        EXPECT_TRUE(place.nodeChanged(place.input("city")));
        EXPECT_EQ(log.edits, c.edits) << c.what;
        EXPECT_EQ(city(), c.city) << c.what;
        EXPECT_EQ(lat(), c.latAfter) << c.what;
        EXPECT_EQ(lon(), c.lonAfter) << c.what;
    }
    place.input("longitude") = -93.265;
    // 44.978 is 0.0002 from Minneapolis and within the tolerance, so the city is found from the
    // coordinates. 44.99 is 0.0122 away and makes it Custom.
    place.input("latitude") = 44.978;
    EXPECT_EQ(city(), "Minneapolis");
    place.input("latitude") = 44.99;
    EXPECT_EQ(city(), "Custom");
}

TEST_F(LocationNode, OtherInputsAreLeftAlone) {
    ks::Node sky = make("skyDome", "sky");
    sky.input("latitude") = 10.0;
    ASSERT_EQ(std::string(sky.input("city").asString(false).buf()), "Custom");
    EditLog log(sky, false);
    sky.input("turbidity") = 5.0;
    sky.input("hour") = uint64_t(9);
    // The list holds no city entry, so neither edit made the node look the city up again.
    EXPECT_EQ(log.edits, (std::vector<std::string>{"turbidity", "hour"}));
    EXPECT_EQ(std::string(sky.input("city").asString(false).buf()), "Custom");
    // The sky dome's own Changed entry is the same synchronisation.
    sky.input("city") = "Minneapolis";
    EXPECT_EQ(sky.input("latitude").asReal(false), 44.9778);
    EXPECT_EQ(sky.input("longitude").asReal(false), -93.265);
}

TEST_F(LocationNode, AFrontEndForwardingEveryEditSeesNoDetour) {
    // With forwarding on, each coordinate the node writes comes straight back as a notification.
    // If the half-finished pair were acted on, the city would change to Custom and the log would
    // show more than three edits.
    EditLog log(place, true);
    place.input("city") = "Madrid";
    const std::vector<std::string> expected{"city=Madrid", "latitude", "longitude"};
    EXPECT_EQ(log.edits, expected);
    EXPECT_EQ(city(), "Madrid");
    EXPECT_EQ(lat(), 40.41539);
    EXPECT_EQ(lon(), -3.707425);
}

TEST_F(LocationNode, PrepGivesTheStandardOffsetAndEvalAnswersOnlyIt) {
    EXPECT_EQ(prepared(), 1);
    place.input("city") = "Minneapolis";
    EXPECT_EQ(prepared(), -6);
    // Both coordinates are changed before the next Prep, so the offset is worked out for Adak and
    // not for the point between the two edits.
    place.input("longitude") = -176.66;  // Adak: west of the raster's edge
    place.input("latitude") = 51.88;
    EXPECT_EQ(prepared(), -10);
    double out = 0;
    EXPECT_TRUE(eval(locationEval, place, "outUtcOffset", &out));
    EXPECT_EQ(out, -10);
    EXPECT_EQ(place.output("outUtcOffset").asReal(), -10);
    ks::Node other = make("location", "other");
    ks::EvalCtx ctx;
    // The context pairs another node's output with this node's data. The output must be recognised
    // by identity; having the same name is not enough.
    ctx.setOutput(other.output("outUtcOffset").impl());
    ctx.setData(place.data());
    EXPECT_FALSE(locationEval(&ctx, &out));
    EXPECT_FALSE(eval<double>(locationEval, place, "outUtcOffset", nullptr));
    EXPECT_FALSE(locationEval(nullptr, &out));
}

// ---- Solar context ----

class SolarContext : public NodeLibTest {
protected:
    struct Result {
        Vec2 angles;
        Vec3 dir;
        Mat3 xform;
        double offset = 0;
    };
    // Prepares the node, then asks the evaluation for its four outputs and copies them. A Result
    // therefore keeps its values when the same node is prepared again, which the before and after
    // comparisons rely on.
    static Result prepared(ks::Node n) {
        EXPECT_TRUE(n.nodePrep());
        const auto& r = record<kn::SolarContextNodeInfo>(n);
        Result out;
        EXPECT_TRUE(eval(solarContextEval, n, "outAngles", &out.angles));
        EXPECT_TRUE(eval(solarContextEval, n, "outDir", &out.dir));
        EXPECT_TRUE(eval(solarContextEval, n, "outXform", &out.xform));
        EXPECT_TRUE(eval(solarContextEval, n, "outUtcOffset", &out.offset));
        EXPECT_EQ(out.offset, r.utcOffsetValue);
        return out;
    }
    static void expectNear(const Mat3& a, const Mat3& b, double eps = 1e-12) {
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(a[k], b[k], eps) << k;
    }
    static Vec3 row(const Mat3& m, int i) { return {m(i, 0), m(i, 1), m(i, 2)}; }
    static const double kBarcelonaJd;
};
// A Julian day begins at noon, so the fraction .125 stands for three hours past noon.
const double SolarContext::kBarcelonaJd = 2451811.125;  // 23 September 2000, 15:00 UT

TEST_F(SolarContext, ASkyDomeAtItsDefaultsFollowsTheSunServices) {
    ks::Node sky = make("skyDome", "sky");
    const Result r = prepared(sky);
    EXPECT_EQ(r.offset, 1);
    // The node's default time is 16:00 local at +1, which is 15:00 UT and so the same instant as
    // the constant.
    EXPECT_DOUBLE_EQ(ks::computeJulianDate(2000, 9, 23, 16, 0, 0, 1, false), kBarcelonaJd);
    const Vec2 angles = ks::computeSunAngles(kBarcelonaJd, 41.3870165, 2.170094);
    EXPECT_EQ(r.angles, angles);
    // The angles are in radians: x is the height above the horizon and y the turn from south
    // towards west. They agree with the direction below, which points from the sun to the ground:
    // -sin(0.509) is -0.487, and cos(0.509) * sin(1.046) is 0.756.
    EXPECT_NEAR(r.angles.x, 0.509, 1e-3);
    EXPECT_NEAR(r.angles.y, 1.046, 1e-3);
    expectNear(r.xform, ks::computeSunDirection(kBarcelonaJd, 41.3870165, 2.170094));
    EXPECT_NEAR(r.dir.x, 0.756, 1e-3);
    EXPECT_NEAR(r.dir.y, 0.437, 1e-3);
    EXPECT_NEAR(r.dir.z, -0.487, 1e-3);
    // The direction is the third row of the transform, compared exactly because it must be the
    // same numbers and not a second computation.
    EXPECT_EQ(r.dir, row(r.xform, 2));
    // The horizon input is not part of the computation.
    sky.input("horizon") = 30.0;
    const Result h = prepared(sky);
    EXPECT_EQ(h.xform, r.xform);
    EXPECT_EQ(h.angles, r.angles);
}

TEST_F(SolarContext, RotationTurnsTheDirectionAboutUp) {
    ks::Node sky = make("skyDome", "sky");
    const Vec3 d = prepared(sky).dir;
    sky.input("rotation") = 90.0;
    const Result r = prepared(sky);
    // A quarter turn takes (x, y) to (-y, x): about (0.756, 0.437, -0.487) becomes (-0.437, 0.756,
    // -0.487). The height stays as it was.
    EXPECT_NEAR(r.dir.x, -d.y, 1e-12);
    EXPECT_NEAR(r.dir.y, d.x, 1e-12);
    EXPECT_NEAR(r.dir.z, d.z, 1e-12);
}

TEST_F(SolarContext, ASunNodeTakesItsInstanceOrientationWithoutScale) {
    ks::Node sun = make("sun", "sun");
    const Result loose = prepared(sun);  // under no path: no instance transform
    expectNear(loose.xform, ks::computeSunDirection(kBarcelonaJd, 41.3870165, 2.170094));

    ks::Node group = make("xform", "group");
    // The sun needs a parent chain up to the world before it has an instance transform; the first
    // Prep above ran without one.
    ASSERT_TRUE(group.parentTo(scene.world(true)));
    ASSERT_TRUE(sun.parentTo(group));
    ks::Mat4 turn = ks::Mat4::identity();  // 90 degrees about +Z
    turn(0, 0) = 0, turn(0, 1) = 1, turn(1, 0) = -1, turn(1, 1) = 0;
    ASSERT_TRUE(group.input("steps").input(uint64_t(0)).input("xform").setMat4(turn));
    const Result turned = prepared(sun);
    Mat3 m = Mat3::identity();
    m(0, 0) = 0, m(0, 1) = 1, m(1, 0) = -1, m(1, 1) = 0;
    // Vectors are rows here, so the instance's turn is multiplied on the right, after the sun's
    // own orientation.
    expectNear(turned.xform, ks::computeSunDirection(kBarcelonaJd, 41.3870165, 2.170094) * m);

    ks::Mat4 scaled = turn;
    // Just the upper 3 by 3 part is doubled. The result must equal the unscaled one, so the scale
    // is taken out before the orientation is used, and the angles ignore the instance altogether.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) scaled(i, j) *= 2;
    ASSERT_TRUE(group.input("steps").input(uint64_t(0)).input("xform").setMat4(scaled));
    expectNear(prepared(sun).xform, turned.xform);
    EXPECT_EQ(prepared(sun).angles, loose.angles);
}

TEST_F(SolarContext, OverrideNodesReplacePlaceDateAndDirection) {
    ks::Node sky = make("skyDome", "sky");
    ks::Node place = make("location", "delhi");
    place.input("latitude") = 28.6;
    place.input("longitude") = 77.2;
    // The location node is prepared by the test before it is linked to the sky.
    ASSERT_TRUE(place.nodePrep());
    ASSERT_TRUE(sky.input("location").setNode(place));
    Result r = prepared(sky);
    EXPECT_EQ(r.offset, 5.5);
    // 16:00 local at +5:30 is 10:30 UT.
    const double jd = ks::computeJulianDate(2000, 9, 23, 10, 30, 0, 0, false);
    EXPECT_EQ(r.angles, ks::computeSunAngles(jd, 28.6, 77.2));
    expectNear(r.xform, ks::computeSunDirection(jd, 28.6, 77.2));
    // Each override is unlinked with a null node before the next one is tried, so that its effect
    // is seen alone.
    ASSERT_TRUE(sky.input("location").setNode(ks::Node()));

    ks::Node date = make("dateTime", "when");
    date.input("day") = uint64_t(1);
    date.input("month") = "march";
    date.input("year") = int64_t(2010);
    date.input("hour") = uint64_t(9);
    date.input("minute") = uint64_t(15);
    date.input("second") = uint64_t(30);
    date.input("useDst") = true;
    ASSERT_TRUE(sky.input("dateTime").setNode(date));
    r = prepared(sky);
    // The date comes from the linked node, the offset of 1 still from the sky's own place. With
    // daylight saving on, 9:15:30 local is 7:15:30 UT.
    const double when = ks::computeJulianDate(2010, 3, 1, 9, 15, 30, 1, true);
    EXPECT_EQ(r.angles, ks::computeSunAngles(when, 41.3870165, 2.170094));
    ASSERT_TRUE(sky.input("dateTime").setNode(ks::Node()));

    // A direction node in the hierarchy replaces the orientation only.
    const Result own = prepared(sky);
    ks::Node aim = make("xform", "aim");
    ASSERT_TRUE(aim.parentTo(scene.world(true)));
    ks::Mat4 tilt = ks::Mat4::identity();
    // A quarter turn about X with a scale of 3. The expected matrix has the same turn with rows of
    // length 1, and its third row gives the direction (0, -1, 0).
    tilt(1, 1) = 0, tilt(1, 2) = 3, tilt(2, 1) = -3, tilt(2, 2) = 0, tilt(0, 0) = 3;
    ASSERT_TRUE(aim.input("steps").input(uint64_t(0)).input("xform").setMat4(tilt));
    ASSERT_TRUE(sky.input("direction").setNode(aim));
    r = prepared(sky);
    Mat3 expected = Mat3::identity();
    expected(1, 1) = 0, expected(1, 2) = 1, expected(2, 1) = -1, expected(2, 2) = 0;
    expectNear(r.xform, expected);
    EXPECT_EQ(r.dir, (Vec3{0, -1, 0}));
    // The angles and the offset still come from place and date, so with a direction node they no
    // longer describe the orientation that is given out.
    EXPECT_EQ(r.angles, own.angles);
    EXPECT_EQ(r.offset, own.offset);
    // Without a path the direction node is passed over.
    ks::Node lost = make("xform", "lost");
    ASSERT_TRUE(sky.input("direction").setNode(lost));
    expectNear(prepared(sky).xform, own.xform);
}

TEST_F(SolarContext, MonthTextsAndDaylightSaving) {
    ks::Node sky = make("skyDome", "sky");
    const Result september = prepared(sky);
    sky.input("month") = " September ";
    EXPECT_EQ(prepared(sky).angles, september.angles);
    // Spaces around the name and its case do not matter, but an abbreviation is not recognised and
    // falls back to January, with the day kept at 23.
    sky.input("month") = "Sept";
    const double january = ks::computeJulianDate(2000, 1, 23, 16, 0, 0, 1, false);
    EXPECT_EQ(prepared(sky).angles, ks::computeSunAngles(january, 41.3870165, 2.170094));
    sky.input("month") = "september";
    sky.input("useDst") = true;
    // Daylight saving moves the same clock time one hour earlier in UT, which is 1/24 of a day.
    EXPECT_EQ(prepared(sky).angles,
              ks::computeSunAngles(kBarcelonaJd - 1.0 / 24, 41.3870165, 2.170094));
}

TEST_F(SolarContext, EvalAnswersOnlyItsOwnOutputs) {
    ks::Node sky = make("skyDome", "sky");
    ASSERT_TRUE(sky.nodePrep());
    ks::Node other = make("skyDome", "other");
    ks::EvalCtx ctx;
    // As with the location node, an output of another sky dome is refused even though its name and
    // type match.
    ctx.setOutput(other.output("outDir").impl());
    ctx.setData(sky.data());
    Vec3 out;
    EXPECT_FALSE(solarContextEval(&ctx, &out));
    EXPECT_FALSE(eval<Vec3>(solarContextEval, sky, "outDir", nullptr));
    EXPECT_FALSE(solarContextEval(nullptr, &out));
}

// The bundled daylight scene: its location node at Adak, its sky and sun at Barcelona at noon.
TEST_F(SolarContext, TheDaylightSceneHasItsPlacesAndSun) {
    ASSERT_TRUE(scene.read(hl::String(KORVEL_TEST_DATA_DIR "/scene/daylight.ksa")));
    ks::Node adak = scene.findNode(hl::String("adak"));
    ASSERT_TRUE(adak.nodePrep());
    EXPECT_EQ(adak.output("outUtcOffset").asReal(), -10);  // west of the raster's first column
    // Noon at +1 is 11:00 UT. The sky and the sun node are both held to this one result.
    const double noon = ks::computeJulianDate(2000, 9, 23, 12, 0, 0, 1, false);
    const Mat3 s = ks::computeSunDirection(noon, 41.3870165, 2.170094);
    for (const char* name : {"sky", "sun"}) {
        ks::Node n = scene.findNode(hl::String(name));
        const Result r = prepared(n);
        EXPECT_EQ(r.offset, 1) << name;
        expectNear(r.xform, s);
        // A z below -0.5 means that the sun stands more than 30 degrees above the horizon, since
        // the sine of 30 degrees is 0.5.
        EXPECT_LT(r.dir.z, -0.5) << name;  // the sunlight falls from high in the sky
        EXPECT_GT(r.dir.y, 0.5) << name;   // from the south, northwards
    }
}

}  // namespace
}  // namespace korvel_test
