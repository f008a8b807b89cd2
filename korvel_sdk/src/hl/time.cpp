#include "hl/time.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "hl/platform/clock.h"

namespace hl::sys {

const char* const Time::Fmt_KorvelDateTime = "%d-%m-%Y %I:%M:%S";
const char* const Time::Fmt_Iso8601 = "%FT%T%z";

namespace impl {

class Time : public RefCounted {
public:
    Time() : counter(platform::perfCounter()), calendar(platform::calendarTime()) {
        platform::localTime(calendar, &local);
        platform::utcTime(calendar, &utc);
    }

    int64_t counter;
    int64_t calendar;
    std::tm local{};
    std::tm utc{};
};

}  // namespace impl

namespace {

double microSecondsPerTick() {
    static std::once_flag once;
    static double factor = 0.0;
    std::call_once(once, [] { factor = 1e6 / static_cast<double>(platform::perfFrequency()); });
    return factor;
}

// strftime into a buffer that grows by 100 bytes while the text does not fit. strftime also
// reports 0 for a text that expands to nothing, so the growth stops at a generous bound.
String formatTm(const char* fmt, const std::tm& tm) {
    if (!fmt || !*fmt) return String();
    const size_t limit = 100 + 256 * (strlen(fmt) + 1);
    for (size_t size = 100; size <= limit; size += 100) {
        char* buf = static_cast<char*>(malloc(size));
        if (!buf) return String();
        const size_t n = ::strftime(buf, size, fmt, &tm);
        if (n > 0) {
            String text(buf, n);
            free(buf);
            return text;
        }
        free(buf);
    }
    return String();
}

}  // namespace

Time::Time() : RefersTo<IRefCounted>(new impl::Time) {}

Time Time::now() { return Time(); }

const impl::Time* Time::self() const { return static_cast<const impl::Time*>(m_ptr); }

int64_t Time::value() const { return self()->counter; }

uint64_t Time::diff(Time a, Time b) {
    const int64_t ticks = b.self()->counter - a.self()->counter;
    const double us = static_cast<double>(ticks) * microSecondsPerTick();
    // Truncate toward zero in the signed domain so that a negative span wraps modulo 2^64.
    return static_cast<uint64_t>(static_cast<int64_t>(us));
}

String Time::diffToSTring(Time a, Time b) { return String::formatMicroSeconds(diff(a, b), false); }

String Time::diffToString(uint64_t microSeconds) {
    return String::formatMicroSeconds(microSeconds, false);
}

uint64_t Time::elapsed() const { return diff(*this, Time()); }

String Time::elapsedToString() const { return String::formatMicroSeconds(elapsed(), false); }

String Time::format(const char* fmt, bool local) const {
    return formatTm(fmt, local ? self()->local : self()->utc);
}

String Time::strftime(const char* fmt, bool local) {
    std::tm tm{};
    const int64_t t = platform::calendarTime();
    if (local)
        platform::localTime(t, &tm);
    else
        platform::utcTime(t, &tm);
    return formatTm(fmt, tm);
}

uint64_t Time::year() {
    uint64_t y = 0;
    String::parse(strftime("%Y", true), y, String::Radix::Dec);
    return y;
}

}  // namespace hl::sys
