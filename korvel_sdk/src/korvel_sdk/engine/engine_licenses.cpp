// The notices of the third-party libraries, compressed into the library at build time.
#include "engine_impl.h"
#include "hl/compress.h"

namespace hl::korvel_sdk::impl {

// Generated at build time from the Debian packages' copyright files.
extern const unsigned char kThirdPartyNoticesPacked[];
extern const uint64_t kThirdPartyNoticesPackedSize;
extern const uint64_t kThirdPartyNoticesSize;

hl::String Engine::thirdPartyLicenseInfo() {
    // Inflated on first use (a function-local static is initialised thread-safely).
    static const hl::String text = [] {
        const hl::ds::Vector<unsigned char> bytes = hl::decompress(
            kThirdPartyNoticesPacked, kThirdPartyNoticesPackedSize, false, kThirdPartyNoticesSize);
        return hl::String(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }();
    return text;
}

}  // namespace hl::korvel_sdk::impl
