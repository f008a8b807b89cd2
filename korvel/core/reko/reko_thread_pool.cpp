#include "korvel/core/reko/reko_thread_pool.h"

#include "hl/log.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/runtime/dev_switches.h"
#include "korvel/core/runtime/spin_wait.h"

namespace hl::korvel {

namespace {

// `target` renders all of `owner`'s band from its first pixel.
void setRegionToBand(RekoThread& target, const RekoThread& owner) {
    target.startX = target.cursorX = owner.bandStartX;
    target.startY = target.cursorY = owner.bandStartY;
    target.endX = owner.bandStartX + owner.bandSizeX;
    target.endY = owner.bandStartY + owner.bandSizeY;
    target.bandWidth = owner.bandSizeX;
    target.bandHeight = owner.bandSizeY;
}

}  // namespace

bool RekoThreadPool::createWorkers(uint32_t count, uint32_t width, uint32_t height) {
    if (!ThreadPoolOld<RekoThread>::createWorkers(count)) return false;
    setTimeout(100);
    // A camera path recurses once per vertex.
    setStackSize(Reko::kPathStackBytes);
    for (uint32_t i = 0; i < count; ++i) {
        RekoThread& w = worker(i);
        if (!w.cameraPath.valid() || !w.lightPath.valid()) {
            ThreadPoolOld<RekoThread>::createWorkers(0);
            return false;
        }
        // Between jobs a worker holds its own claim, so no thief can take it.
        w.savedClaim = static_cast<int32_t>(i);
        w.claim.store(static_cast<int32_t>(i));
    }
    // Bands of ceil(H / n) rows, one row shorter from the worker on which the rest divides
    // evenly; with fewer rows than workers the last ones stay empty.
    uint32_t d = count ? (height + count - 1) / count : 0;
    uint32_t e = d ? d - 1 : 0;
    uint32_t f = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (d && uint64_t(count - i) * e + f == height) {
            --d;
            e = d ? d - 1 : 0;
        }
        RekoThread& w = worker(i);
        w.bandStartX = 0;
        w.bandStartY = f;
        w.bandSizeX = width;
        w.bandSizeY = d;
        f += d;
    }
    restoreBands(0);
    return true;
}

void RekoThreadPool::restoreBands(uint32_t passIndex) {
    for (uint32_t i = 0; i < workerCount(); ++i) {
        RekoThread& w = worker(i);
        w.bandIndex = static_cast<int32_t>(passIndex);
        w.passesLeft = 1;
        setRegionToBand(w, w);
        w.samples = 0;
        w.pixelsLeft.store(w.remaining(), std::memory_order_relaxed);
    }
}

void RekoThreadPool::shareWork(RekoThread& w) {
    const int32_t self = static_cast<int32_t>(w.threadIndex);
    const int32_t thiefIndex = w.claim.load();
    if (thiefIndex < 0 || thiefIndex == self) {
        w.pixelsLeft.store(w.remaining(), std::memory_order_relaxed);
        return;
    }
    RekoThread& thief = worker(static_cast<uint32_t>(thiefIndex));
    // The owner checks what is left itself: it may have rendered pixels since the thief
    // looked, and a nearly finished region is not worth splitting.
    const uint32_t passesBefore = w.passesLeft;
    if (w.remaining() >= kMinStealPixels && w.split(thief)) {
        if (passesBefore > 1) {
            // Later passes cover the owner's whole band, not what is left of this region.
            setRegionToBand(thief, w);
        }
        thief.pixelsLeft.store(thief.remaining(), std::memory_order_relaxed);
        thief.claim.store(self);
    }
    w.pixelsLeft.store(w.remaining(), std::memory_order_relaxed);
    w.claim.store(-1);
}

void RekoThreadPool::work(RekoThread& w) {
    m_solver.renderThread(w);
    if (w.floatErrorCount > 6) w.workerFailed.store(true);
    // Close the claim; a thief that claimed after the loop's last check is answered first
    // (it gets nothing and looks elsewhere).
    const int32_t self = static_cast<int32_t>(w.threadIndex);
    SpinWait spin;
    for (;;) {
        int32_t open = -1;
        if (w.claim.compare_exchange_strong(open, self)) return;
        if (open == self) return;
        shareWork(w);
        spin.pause();
    }
}

bool RekoThreadPool::stealWork(uint32_t index) {
    RekoThread& thief = worker(index);
    // Under a test's fixed seed each thread keeps its bands, and so its stream's draws: the
    // render repeats value for value.
    uint64_t seed = 0;
    if (thief.passesLeft != 0 || testSeed(seed)) return false;
    const int32_t self = static_cast<int32_t>(index);
    while (workerCount() != 0) {
        RekoThread* victim = nullptr;
        for (uint32_t k = workerCount(); k-- > 0;) {
            if (k == index) continue;
            RekoThread& w = worker(k);
            if (w.stopWorker.load() || w.workerFailed.load() || w.claim.load() != -1) continue;
            if (w.pixelsLeft.load(std::memory_order_relaxed) >= kMinStealPixels) {
                victim = &w;
                break;
            }
        }
        if (!victim) return false;
        const int32_t victimIndex = static_cast<int32_t>(victim->threadIndex);
        int32_t open = -1;
        if (!victim->claim.compare_exchange_strong(open, self)) continue;
        // The owner serves the claim between two pixels.
        SpinWait spin;
        while (victim->claim.load() == self) spin.pause();
        // The thief stays closed to other thieves until its render loop opens its claim:
        // claimed now, it could not get past the loop's own wait for an unclaimed state.
        int32_t given = victimIndex;
        if (thief.claim.compare_exchange_strong(given, self)) return true;
    }
    return false;
}

void RekoThreadPool::waitTick() {
    if (!m_keyState()) {
        m_escapePolls = 0;
        return;
    }
    if (m_escapePolls == 0) m_escapeTimer.start();
    ++m_escapePolls;
    if (m_escapePolls > 10 && m_escapeTimer.seconds() > 1.5f) {
        m_solver.abortRequest();
        m_escapePolls = 0;
    }
}

}  // namespace hl::korvel
