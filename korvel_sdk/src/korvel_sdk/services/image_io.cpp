/*
 * Opens the image library's module once, on whichever thread asks first, and publishes its
 * function table through an atomic pointer. Settings requested before that wait in globals under
 * one mutex and are applied by the opening call; later ones go to the module at once. An image
 * buffer keeps its opaque handle together with the table that made it, so it is freed through the
 * same module.
 */
#include "korvel_sdk/services/image_io.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "korvel_sdk/services/sibling_module.h"

namespace hl::korvel_sdk::impl {

namespace {

std::once_flag g_openOnce;
std::atomic<const ImageIoApi*> g_api{nullptr};

std::mutex g_cacheMutex;
bool g_cacheWanted = false;  // guarded by g_cacheMutex
bool g_cacheDone = false;    // guarded by g_cacheMutex
int g_threadsWanted = -1;    // guarded by g_cacheMutex; -1: nobody asked

const char* const kModuleFile = "libkorvel_image_io.so";

void openModule() {
    const ImageIoApi* api =
        openSiblingModule<ImageIoApi>(kModuleFile, kImageIoEntry, kImageIoVersion, "image library");
    if (api) g_api.store(api, std::memory_order_release);
}

// Applies a pending cache request once the module is open.
void applyCacheSetUp(const ImageIoApi* api) {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    if (!api || !g_cacheWanted || g_cacheDone) return;
    api->configureSharedCache();
    // Set under the lock, so the opening thread and a requester cannot both configure the cache.
    g_cacheDone = true;
}

void applyThreads(const ImageIoApi* api) {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    // Called under the lock, so that racing requests end with the latest count in force.
    if (api && g_threadsWanted >= 0) api->setThreadCount(g_threadsWanted);
}

// The background opener; joined at exit, so the process never ends inside the loader.
struct Preloader {
    std::thread thread;
    ~Preloader() {
        // Destroying a thread that is still joinable would call std::terminate.
        if (thread.joinable()) thread.join();
    }
};

}  // namespace

std::string ImageFileSpec::attribute(const char* name) const {
    for (const ImageAttribute& a : attributes) {
        if (a.name == name) return a.value;
    }
    return std::string();
}

bool ImageBuffer::read(const char* path, ImageFileSpec& spec, std::string& error) {
    reset();
    spec = ImageFileSpec();
    const ImageIoApi* api = imageIo();
    if (!api) {
        error = "the image library is not available";
        return false;
    }
    m_handle = api->openImageBuffer(path, spec, error);
    if (!m_handle) return false;
    // Set only on success: a non-null handle implies a non-null table, which reset() and lookup()
    // rely on.
    m_api = api;
    return true;
}

void ImageBuffer::reset() {
    if (m_handle) m_api->freeImageBuffer(m_handle);
    m_handle = nullptr;
    m_api = nullptr;
}

bool ImageBuffer::lookup(ImageLookup mode, float x, float y, float* pixel, int channels) const {
    return m_handle && m_api->lookupImageBuffer(m_handle, mode, x, y, pixel, channels);
}

const ImageIoApi* imageIo() {
    std::call_once(g_openOnce, [] {
        openModule();
        // The table is published before the pending requests are read, while a requester records
        // its wish before it loads the table. Whichever takes the mutex second therefore sees the
        // other's work, and no request is lost.
        applyCacheSetUp(g_api.load(std::memory_order_acquire));
        applyThreads(g_api.load(std::memory_order_acquire));
    });
    return g_api.load(std::memory_order_acquire);
}

void preloadImageIo() {
    static Preloader preloader;
    static std::once_flag started;
    std::call_once(started, [] {
        try {
            preloader.thread = std::thread([] { imageIo(); });
        } catch (const std::exception&) {
            // No thread: the first image read or write opens the module itself.
        }
    });
}

void requestImageCacheSetUp() {
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        g_cacheWanted = true;
    }
    applyCacheSetUp(g_api.load(std::memory_order_acquire));
}

void requestImageThreads(int threads) {
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        // Negative counts become 0, the library's default, because -1 here means that nobody
        // asked.
        g_threadsWanted = threads < 0 ? 0 : threads;
    }
    applyThreads(g_api.load(std::memory_order_acquire));
}

}  // namespace hl::korvel_sdk::impl
