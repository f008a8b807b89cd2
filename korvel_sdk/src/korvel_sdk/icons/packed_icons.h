#pragma once

#include <cstdint>

#include "hl/vector.h"

namespace hl::korvel_sdk::impl {

using IconBytes = hl::ds::Vector<unsigned char>;
/// Returns the inflated text of one packed icon; empty until inflation succeeds.
using IconAccessor = const IconBytes& (*)();

struct PackedIconEntry {
    const char* key;  ///< the icon name followed by "_svg"
    IconAccessor accessor;
};

/// The packed icons, made at build time from korvel_nodes/icons.
extern const PackedIconEntry kPackedIcons[];
extern const uint64_t kPackedIconCount;

/// Inflates packed into text unless text already holds it; a failed inflation leaves it empty so
/// that the next call tries again.
const IconBytes& inflateIcon(const unsigned char* packed, uint64_t packedSize, uint64_t size,
                             IconBytes& text);

}  // namespace hl::korvel_sdk::impl
