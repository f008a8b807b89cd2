#include "korvel/core/engine/vantor_cpu_dummy.h"
#include "korvel/core/runtime/dev_switches.h"
#include "korvel/core/runtime/float_env.h"
#include "korvel/core/runtime/thread_control.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel/core/vantor/cpu/thread.h"

namespace hl::korvel::vantor::cpu {

bool Solver::runStages(Thread& thread, bool flush) {
    bool any = false;
    for (;;) {
        bool busy = stageTrace(thread, flush);
        // Misses end paths and free their numbers: trace what is queued before going on.
        if (stageMiss(thread, flush)) {
            any = true;
            continue;
        }
        busy |= stageHit(thread, flush);
        busy |= stageBevel(thread, flush);
        busy |= stageShade(thread, flush);
        busy |= stageDirectLight(thread, flush);
        busy |= stageShadow(thread, flush);
        busy |= stageNextLight(thread, flush);
        busy |= stageMaterialSample(thread, flush);
        if (!busy) return any;
        any = true;
    }
}

bool Solver::rendersIteration() const {
    const bool aborted = owner && owner->abortRequested.load(std::memory_order_relaxed);
    if (!aborted) return true;
    // The first shown navigation level is always finished, so that a stop still shows an image.
    return productionMode.mode == ProductionMode::NAVIGATION &&
           productionMode.iterations == productionMode.firstShownLevel;
}

void Solver::threadWork(Thread& thread) {
    if (isDevMode()) enableFloatTraps();
    setFlushToZero(true);
    setThreadPriorityLowest();
    PathPool& pool = *thread.pathStates;
    pool.resetRings();
    pool.warp.remainingSamples = 0;
    initPaths(pool);

    for (;;) {
        // An aborted render takes part in the iteration hand-shake only. Checked before new
        // paths start, so that no sample is counted that is not rendered.
        if (!rendersIteration()) {
            if (!thread.finishBlock()) return;
            pool.resetRings();
            pool.warp.remainingSamples = 0;
            thread.workBegin = thread.workEnd = 0;
            initPaths(pool);
            continue;
        }
        const bool flush = stagePrimary(thread);
        runStages(thread, flush);
        if (!flush) continue;
        // This thread's pixels are used up and every path has ended: help another thread or
        // end the iteration.
        if (!thread.stealWork()) {
            if (!thread.finishBlock()) return;
            if (productionMode.mode == ProductionMode::NAVIGATION) initPaths(pool);
        }
        pool.resetFreeRing();
    }
}

}  // namespace hl::korvel::vantor::cpu
