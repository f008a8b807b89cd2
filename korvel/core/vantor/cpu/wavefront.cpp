#include "korvel/core/engine/vantor_cpu_dummy.h"
#include "korvel/core/runtime/dev_switches.h"
#include "korvel/core/runtime/float_env.h"
#include "korvel/core/runtime/thread_control.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel/core/vantor/cpu/thread.h"

namespace hl::korvel::vantor::cpu {

namespace {

// The stages of one pass of the dispatch; `Timed` reads the clock around the sections.
template <bool Timed>
bool runStagesOnce(Solver& solver, Thread& thread, bool flush, bool& missed) {
    SectionTimers& t = thread.timers;
    const auto timed = [&](Section s, bool (Solver::*stage)(Thread&, bool)) {
        if constexpr (Timed) t.begin(s);
        const bool ran = (solver.*stage)(thread, flush);
        if constexpr (Timed) t.end(s);
        return ran;
    };
    bool busy = timed(kSectionTraceRay, &Solver::stageTrace);
    // Misses end paths and free their numbers: trace what is queued before going on.
    missed = timed(kSectionMiss, &Solver::stageMiss);
    if (missed) return true;
    if constexpr (Timed) t.begin(kSectionHit);
    busy |= solver.stageHit(thread, flush);
    busy |= solver.stageBevel(thread, flush);
    busy |= solver.stageShade(thread, flush);
    if constexpr (Timed) {
        t.end(kSectionHit);
        t.begin(kSectionDirectLight);
    }
    busy |= solver.stageDirectLight(thread, flush);
    busy |= solver.stageShadow(thread, flush);
    busy |= solver.stageNextLight(thread, flush);
    if constexpr (Timed) t.end(kSectionDirectLight);
    busy |= timed(kSectionMaterialSample, &Solver::stageMaterialSample);
    return busy;
}

}  // namespace

bool Solver::runStages(Thread& thread, bool flush) {
    bool any = false;
    for (;;) {
        bool missed = false;
        const bool busy = timeSections ? runStagesOnce<true>(*this, thread, flush, missed)
                                       : runStagesOnce<false>(*this, thread, flush, missed);
        if (missed) {
            any = true;
            continue;
        }
        if (!busy) return any;
        any = true;
    }
}

void Solver::addThreadTimers() {
    if (!isDevA()) return;
    for (uint32_t i = 0; i < renderThreadPool.numMaxThreads(); ++i)
        timers.add(renderThreadPool.workerAt(i).timers);
}

bool Solver::rendersIteration() const {
    const bool aborted = owner && owner->abortRequested.load(std::memory_order_relaxed);
    if (!aborted) return true;
    // The first shown navigation level is always finished, so that a stop still shows an image.
    return productionMode.mode == ProductionMode::NAVIGATION &&
           productionMode.iterations == productionMode.firstShownLevel;
}

void Solver::addTallies(PathPool& pool) {
    for (uint32_t k = 0; k < 8; ++k) {
        if (!pool.tallies[k]) continue;
        stats[k].fetch_add(pool.tallies[k], std::memory_order_relaxed);
        pool.tallies[k] = 0;
    }
}

void Solver::threadWork(Thread& thread) {
    if (isDevMode()) enableFloatTraps();
    setFlushToZero(true);
    setThreadPriorityLowest();
    PathPool& pool = *thread.pathStates;
    pool.resetRings();
    pool.warp.remainingSamples = 0;
    initPaths(pool);
    thread.timers = SectionTimers();

    for (;;) {
        // An aborted render takes part in the iteration hand-shake only. Checked before new
        // paths start, so that no sample is counted that is not rendered.
        if (!rendersIteration()) {
            addTallies(pool);
            // Emptied before the hand-shake: once the next iteration starts, a thief must not
            // find pixels of this one, which the reset supply hands out again.
            thread.clearWork();
            if (!thread.finishBlock()) return;
            pool.resetRings();
            pool.warp.remainingSamples = 0;
            initPaths(pool);
            continue;
        }
        if (timeSections) thread.timers.begin(kSectionPrimary);
        const bool flush = stagePrimary(thread);
        if (timeSections) thread.timers.end(kSectionPrimary);
        runStages(thread, flush);
        if (!flush) continue;
        // This thread's pixels are used up and every path has ended: help another thread or
        // end the iteration.
        if (!thread.stealWork()) {
            addTallies(pool);
            if (timeSections) thread.timers.begin(kSectionRenderThreadsInactivity);
            const bool more = thread.finishBlock();
            if (timeSections) thread.timers.end(kSectionRenderThreadsInactivity);
            if (!more) return;
            if (productionMode.mode == ProductionMode::NAVIGATION) initPaths(pool);
        }
        pool.resetFreeRing();
    }
}

}  // namespace hl::korvel::vantor::cpu
