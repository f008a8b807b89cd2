/*
 * Unpacks an icon into a buffer the caller keeps, so a later call with the filled buffer returns
 * it without inflating again.
 */
#include "packed_icons.h"

#include "hl/compress.h"

namespace hl::korvel_sdk::impl {

const IconBytes& inflateIcon(const unsigned char* packed, uint64_t packedSize, uint64_t size,
                             IconBytes& text) {
    if (!text.empty()) return text;
    IconBytes inflated = hl::decompress(packed, packedSize, false, size);
    if (!inflated.empty()) text = std::move(inflated);
    return text;
}

}  // namespace hl::korvel_sdk::impl
