#pragma once

#include <cstdint>

namespace hl {

namespace build_date_detail {

constexpr int digit(char c) { return c == ' ' ? 0 : c - '0'; }

constexpr int monthOf(const char* d) {
    const char* const names = "JanFebMarAprMayJunJulAugSepOctNovDec";
    for (int m = 0; m < 12; ++m) {
        if (d[0] == names[3 * m] && d[1] == names[3 * m + 1] && d[2] == names[3 * m + 2]) {
            return m + 1;
        }
    }
    return 1;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
constexpr int64_t daysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace build_date_detail

/// Seconds since 1970-01-01 00:00 UTC of a build stamped with __DATE__ ("Mmm dd yyyy") and
/// __TIME__ ("hh:mm:ss"). The compiler takes both from SOURCE_DATE_EPOCH when it is set, so
/// reproducible builds get a reproducible date.
constexpr int64_t buildSeconds(const char* date, const char* time) {
    using namespace build_date_detail;
    const int64_t year = digit(date[7]) * 1000 + digit(date[8]) * 100 + digit(date[9]) * 10 +
                         digit(date[10]);
    const int day = digit(date[4]) * 10 + digit(date[5]);
    const int64_t days = daysFromCivil(year, monthOf(date), day);
    const int64_t h = digit(time[0]) * 10 + digit(time[1]);
    const int64_t m = digit(time[3]) * 10 + digit(time[4]);
    const int64_t s = digit(time[6]) * 10 + digit(time[7]);
    return days * 86400 + h * 3600 + m * 60 + s;
}

static_assert(buildSeconds("Jan  1 1970", "00:00:00") == 0, "the epoch");
static_assert(buildSeconds("Dec 18 2026", "10:30:05") == 1797589805, "a known date");

}  // namespace hl
