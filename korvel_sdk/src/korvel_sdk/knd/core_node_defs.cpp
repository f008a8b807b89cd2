#include <mutex>

#include "hl/compress.h"
#include "knd_reader.h"

namespace hl::korvel_sdk::impl {

// Made at build time from korvel_nodes/korvel_nodes.knd.
extern const unsigned char kCoreNodeDefsPacked[];
extern const uint64_t kCoreNodeDefsPackedSize;
extern const uint64_t kCoreNodeDefsSize;

const hl::ds::Vector<unsigned char>& coreNodeDefsText() {
    // Filled once, by the first caller; later callers only read it.
    static hl::ds::Vector<unsigned char> text;
    static std::once_flag once;
    std::call_once(once, [] {
        if (kCoreNodeDefsSize == 0) return;
        text = hl::decompress(kCoreNodeDefsPacked, kCoreNodeDefsPackedSize, false,
                              kCoreNodeDefsSize);
    });
    return text;
}

}  // namespace hl::korvel_sdk::impl
