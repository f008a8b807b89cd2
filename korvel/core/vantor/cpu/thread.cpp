/*
 * Owns the path memory of a CPU render thread and splits or empties its half-open work range.
 * splitWork takes no claim itself, whereas clearWork takes and releases the thread's own.
 */
#include "korvel/core/vantor/cpu/thread.h"

#include <cstring>
#include <new>

#include "hl/blocks.h"
#include "hl/log.h"

namespace hl::korvel::vantor::cpu {

Thread::~Thread() { freePathStates(); }

bool Thread::allocatePathStates() {
    freePathStates();
    void* block = hl::blockAllocate(sizeof(PathPool), alignof(PathPool));
    if (!block) {
        hl::logError("Out of memory allocating the path states of a render thread.");
        return false;
    }
    std::memset(block, 0, sizeof(PathPool));
    auto* pool = new (block) PathPool;
    for (PathState& path : pool->paths) initEvalRecord(path.eval);
    pathStates = pool;
    return true;
}

void Thread::freePathStates() {
    if (!pathStates) return;
    pathStates->~PathPool();  // the shading-record buffer frees what it owns
    hl::blockFree(pathStates);
    pathStates = nullptr;
}

bool Thread::splitWork(Thread& thief, uint32_t minimum) {
    // A range that ran past its end has nothing to give.
    if (workEnd <= workBegin) return false;
    const uint32_t remaining = workEnd - workBegin;
    if (remaining < 2 || remaining < minimum) return false;
    // Rounded up, so the owner keeps the odd item: 10 to 15 gives mid 13, three items kept and two
    // given. The 64-bit sum cannot wrap.
    const auto mid = uint32_t((uint64_t(workBegin) + workEnd + 1) / 2);
    thief.workBegin = mid;
    thief.workEnd = workEnd;
    workEnd = mid;
    return true;
}

void Thread::clearWork() {
    const int32_t self = int32_t(index);
    // A failed exchange writes the current holder into expected; without the reset to -1, the next
    // try could take a claim still held.
    for (int32_t expected = -1; !claim.compare_exchange_weak(expected, self);) expected = -1;
    workBegin = workEnd = 0;
    claim.store(-1);
}

}  // namespace hl::korvel::vantor::cpu
