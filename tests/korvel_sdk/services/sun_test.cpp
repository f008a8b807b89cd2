/*
 * Checks the sun functions along the path from a calendar date to a light rotation: local time
 * becomes a Julian date in UTC, date and place give altitude and azimuth, and these give a
 * rotation matrix. The expected values rest on noon of 1 January 2000, which is 2451545.0, and on
 * simple sky geometry.
 */
#include "korvel_sdk/sun.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace hl::korvel_sdk;

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;
}  // namespace

TEST(Sun, JulianDates) {
    EXPECT_DOUBLE_EQ(computeJulianDate(2000, 1, 1, 12, 0, 0.0, 0.0, false), 2451545.0);
    EXPECT_NEAR(computeJulianDate(2000, 1, 1, 12, 0, 0.0, 1.0, false), 2451545.0 - 1.0 / 24,
                1e-9);
    // Daylight saving takes one hour off, so 12:00 local is 11:00 UTC.
    EXPECT_NEAR(computeJulianDate(2000, 1, 1, 12, 0, 0.0, 0.0, true), 2451545.0 - 1.0 / 24,
                1e-9);
    // A half-hour offset keeps its minutes: 12:00 at UTC+5:30 is 06:30 UTC.
    EXPECT_NEAR(computeJulianDate(2000, 1, 1, 12, 0, 0.0, 5.5, false), 2451545.0 - 5.5 / 24,
                1e-9);
    EXPECT_NEAR(computeJulianDate(2000, 1, 1, 12, 30, 30.0, 0.0, false),
                2451545.0 + 30.5 / 1440, 1e-9);
    // Julian days turn over at noon, so midnight is 2451544.5 and the whole-day number drops the
    // half.
    EXPECT_EQ(computeJulianDay(2000, 1, 1), 2451544u);
    EXPECT_EQ(computeJulianDay(2024, 3, 1), 2460370u);

    const impl::SolTrackTime t = impl::localTimeRecord(2000, 1, 1, 10, 0, 0.0, 5.5, false);
    EXPECT_EQ(t.hour, 4);
    EXPECT_EQ(t.minute, 30);
    // 36 s are 0.01 h and 15 min are 0.25 h; with the daylight hour and the offset taken off, 3.76
    // remains.
    EXPECT_DOUBLE_EQ(computeTimeOfDay(10, 15, 36, 5.5, true), 10 - 1 - 5.5 + 0.01 + 0.25);
}

TEST(Sun, DayOfYearTable) {
    struct Case {
        int64_t y, m, d;
        uint64_t expected;
    } cases[] = {
        {2023, 3, 1, 60}, {2024, 3, 1, 61},     {2100, 3, 1, 61},  {2024, 12, 31, 365},
        {2023, 1, 1, 1},  {2023, 12, 31, 365}, {2024, 2, 29, 60}, {2023, 7, 4, 185},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(computeDayOfYear(c.y, c.m, c.d), c.expected) << c.y << "-" << c.m << "-" << c.d;
    }
}

TEST(Sun, ParseMonth) {
    // Spaces and letter case are ignored, but abbreviations and digits are not understood. They
    // give 1, so a caller cannot tell them from January.
    EXPECT_EQ(parseMonth(" March \t"), 3u);
    EXPECT_EQ(parseMonth("DECEMBER"), 12u);
    EXPECT_EQ(parseMonth("MAR"), 1u);
    EXPECT_EQ(parseMonth("7"), 1u);
    EXPECT_EQ(parseMonth(""), 1u);
}

TEST(Sun, JanuaryDatesSplitIntoMonthThirteenAndRoundTrip) {
    const double jd = computeJulianDate(2021, 1, 15, 17, 42, 12.345, 0.0, false);
    const impl::SolTrackTime t = impl::splitJulianDate(jd);
    EXPECT_EQ(t.year, 2020);
    EXPECT_EQ(t.month, 13);
    EXPECT_EQ(t.day, 15);
    EXPECT_EQ(t.hour, 17);
    EXPECT_EQ(t.minute, 42);
    // A double near 2459230 moves in steps of about 40 microseconds, so this tolerance holds only
    // because the split rounds the seconds.
    EXPECT_NEAR(t.second, 12.345, 1e-9);

    impl::SolTrackPosition pos{};
    impl::solTrack(t, {0, 0, 0, 0, 101, 283}, &pos, 0, 0, 1, 1);
    // solTrack has to accept month 13 of 2020 and get back to the same date, here within half a
    // millisecond.
    EXPECT_NEAR(pos.julianDay, jd, 0.0005 / 86400);

    const impl::SolTrackTime july = impl::splitJulianDate(2451545.0 + 182.25);
    EXPECT_EQ(july.month, 7);
    EXPECT_EQ(july.year, 2000);
}

TEST(Sun, AnglesFollowTheSky) {
    // Midsummer noon at longitude 0, latitude 50 N: about 63.4 degrees up, due south.
    const double noon = computeJulianDate(2000, 6, 21, 12, 0, 0.0, 0.0, false);
    // x is the altitude and y the azimuth from south, in radians; the noon altitude is 90 - 50 +
    // 23.4 = 63.4 degrees.
    const hl::math::Vec2 a = computeSunAngles(noon, 50, 0);
    EXPECT_NEAR(a.x, 63.4 * kDeg, 0.5 * kDeg);
    EXPECT_NEAR(a.y, 0, 2 * kDeg);
    // Afternoon: west of south is positive.
    const double afternoon = computeJulianDate(2000, 6, 21, 16, 0, 0.0, 0.0, false);
    EXPECT_GT(computeSunAngles(afternoon, 50, 0).y, 30 * kDeg);
    // Southern latitudes see the noon sun due north.
    EXPECT_NEAR(std::fabs(computeSunAngles(noon, -60, 0).y), kPi, 2 * kDeg);
    // Midnight: below the horizon.
    EXPECT_LT(computeSunAngles(noon + 0.5, 50, 0).x, 0);
}

TEST(Sun, DirectionPointsTheLightFromTheSun) {
    // The light's Z axis is its direction of travel: down from the zenith, north from the
    // southern horizon.
    const hl::math::Mat3 zenith = impl::sunRotation({kPi / 2, 0});
    // Elements 6 to 8 hold the Z axis.
    EXPECT_NEAR(zenith[8], -1, 1e-12);
    const hl::math::Mat3 south = impl::sunRotation({0, 0});
    EXPECT_NEAR(south[6], 0, 1e-12);
    EXPECT_NEAR(south[7], 1, 1e-12);
    EXPECT_NEAR(south[8], 0, 1e-12);
    const hl::math::Mat3 west = impl::sunRotation({0, kPi / 2});
    EXPECT_NEAR(west[6], 1, 1e-12);  // sun in the west shines towards +X (east)

    const double noon = computeJulianDate(2000, 6, 21, 12, 0, 0.0, 0.0, false);
    EXPECT_EQ(computeSunDirection(noon, 50, 0), impl::sunRotation(computeSunAngles(noon, 50, 0)));
}
