#pragma once

#include <cstdint>

#include "hl/string.h"

namespace hl::korvel_sdk::impl {

/// The Strings of texts seen lately, one per slot: names that repeat through a scene file (types,
/// input names, a node's name across its lines) share one String instead of a block each.
class RecentTexts {
public:
    /// The n bytes at text (n at least 1) as a String: the slot's own when it holds them.
    hl::String get(const char* text, uint64_t n);

private:
    static constexpr uint32_t kSlotCount = 64;
    hl::String m_slots[kSlotCount];
};

}  // namespace hl::korvel_sdk::impl
