#include <algorithm>
#include <chrono>
#include <cstring>

#include "korvel/core/engine/korvel.h"
#include "korvel_sdk/engine/engine_impl.h"

namespace hl::korvel_sdk::impl {

// ---- Subscription

bool Engine::subscribe(EngineObserver* observer) {
    // Every forwarding calls each entry, so the list never holds null.
    if (!observer) return false;
    std::lock_guard<std::mutex> lock(observerMutex);
    if (std::find(observers.begin(), observers.end(), observer) != observers.end()) return false;
    observers.push_back(observer);
    return true;
}

// Both return once no call that may still hold a removed observer runs on another thread, so
// the caller may destroy it at once.
bool Engine::unsubscribe(EngineObserver* observer) {
    std::unique_lock<std::mutex> lock(observerMutex);
    const auto kept = std::remove(observers.begin(), observers.end(), observer);
    const bool removed = kept != observers.end();
    observers.erase(kept, observers.end());
    if (removed) deliveries.waitForEarlier(lock);
    return removed;
}

bool Engine::unsubscribeAll() {
    std::unique_lock<std::mutex> lock(observerMutex);
    const bool had = !observers.empty();
    observers = {};
    if (had) deliveries.waitForEarlier(lock);
    return had;
}

// ---- Render events, passed on at once on the notifying thread (images wait in the store)

void Engine::onStarted(const hl::String& pass) {
    tellObservers([&](EngineObserver* o) { o->onStarted(pass); });
}

void Engine::onStatus(const hl::String& pass, const hl::String& text) {
    tellObservers([&](EngineObserver* o) { o->onStatus(pass, text); });
}

void Engine::onError(const hl::String& pass, const hl::String& message) {
    tellObservers([&](EngineObserver* o) { o->onError(pass, message); });
}

void Engine::onProgress(const hl::String& pass, const korvel_sdk::Progress& progress) {
    tellObservers([&](EngineObserver* o) { o->onProgress(pass, progress); });
}

void Engine::onImage(const hl::String& pass, const korvel_sdk::Image& image) { storeImage(pass, image); }

void Engine::onStopping(const hl::String& pass) {
    tellObservers([&](EngineObserver* o) { o->onStopping(pass); });
}

void Engine::onAbort(const hl::String&) {}

void Engine::onStopped(const hl::String& pass) {
    tellObservers([&](EngineObserver* o) { o->onStopped(pass); });
}

void Engine::doEvents() {
    tellObservers([](EngineObserver* o) { o->doEvents(); });
}

// ---- The pending-image store

void Engine::storeImage(const hl::String& pass, const korvel_sdk::Image& image) {
    if (closing.load() || !image.isValid()) return;
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    const uint32_t width = uint32_t(image.width());
    const uint32_t height = uint32_t(image.height());
    const uint64_t size = uint64_t(width) | (uint64_t(height) << 32);
    const auto* stored = pendingImageSizes.find(pass);
    const uint64_t storedSize = stored ? stored->value : 0;

    PendingImage& entry = pendingImages[pass];
    entry.region = image.region();
    if (storedSize != size) {
        if (!entry.rgba8.create({width, height}) || !entry.rgbf.create({width, height})) {
            // Out of memory: drop the pass's entry rather than copy into missing buffers.
            pendingImages.erase(pass);
            pendingImageSizes.erase(pass);
            return;
        }
        pendingImageSizes.set(pass, size);
    }
    const size_t pixels = size_t(width) * height;
    std::memcpy(static_cast<void*>(entry.rgba8.data), image.rgba8(), pixels * sizeof(hl::korvel::Rgba8));
    std::memcpy(static_cast<void*>(entry.rgbf.data), image.rgbf(), pixels * sizeof(hl::korvel::float3));
    pendingImageCount.fetch_add(1);
}

hl::ds::Vector<hl::String> Engine::pendingImagePassNames() const {
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    return pendingImages.keys();
}

void Engine::dispatchImages() {
    if (closing.load() || pendingImageCount.load() == 0) return;
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    // Every pass is handed out again whenever any pass brought a new image.
    for (const hl::String& pass : pendingImagePassNames()) {
        if (auto* entry = pendingImages.find(pass)) deliverImage(pass, entry->value);
    }
    pendingImageCount.store(0);
}

void Engine::deliverImage(const hl::String& pass, PendingImage& entry) {
    if (closing.load()) return;
    static_assert(sizeof(hl::korvel::float3) == sizeof(hl::math::RgbT<float>));
    // The image refers to the store's pixels, valid while the observers run.
    korvel_sdk::Image image(entry.rgbf.width, entry.rgbf.height, entry.region,
                reinterpret_cast<hl::math::RgbaT<unsigned char>*>(entry.rgba8.data),
                reinterpret_cast<hl::math::RgbT<float>*>(entry.rgbf.data));
    tellObservers([&](EngineObserver* o) { o->onImage(pass, image); });
}

void Engine::prunePendingImages(korvel_sdk::Scene renderScene) {
    if (closing.load()) return;
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    pendingImageCount.store(0);
    const hl::ds::Vector<hl::String> stored = pendingImagePassNames();
    hl::ds::Vector<hl::String> kept;
    for (const korvel_sdk::Node& pass : renderScene.extraPasses()) kept.push_back(pass.name());
    const korvel_sdk::Node beauty = renderScene.beautyPass();
    const hl::String beautyName = beauty ? beauty.name() : hl::String();
    for (const hl::String& name : stored) {
        const bool isExtra = std::find(kept.begin(), kept.end(), name) != kept.end();
        if (isExtra || (beauty && name == beautyName)) continue;
        pendingImages.erase(name);
        pendingImageSizes.erase(name);
    }
}

// ---- The scene work: a new image from the samples already taken after in-place edits

void Engine::runSceneWork() {
    const auto mustStop = [this] {
        return closing.load() || recordedChanges.load() != 0 || merging.load();
    };
    if (sceneWorkPending.load() < 1 || eventGroupDepth.load() != 0) return;
    // Raised before the merge's flags are read: a merge that has not seen it yet has set
    // `merging` already, so one of the two always gives way.
    sceneWorkRunning.store(true);
    if (mustStop()) {
        sceneWorkRunning.store(false);
        return;
    }
    sceneWorkPending.store(0);
    while (!closing.load()) {
        std::thread worker = core->updatePassImages(hl::korvel::beautyPassId(scene));
        uint64_t waits = 0;
        while (!core->sceneWorkDone.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (mustStop()) {
                sceneWorkPending.store(0);
                break;
            }
            if (++waits % 10000 == 0) doEvents();
        }
        if (worker.joinable()) worker.join();
        if (sceneWorkPending.load() < 1 || mustStop()) break;
        sceneWorkPending.store(0);
    }
    sceneWorkRunning.store(false);
}

}  // namespace hl::korvel_sdk::impl
