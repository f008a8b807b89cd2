/*
 * Hashes the text's length and bytes to pick a slot, and replaces that slot's String only when it
 * holds other text.
 */
#include "recent_texts.h"

#include <cstring>

namespace hl::korvel_sdk::impl {

hl::String RecentTexts::get(const char* text, uint64_t n) {
    uint32_t h = uint32_t(n);
    for (uint64_t k = 0; k < n; ++k) h = h * 31 + static_cast<unsigned char>(text[k]);
    hl::String& slot = m_slots[h % kSlotCount];
    if (slot.len() != n || std::memcmp(slot.buf(), text, n) != 0) slot = hl::String(text, n);
    return slot;
}

}  // namespace hl::korvel_sdk::impl
