/*
 * Turns a date, a time and a place into the sun's altitude and azimuth, and those into a rotation.
 * A Julian date is first split into a UTC time record, while a local time becomes one directly
 * through localTimeRecord; both ways meet in sunAnglesAt. That calls the routine findSolTrack
 * picked, the built-in solTrack or a user's own, and sunRotation builds the matrix from the two
 * angles. The picked routine is the only state kept between calls, and a mutex guards it.
 */
#include "korvel_sdk/sun.h"

#include <cmath>
#include <mutex>

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/os.h"
#include "hl/string_vector.h"
#include "korvel_sdk/matrix.h"
#include "korvel_sdk/services/quat_util.h"

namespace hl::korvel_sdk {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = 0.017453292519943295;

// Fliegel-Van Flandern day number; integer divisions truncate toward zero.
int64_t julianDayNumber(int32_t year, int32_t month, int32_t day) {
    // January and February count as months 11 and 12 of the year before, which puts the leap day
    // at the end of the counted year. For 2000-01-01, b / 12 is -1, a is 1999 and the result is
    // 2451545.
    const int64_t b = int64_t(month) - 14;
    const int64_t a = year + b / 12;
    return (1461 * (a + 4800)) / 4 + (367 * (b - 12 * (b / 12) + 12)) / 12 -
           (3 * ((a + 4900) / 100)) / 4 + day - 32075;
}

}  // namespace

double computeJulianDate(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                         double second, double utcOffset, bool useDst) {
    // The hour keeps the fraction of the offset, so +5:30 moves the time by five and a half hours.
    const double utcHour = double(hour) - (useDst ? 1.0 : 0.0) - utcOffset;
    // The day number stands for noon, hence the 12 taken from the hour below: 2000-01-01 12:00 UTC
    // gives 2451545.0. An hour pushed below 0 or past 23 by the offset needs no wrapping, as the
    // sum simply moves into the neighbouring day.
    const int64_t jdn = julianDayNumber(int32_t(year), int32_t(month), int32_t(day));
    return double(jdn) + (utcHour - 12) * 0.041666666666666664 +
           (double(minute) * 0.0006944444444444445 + second * 0.000011574074074074073);
}

uint64_t computeJulianDay(int64_t year, int64_t month, int64_t day) {
    // Midnight lies half a day before the day number's noon and the cast truncates, so 2000-01-01
    // gives 2451544.5 and returns 2451544.
    return uint64_t(computeJulianDate(year, month, day, 0, 0, 0.0, 0.0, false));
}

uint64_t computeDayOfYear(int64_t year, int64_t month, int64_t day) {
    const int64_t k = (year - 4 * (year / 4)) == 0 ? 1 : 2;
    // The k term is zero in January and February and takes off one or two days from March on. 1
    // March gives 1 - 1 + 91 - 30 = 61 with k = 1, and 60 with k = 2.
    const int64_t n = day - k * ((month + 9) / 12) + (275 * month) / 9 - 30;
    return uint64_t(n < 1 ? 1 : (n > 365 ? 365 : n));
}

double computeTimeOfDay(double hour, double minute, double second, double utcOffset,
                        bool useDst) {
    // The result is not wrapped to 0..24: 1:00 at offset +2 gives -1.
    return hour - (useDst ? 1.0 : 0.0) - utcOffset + second / 3600 + minute / 60;
}

uint64_t parseMonth(String month) {
    static const char* const kMonths[] = {"january", "february", "march",     "april",
                                          "may",     "june",     "july",      "august",
                                          "september", "october", "november", "december"};
    const String name = month.trim();
    for (uint64_t i = 0; i < 12; ++i) {
        if (name.compare(String(kMonths[i]), true) == 0) return i + 1;
    }
    // A name that matches none of the twelve, an empty one included, counts as January.
    return 1;
}

math::Vec2 computeSunAngles(double julianDate, double latitude, double longitude) {
    return impl::sunAnglesAt(impl::splitJulianDate(julianDate), latitude, longitude);
}

math::Mat3 computeSunDirection(double julianDate, double latitude, double longitude) {
    return impl::sunRotation(computeSunAngles(julianDate, latitude, longitude));
}

namespace impl {

// Works in radians throughout; useDegrees converts only the inputs on entry and most angles on
// exit. Obliquity, nutationLon and agst are stored in radians either way.
void solTrack(SolTrackTime time, SolTrackLocation location, SolTrackPosition* pos,
              int32_t useDegrees, int32_t useNorthEqualsZero, int32_t computeRefrEquatorial,
              int32_t computeDistance) {
    double lon = location.longitude, lat = location.latitude;
    if (useDegrees) {
        lon *= kDegToRad;
        lat *= kDegToRad;
    }
    const double sinLat = std::sin(lat);
    const double cosLat = std::sqrt(1 - sinLat * sinLat);

    // Julian day (Meeus), then time since J2000.
    double y = time.year, m = time.month;
    // January and February become months 13 and 14 of the year before. A record from
    // splitJulianDate already has that form, so it passes here unchanged and is not shifted twice.
    if (time.month < 3) {
        y = time.year - 1;
        m = time.month + 12;
    }
    const int64_t cent = int64_t(std::floor(0.01 * y));
    // Gregorian leap year correction: for 1999, cent is 19 and b is 4 - 19 + 2 = -13.
    const double b = std::floor(cent / 4.0) - double(cent) + 2;
    const double jd = std::floor(30.6001 * (m + 1)) + std::floor(365.25 * (y + 4716)) +
                      time.hour / 24.0 + b + time.second / 86400 + time.minute / 1440.0 +
                      time.day - 1524.5;
    const double tJD = jd - 2451545;
    const double tJC = tJD / 36525;
    const double tJC2 = tJC * tJC;

    // Ecliptic position of the sun.
    const double ma = 6.240060141 + 628.301955152 * tJC - 2.682571e-6 * tJC2;
    // The difference between the true and the mean anomaly. It is needed twice: to correct the
    // longitude here, and in ma + c for the distance.
    const double c = (0.0334161088 - 8.40725e-5 * tJC - 2.443e-7 * tJC2) * std::sin(ma) +
                     (0.0003489437 - 1.76278e-6 * tJC) * std::sin(2 * ma);
    const double trueLon = 4.895063168 + 628.331966786 * tJC + 5.291838e-6 * tJC2 + c;
    const double omega = 2.1824390725 - 33.7570464271 * tJC + 3.622256e-5 * tJC2;
    const double dPsi = -8.338601e-5 * std::sin(omega);
    double dist = 1.0000010178;
    if (computeDistance) {
        const double ec = 0.016708634 - 4.2037e-5 * tJC - 1.267e-7 * tJC2;
        dist = 1.0000010178 * (1 - ec * ec) / (1 + ec * std::cos(ma + c));
    }
    // The distance divides the aberration term, so dist must be settled first. The loop then takes
    // off about one turn for each year since 2000; a negative lambda stays as it is, which the
    // sines and cosines below accept.
    double lambda = trueLon - 9.93087e-5 / dist + dPsi;
    while (lambda > 2 * kPi) lambda -= 2 * kPi;
    const double eps = 0.409092804222 - 0.000226965525 * tJC - 2.86e-9 * tJC2 +
                       4.4615e-5 * std::cos(omega);
    const double cosEps = std::cos(eps);

    // Equatorial, then horizontal coordinates.
    const double ra = math::atan2(cosEps * std::sin(lambda), std::cos(lambda));
    const double dec = std::asin(std::sqrt(1 - cosEps * cosEps) * std::sin(lambda));
    // Sidereal time grows by slightly more than one turn a day and is not reduced, as ha is used
    // only through its sine and cosine.
    const double agst = 4.89496121 + 6.300388098985 * tJD + 6.77e-6 * tJC2 + dPsi * cosEps;
    const double ha = agst + lon - ra;
    const double sinDec = std::sin(dec);
    const double cosDec = std::sqrt(1 - sinDec * sinDec);
    // Measured from south and positive towards west: at hour angle 0, with the sun south of the
    // zenith, the first argument is 0 and the second positive, giving 0.
    double az = math::atan2(std::sin(ha), std::cos(ha) * sinLat - (sinDec / cosDec) * cosLat);
    const double sinAlt = sinLat * sinDec + cosLat * cosDec * std::cos(ha);
    // The small term is the parallax, largest at the horizon and zero at the zenith.
    double alt = std::asin(sinAlt) - 4.2635e-5 * std::sqrt(1 - sinAlt * sinAlt);

    // Refraction scaled by pressure and temperature.
    double altRefr = alt + 2.967e-4 / std::tan(alt + 0.0031376 / (alt + 0.0892)) *
                               location.pressure * 2.801980198019802 / location.temperature;
    double haRefr = 0, decRefr = 0;
    // Goes back from the refracted altitude to hour angle and declination. Both formulas take az
    // from south, so this has to run before the half turn below.
    if (computeRefrEquatorial) {
        const double s = std::sin(altRefr), co = std::sqrt(1 - s * s);
        haRefr = math::atan2(std::sin(az), std::cos(az) * sinLat + (s / co) * cosLat);
        decRefr = std::asin(sinLat * s - cosLat * co * std::cos(az));
    }
    if (useNorthEqualsZero) {
        az += kPi;
        if (az > 2 * kPi) az -= 2 * kPi;
        if (computeRefrEquatorial) {
            haRefr += kPi;
            if (haRefr > 2 * kPi) haRefr -= 2 * kPi;
        }
    }
    double lambdaOut = lambda, raOut = ra, decOut = dec;
    if (useDegrees) {
        constexpr double r2d = 57.29577951308232;
        lambdaOut *= r2d;
        raOut *= r2d;
        decOut *= r2d;
        alt *= r2d;
        altRefr *= r2d;
        az *= r2d;
        if (computeRefrEquatorial) {
            haRefr *= r2d;
            decRefr *= r2d;
        }
    }
    pos->julianDay = jd;
    pos->tJD = tJD;
    pos->tJC = tJC;
    pos->tJC2 = tJC2;
    pos->longitude = lambdaOut;
    pos->distance = dist;
    pos->obliquity = eps;
    pos->cosObliquity = cosEps;
    pos->nutationLon = dPsi;
    pos->rightAscension = raOut;
    pos->declination = decOut;
    pos->agst = agst;
    pos->altitude = alt;
    pos->altitudeRefract = altRefr;
    pos->azimuthRefract = az;
    // Without the flag these two fields are not written, and the caller's values stay in them.
    if (computeRefrEquatorial) {
        pos->hourAngleRefract = haRefr;
        pos->declinationRefract = decRefr;
    }
}

SolTrackFn findSolTrack() {
    static std::mutex mutex;
    static SolTrackFn chosen = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    // The choice is made once per process: a library put in place after the first call has no
    // effect until a restart.
    if (chosen) return chosen;
    // Only this explicit path is tried: a user library never comes from the loader's search.
    const String path = fs::korvelUserDir(false) + "/SolTrack.so";
    void* lib = fs::isFile(path) ? os::dlOpen(path, StringVector()) : nullptr;
    if (lib) {
        logInfo("Loaded user SolTrack library: %s", path.buf());
        // A library without this symbol falls back to the built-in routine, as a missing file
        // does. The handle stays open because chosen points into the library, whose function must
        // have exactly the SolTrackFn signature.
        if (void* fn = os::dlSym("SolTrack", lib)) {
            logInfo("Found user SolTrack function.");
            chosen = reinterpret_cast<SolTrackFn>(fn);
        }
    }
    if (!chosen) chosen = &solTrack;
    return chosen;
}

SolTrackTime splitJulianDate(double julianDate) {
    SolTrackTime t{};
    // Julian days begin at noon; the added half moves the start to midnight, so that f is the
    // fraction of the civil day. 2451545.0 gives f = 0.5, hour 12, and the date comes out as day 1
    // of month 13 of 1999.
    const int64_t j = int64_t(julianDate + 0.5);
    const double f = julianDate + 0.5 - double(j);
    t.hour = int32_t(24 * f);
    const double r = f - t.hour / 24.0;
    t.minute = int32_t(1440 * r);
    // Rounded to milliseconds, so it can reach 60.0; solTrack adds it as a fraction of a day and
    // needs no carry.
    t.second = std::round((r - t.minute / 1440.0) * 86400000) * 0.001;
    // Richards' algorithm; months stay 3..14 so that January and February belong to the
    // previous year, as the routine's own formula expects.
    const int64_t e = 4 * (j + 1401 + ((4 * j + 274277) / 146097 * 3) / 4 - 38) + 3;
    const int64_t g = (e % 1461) / 4;
    const int64_t h = 5 * g + 2;
    t.day = int32_t((h % 153) / 5 + 1);
    t.month = int32_t(h / 153 + 3);
    t.year = int32_t(e / 1461 - 4716 + (14 - t.month) / 12);
    return t;
}

SolTrackTime localTimeRecord(int64_t year, int64_t month, int64_t day, int64_t hour,
                             int64_t minute, double second, double utcOffset, bool useDst) {
    const double utcHour = double(hour) - (useDst ? 1.0 : 0.0) - utcOffset;
    // Truncating toward zero gives hour and minutes the same sign: 02:00 at +5:30 is -3.5, stored
    // as hour -3 and minute -30. The date is left alone, since solTrack's sum carries this to
    // 20:30 the day before.
    const double wholeHour = std::trunc(utcHour);
    SolTrackTime t{};
    t.year = int32_t(year);
    t.month = int32_t(month);
    t.day = int32_t(day);
    t.hour = int32_t(wholeHour);
    // The offset's fraction of an hour goes into the minutes instead of being dropped.
    t.minute = int32_t(minute + std::llround((utcHour - wholeHour) * 60));
    t.second = second;
    return t;
}

math::Vec2 sunAnglesAt(const SolTrackTime& time, double latitude, double longitude) {
    // Pressure 101 and temperature 283 make solTrack's refraction factor 101 * 2.80198 / 283 = 1.
    const SolTrackLocation loc{longitude * kDegToRad, latitude * kDegToRad, 0, 0, 101, 283};
    SolTrackPosition pos{};
    // The flags ask for radians, azimuth from south, and both optional parts. The result is
    // altitude in x and azimuth in y.
    findSolTrack()(time, loc, &pos, 0, 0, 1, 1);
    return {pos.altitudeRefract, pos.azimuthRefract};
}

math::Mat3 sunRotation(const math::Vec2& angles) {
    // The tilt has to come before the turn about the vertical. With Z up and Y north, the
    // quaternion carries -Z onto the direction of the sun: altitude 0 and azimuth 0 send it to -Y,
    // which is south.
    const math::Quat q1 = quatFromAxisAngle({-1, 0, 0}, angles.x + kPi / 2);
    const math::Quat q2 = quatFromAxisAngle({0, 0, -1}, angles.y);
    return math::toMat3(quatMul(q2, q1));
}

}  // namespace impl

}  // namespace hl::korvel_sdk
