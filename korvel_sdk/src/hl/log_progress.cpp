/*
 * Reports a long task as Progress log messages: a begin, fractions of the total, and an end. The
 * public class forwards to a reference-counted impl object, whose destructor sends the end if
 * nobody did. Nothing is sent unless total is above threshold.
 */
#include "hl/log.h"

namespace hl {
namespace impl {

class LogProgress : public RefCounted {
public:
    // Divides the total by ten until it is at most 100: 2500 becomes 250, then 25, so multiples of
    // 25 are reported.
    LogProgress(hl::String name, uint64_t total, uint64_t threshold)
        : name(name), total(total), stepSize(total), threshold(threshold) {
        while (stepSize > 100) stepSize /= 10;
    }
    ~LogProgress() override { end(); }

    void start() {
        if (started) return;
        started = true;
        if (threshold < total) logProgressBegin(name);
    }

    // A negative n means the next step; an n below the current position is ignored, so progress
    // never runs backwards.
    void step(int64_t n) {
        if (n >= 0 && n < current) return;
        if (n >= 0) current = n;
        if (threshold < total && stepSize != 0 && static_cast<uint64_t>(current) % stepSize == 0) {
            logProgress(static_cast<double>(current) / static_cast<double>(total), "%s",
                        name.buf());
        }
        ++current;
    }

    void end() {
        if (ended) return;
        ended = true;
        if (threshold < total) logProgressEnd();
    }

    hl::String name;
    uint64_t total;
    uint64_t stepSize;
    int64_t current = 0;
    uint64_t threshold;
    bool started = false;
    bool ended = false;
};

}  // namespace impl

LogProgress::LogProgress(String name, uint64_t total, uint64_t threshold, bool start)
    : RefersTo<IRefCounted>(new impl::LogProgress(name, total, threshold)) {
    if (start) self()->start();
}

impl::LogProgress* LogProgress::self() const { return static_cast<impl::LogProgress*>(m_ptr); }

void LogProgress::start() { self()->start(); }
void LogProgress::step(int64_t n) { self()->step(n); }
void LogProgress::end() { self()->end(); }
uint64_t LogProgress::stepSize() const { return self()->stepSize; }

}  // namespace hl
