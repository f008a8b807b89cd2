// The built-in node library's module set-up: the library loader calls these by name when the
// library loads and unloads.
#include <OpenImageIO/imagecache.h>

#include <cstdint>
#include <mutex>

#include "hl/export.h"

namespace {

std::mutex libInitMutex;
int32_t libInitCount = 0;
OIIO::ImageCache* sharedImageCache = nullptr;  // process-wide; OpenImageIO owns it

}  // namespace

/// Configures OpenImageIO's process-wide image cache on the first call; later calls only count.
HL_C_API int libInit() {
    std::lock_guard<std::mutex> lock(libInitMutex);
    if (libInitCount++ == 0) {
        sharedImageCache = OIIO::ImageCache::create(true);
        sharedImageCache->attribute("max_memory_MB", 4096);
        sharedImageCache->attribute("max_errors_per_file", 1);
    }
    return 0;
}

HL_C_API int libFree() { return 0; }
