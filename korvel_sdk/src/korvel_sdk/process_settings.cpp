#include "korvel_sdk/process_settings.h"

#include <mutex>

#include "hl/platform/heap.h"
#include "korvel/core/runtime/thread.h"

namespace hl::korvel_sdk {

namespace {

// The render threads allocate little once running: a few shared heaps serve them.
constexpr int kHeapArenas = 8;

}  // namespace

void tuneProcessForRendering() {
    static std::once_flag once;
    std::call_once(once, [] {
        hl::platform::limitHeapGrowth();
        hl::platform::limitHeapArenas(hl::platform::heapArenasWithinAddressLimit(kHeapArenas));
        hl::korvel::allowProcessWideLimits();
    });
}

bool processTunedForRendering() { return hl::korvel::processWideLimitsAllowed(); }

}  // namespace hl::korvel_sdk
