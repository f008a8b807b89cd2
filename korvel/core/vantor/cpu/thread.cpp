#include "korvel/core/vantor/cpu/thread.h"

#include <cstring>
#include <new>

#include "hl/log.h"

namespace hl::korvel::vantor::cpu {

Thread::~Thread() { freePathStates(); }

bool Thread::allocatePathStates() {
    freePathStates();
    void* block =
        ::operator new(sizeof(PathPool), std::align_val_t(alignof(PathPool)), std::nothrow);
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
    ::operator delete(pathStates, std::align_val_t(alignof(PathPool)));
    pathStates = nullptr;
}

bool Thread::splitWork(Thread& thief, uint32_t minimum) {
    // A range that ran past its end has nothing to give.
    if (workEnd <= workBegin) return false;
    const uint32_t remaining = workEnd - workBegin;
    if (remaining < 2 || remaining < minimum) return false;
    const auto mid = uint32_t((uint64_t(workBegin) + workEnd + 1) / 2);
    thief.workBegin = mid;
    thief.workEnd = workEnd;
    workEnd = mid;
    return true;
}

}  // namespace hl::korvel::vantor::cpu
