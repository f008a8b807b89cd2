#pragma once

#include <atomic>
#include <cstdint>

namespace hl::korvel_sdk::impl {

// Process-wide live-object counts behind the exported counters.
std::atomic<int32_t>& sceneCounter();
std::atomic<int32_t>& nodeCounter();
std::atomic<int32_t>& inputCounter();
std::atomic<int32_t>& outputCounter();

}  // namespace hl::korvel_sdk::impl
