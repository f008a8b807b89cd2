#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/math.h"
#include "hl/string.h"

// Sun position from a local date, time and place, and the calendar helpers around it.
// Latitudes and longitudes are degrees (north and east positive); angles returned are radians.
namespace hl::korvel_sdk {

class Node;

/// Julian date (UTC) of a local time. The UTC offset (hours) and daylight saving are removed
/// from the hour; a fractional offset such as +5:30 keeps its minutes.
HL_API double computeJulianDate(int64_t year, int64_t month, int64_t day, int64_t hour,
                                int64_t minute, double second, double utcOffset, bool useDst);

/// Integer part of the Julian date of that day's midnight (the day number minus one).
HL_API uint64_t computeJulianDay(int64_t year, int64_t month, int64_t day);

/// Day of the year, 1 to 365. Leap years follow the four-year rule alone, and 31 December of a
/// leap year is clamped to 365.
HL_API uint64_t computeDayOfYear(int64_t year, int64_t month, int64_t day);

/// UTC time of day in decimal hours, fraction kept.
HL_API double computeTimeOfDay(double hour, double minute, double second, double utcOffset,
                               bool useDst);

/// 1 to 12 for an English month name in any letter case (blanks around it allowed); anything
/// else, abbreviations and digits included, gives 1.
HL_API uint64_t parseMonth(String month);

/// (altitude corrected for refraction, azimuth) in radians. The azimuth is measured from the
/// south, positive towards the west, in -pi..pi.
HL_API math::Vec2 computeSunAngles(double julianDate, double latitude, double longitude);

/// Rotation that points a sun light at the computed position.
HL_API math::Mat3 computeSunDirection(double julianDate, double latitude, double longitude);
/// The same from a time node ("year", "month" name, "day", "hour", "minute", "second",
/// "useDst") and a location node ("latitude", "longitude" and its output "outUtcOffset").
HL_API math::Vec2 computeSunAngles(const Node& timeNode, const Node& locationNode);
HL_API math::Mat3 computeSunDirection(const Node& timeNode, const Node& locationNode);

namespace impl {

/// The SolTrack calling interface; an optional user library must match it exactly.
struct SolTrackTime {
    int32_t year, month, day, hour, minute;
    double second;
};
struct SolTrackLocation {
    double longitude, latitude, sinLat, cosLat, pressure, temperature;
};
struct SolTrackPosition {
    double julianDay, tJD, tJC, tJC2, longitude, distance, obliquity, cosObliquity, nutationLon,
        rightAscension, declination, hourAngle, agst, altitude, altitudeRefract, azimuthRefract,
        hourAngleRefract, declinationRefract;
};
static_assert(sizeof(SolTrackTime) == 32 && sizeof(SolTrackPosition) == 18 * 8);

using SolTrackFn = void (*)(SolTrackTime, SolTrackLocation, SolTrackPosition*, int32_t useDegrees,
                            int32_t useNorthEqualsZero, int32_t computeRefrEquatorial,
                            int32_t computeDistance);

/// The built-in routine (SolTrack algorithm, Van der Sluys and Van Kan, 2022).
HL_API void solTrack(SolTrackTime time, SolTrackLocation location, SolTrackPosition* position,
                     int32_t useDegrees, int32_t useNorthEqualsZero,
                     int32_t computeRefrEquatorial, int32_t computeDistance);

/// The routine used for the rest of the process, chosen once: the "SolTrack" function of
/// "SolTrack.so" in the user folder (opened by that explicit path only) when it exists,
/// else the built-in one.
HL_API SolTrackFn findSolTrack();

/// The time record whose Julian day is the given date, to the millisecond; January and
/// February come out as months 13 and 14 of the previous year.
HL_API SolTrackTime splitJulianDate(double julianDate);

/// The time record of a local time: the UTC offset and daylight saving move the hour, and a
/// fractional offset moves the minutes.
HL_API SolTrackTime localTimeRecord(int64_t year, int64_t month, int64_t day, int64_t hour,
                                    int64_t minute, double second, double utcOffset, bool useDst);

/// (refracted altitude, azimuth) of a time record at a place (degrees).
HL_API math::Vec2 sunAnglesAt(const SolTrackTime& time, double latitude, double longitude);

/// Rotation from (altitude, azimuth).
HL_API math::Mat3 sunRotation(const math::Vec2& angles);

}  // namespace impl

}  // namespace hl::korvel_sdk
