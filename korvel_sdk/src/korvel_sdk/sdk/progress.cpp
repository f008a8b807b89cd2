#include "korvel_sdk/progress.h"

#include <cmath>

#include "korvel/core/runtime/dev_switches.h"

namespace hl::korvel_sdk {

namespace impl {

/// The record behind a Progress handle; set once by the constructor that makes it.
class Progress : public hl::RefCounted {
public:
    korvel_sdk::Progress::Type type = korvel_sdk::Progress::Basic;
    hl::String info;
    double progress = 0;
    uint64_t level = 0;
    uint64_t elapsed = 0;
    uint64_t remainingLevel = 0;
    uint64_t remainingEnd = 0;
    uint64_t benchmark = 0;
    int64_t targetNoise = -1;

protected:
    ~Progress() override = default;
};

}  // namespace impl

namespace {

constexpr uint64_t kUnknown = 4294967295ull;

impl::Progress* makeProgress(korvel_sdk::Progress::Type type, const hl::String& info,
                             double progress) {
    auto* p = new impl::Progress();
    p->type = type;
    p->info = info;
    p->progress = progress;
    return p;
}

impl::Progress* makeLevels(const hl::String& info, double progress, uint64_t level,
                           uint64_t elapsed, uint64_t remainingLevel, uint64_t remainingEnd,
                           uint64_t benchmark) {
    impl::Progress* p = makeProgress(korvel_sdk::Progress::Levels, info, progress);
    p->level = level;
    p->elapsed = elapsed;
    p->remainingLevel = remainingLevel;
    p->remainingEnd = remainingEnd;
    p->benchmark = benchmark;
    return p;
}

impl::Progress* makeContinuous(const hl::String& info, double progress, uint64_t elapsed,
                               uint64_t benchmark, int64_t targetNoise) {
    impl::Progress* p = makeProgress(korvel_sdk::Progress::Continuous, info, progress);
    p->elapsed = elapsed;
    p->benchmark = benchmark;
    p->targetNoise = targetNoise;
    return p;
}

const impl::Progress* data(const hl::IRefCounted* p) {
    return static_cast<const impl::Progress*>(p);
}

hl::String seconds(uint64_t s) { return hl::String::formatSeconds(s, false); }

// Truncates toward zero; NaN and values beyond int's range cannot reach the conversion.
int percent(double fraction) {
    const double p = fraction * 100.0;
    if (!(p == p)) return 0;
    if (p >= 2147483647.0) return 2147483647;
    if (p <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(p);
}

hl::String continuousText(const impl::Progress& r) {
    if (r.progress < 0 && korvel::isDevA()) {
        return hl::String::format("%s | FPS: %.2f", r.info.buf(), -r.progress);
    }
    const float p = static_cast<float>(r.progress * 100.0);
    const hl::String elapsed = seconds(r.elapsed);
    hl::String text;
    if (!(p >= 0.000001f)) {
        text = hl::String::format("%s | Elapsed: %s", r.info.buf(), elapsed.buf());
    } else if (p < 100.0f) {
        // Never shows 100% before the render is complete.
        const double shown = p > 99.99f ? 99.99 : static_cast<double>(p);
        text = hl::String::format("%s | Elapsed: %s | Progress: %.2f%%", r.info.buf(),
                                  elapsed.buf(), shown);
    } else if (p == 100.0f) {
        text = hl::String::format("%s | Elapsed: %s | Complete", r.info.buf(), elapsed.buf());
    } else if (p <= 200.0f) {
        text = hl::String::format("%s | Elapsed: %s | Post-processing...", r.info.buf(),
                                  elapsed.buf());
    } else if (p <= 300.0f) {
        text = hl::String::format("%s | Elapsed: %s", r.info.buf(), elapsed.buf());
    }
    if (r.benchmark != 0) {
        text += hl::String::format(" | Bench: %llu", static_cast<unsigned long long>(r.benchmark));
    }
    return text;
}

}  // namespace

Progress::Progress() : RefersTo(makeProgress(Basic, hl::String(), 0)) {}
Progress::Progress(const hl::String& info, double progress)
    : RefersTo(makeProgress(Basic, info, progress)) {}
Progress::Progress(const hl::String& info, double progress, uint64_t level, uint64_t elapsed,
                   uint64_t remainingLevel, uint64_t remainingEnd, uint64_t benchmark)
    : RefersTo(
          makeLevels(info, progress, level, elapsed, remainingLevel, remainingEnd, benchmark)) {}
Progress::Progress(const hl::String& info, double progress, uint64_t elapsed, uint64_t benchmark,
                   int64_t targetNoise)
    : RefersTo(makeContinuous(info, progress, elapsed, benchmark, targetNoise)) {}

Progress::Type Progress::type() const { return data(m_ptr)->type; }
hl::String Progress::info() const { return data(m_ptr)->info; }
double Progress::progress() const { return data(m_ptr)->progress; }
uint64_t Progress::level() const { return data(m_ptr)->level; }
uint64_t Progress::elapsed() const { return data(m_ptr)->elapsed; }
uint64_t Progress::remainingLevel() const { return data(m_ptr)->remainingLevel; }
uint64_t Progress::remainingEnd() const { return data(m_ptr)->remainingEnd; }
uint64_t Progress::benchmark() const { return data(m_ptr)->benchmark; }
int64_t Progress::targetNoise() const { return data(m_ptr)->targetNoise; }

Progress::State Progress::state() const {
    const double p = progress();
    if (p > kPostProcessed) return State::Stopped;
    if (p > kComplete) return State::PostProcessing;
    if (p == kComplete) return State::Complete;
    return State::Running;
}

hl::String Progress::elapsedToString() const { return seconds(elapsed()); }
hl::String Progress::remainingToString() const { return seconds(remainingEnd()); }
hl::String Progress::remainingLevelToString() const {
    const uint64_t s = remainingLevel();
    return s >= kUnknown ? hl::String("?") : seconds(s);
}

hl::String Progress::toString() const {
    const impl::Progress& r = *data(m_ptr);
    if (r.info.isEmpty()) return hl::String();
    switch (r.type) {
        case Basic:
            return hl::String::format("%s: %d%%", r.info.buf(), percent(r.progress));
        case Levels: {
            const hl::String next = remainingLevelToString();
            const hl::String elapsed = seconds(r.elapsed);
            const auto level = static_cast<unsigned long long>(r.level);
            const auto bench = static_cast<unsigned long long>(r.benchmark);
            if (state() == State::Stopped) {
                return hl::String::format("%s | Level: %llu | Elapsed: %s | Bench: %llu",
                                          r.info.buf(), level, elapsed.buf(), bench);
            }
            if (r.remainingEnd == kUnknown) {
                return hl::String::format("%s | Level: %llu | Next: %s | Elapsed: %s | Bench: %llu",
                                          r.info.buf(), level, next.buf(), elapsed.buf(), bench);
            }
            return hl::String::format(
                "%s | Level: %llu | Next: %s | Elapsed: %s | Remaining: %s | Bench: %llu",
                r.info.buf(), level, next.buf(), elapsed.buf(), seconds(r.remainingEnd).buf(),
                bench);
        }
        case Continuous:
            return continuousText(r);
    }
    return hl::String();
}

}  // namespace hl::korvel_sdk
