/*
 * Hands out four process-wide atomic tallies as references to function-local statics, so each is
 * created on first use and works from static initialisers in other files too. The exported readers
 * load the 32-bit value once and widen it to 64 bits.
 */
#include "counters.h"

#include "korvel_sdk/instance_counts.h"

namespace hl::korvel_sdk::impl {

std::atomic<int32_t>& sceneCounter() {
    static std::atomic<int32_t> count{0};
    return count;
}

std::atomic<int32_t>& nodeCounter() {
    static std::atomic<int32_t> count{0};
    return count;
}

std::atomic<int32_t>& inputCounter() {
    static std::atomic<int32_t> count{0};
    return count;
}

std::atomic<int32_t>& outputCounter() {
    static std::atomic<int32_t> count{0};
    return count;
}

}  // namespace hl::korvel_sdk::impl

int64_t impl_sceneInstanceCount() { return hl::korvel_sdk::impl::sceneCounter().load(); }
int64_t impl_nodeInstanceCount() { return hl::korvel_sdk::impl::nodeCounter().load(); }
int64_t impl_inputInstanceCount() { return hl::korvel_sdk::impl::inputCounter().load(); }
int64_t impl_outputInstanceCount() { return hl::korvel_sdk::impl::outputCounter().load(); }
