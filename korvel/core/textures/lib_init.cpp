// The built-in node library's module set-up: the library loader calls these by name when the
// library loads and unloads.
#include <cstdint>
#include <mutex>

#include "hl/export.h"
#include "korvel_sdk/services/image_io.h"

namespace {

std::mutex libInitMutex;
int32_t libInitCount = 0;

}  // namespace

/// Asks for the settings of the image library's process-wide image cache on the first call
/// (applied when that library opens, so that loading the node library does not load it);
/// later calls only count.
HL_C_API int libInit() {
    std::lock_guard<std::mutex> lock(libInitMutex);
    if (libInitCount++ == 0) hl::korvel_sdk::impl::requestImageCacheSetUp();
    return 0;
}

HL_C_API int libFree() { return 0; }
