// What the legacy buffer reads of its owning solver: host id, render time, abort
// request and the progress calls.
#include "korvel/core/engine/solver_old.h"
#include "korvel/core/ksi/ksi_old.h"

namespace hl::korvel {

// Only an abort cuts the post-process short: a stopped render still writes the image of the
// samples it has, and a post-process left half done would be black where it stopped.
bool KsiOld::isAborting() const { return owner && owner->abortRequested.load(); }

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
