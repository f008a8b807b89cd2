// What the legacy buffer reads of its owning solver: host id, render time, stop
// request and the progress calls.
#include "korvel/core/engine/solver_old.h"
#include "korvel/core/ksi/ksi_old.h"

namespace hl::korvel {

bool KsiOld::isAborting() const { return owner && owner->stopRequested.load(); }

uint64_t KsiOld::ownerHostId() const { return owner ? owner->hostId : 0; }

uint64_t KsiOld::ownerSeconds() const {
    if (!owner) return 0;
    return uint64_t(float(owner->loadedOwnSeconds) + owner->renderTimer.seconds());
}

void KsiOld::reportProgress(float value, uint32_t step, uint32_t count) {
    if (owner) owner->notifyProgressKsi(value, step, count);
}

void KsiOld::reportEnd() {
    if (owner) owner->showProgress();
}

}  // namespace hl::korvel
