#include "renderer/renderer.h"

#include <memory>
#include <mutex>

#include "exporter/exporter.h"
#include "hl/log.h"
#include "korvelcmd/render_view_transfer.h"
#include "util/session.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::Engine;
using hl::korvel_sdk::Scene;

namespace {

// Never held together: the image thread takes one, the runner threads the other.
std::mutex imageMutex;
std::mutex statusMutex;

MCallbackId exitCallback = 0;
bool exitCallbackInstalled = false;

void setStatus(Renderer& r, const hl::String& text, double fraction) {
    std::lock_guard<std::mutex> lock(statusMutex);
    r.status = text;
    r.progress = fraction;
}

void bindExporter(Scene scene) { sharedExporter().setScene(scene, -1.0); }

}  // namespace

Renderer::Renderer() { engine.enableInteractiveMode(); }

Renderer::~Renderer() { engine.abort(true); }

void Renderer::onStarting() { setStatus(*this, "", 0); }

void Renderer::onStarted(hl::String) { setStatus(*this, "", 0); }

void Renderer::onStatus(hl::String, hl::String message) {
    std::lock_guard<std::mutex> lock(statusMutex);
    status = message;
}

void Renderer::onError(hl::String pass, hl::String message) { onStatus(pass, message); }

void Renderer::onProgress(hl::String, hl::korvel_sdk::Progress record) {
    std::lock_guard<std::mutex> lock(statusMutex);
    progress = record.progress();
    if (record.type() == hl::korvel_sdk::Progress::Levels) {
        status = hl::String::format(
            "Level %llu | Bench %llu | Elapsed %s", static_cast<unsigned long long>(record.level()),
            static_cast<unsigned long long>(record.benchmark()), record.elapsedToString().buf());
    } else {
        status = record.toString();
    }
}

void Renderer::onImage(hl::String pass, hl::korvel_sdk::Image image) {
    {
        std::lock_guard<std::mutex> lock(imageMutex);
        const uint64_t w = image.width(), h = image.height();
        const hl::math::RgbT<float>* source = image.rgbf();
        if (!source || w == 0 || h == 0) return;
        // Rara keeps rows bottom first and expects 0..255
        // every value is written below, so the array is not cleared first
        std::unique_ptr<float[]> pixels(new float[w * h * 4]);
        for (uint64_t i = 0; i < h; ++i) {
            const hl::math::RgbT<float>* row = source + i * w;
            float* out = pixels.get() + (h - 1 - i) * w * 4;
            for (uint64_t x = 0; x < w; ++x) {
                out[x * 4 + 0] = row[x].r * 255.0f;
                out[x * 4 + 1] = row[x].g * 255.0f;
                out[x * 4 + 2] = row[x].b * 255.0f;
                out[x * 4 + 3] = 255.0f;
            }
        }
        passImages[pass].setFloatPixels(pixels.get(), static_cast<unsigned int>(w),
                                        static_cast<unsigned int>(h), 4);
        passRegions[pass] = image.region();
    }
    // the command's flag has its own mutex, never taken under the image mutex
    setNewImage();
}

void Renderer::onStopping(hl::String) { std::lock_guard<std::mutex> lock(statusMutex); }

void Renderer::onStopped(hl::String) { setStatus(*this, "", 1.0); }

bool Renderer::passImage(const hl::String& pass, Region& region, MImage& image) {
    std::lock_guard<std::mutex> lock(imageMutex);
    region = Region{};
    image = MImage();
    const auto* stored = passImages.find(pass);
    if (!stored) return false;
    unsigned int w = 0, h = 0;
    if (!stored->value.getSize(w, h) || stored->value.pixelType() != MImage::kFloat ||
        !stored->value.floatPixels())
        return false;
    image.setFloatPixels(stored->value.floatPixels(), w, h, 4);
    if (const auto* r = passRegions.find(pass)) region = r->value;
    return true;
}

// The shared renderer and exporter live until the process ends and are never destroyed: at exit
// the SDK's own statics may already be gone, and the host shuts the engine down beforehand
// (shutdownRenderer).
Renderer& sharedRenderer() {
    static Renderer* renderer = new Renderer;
    return *renderer;
}

Engine sharedEngine() { return sharedRenderer().engine; }

Scene sharedScene() { return sharedEngine().scene(); }

Exporter& sharedExporter() {
    static Exporter* exporter = new Exporter;
    return *exporter;
}

void initRenderer() {
    bindExporter(sharedScene());
    sharedEngine().subscribe(&sharedRenderer());
    MStatus status;
    const MCallbackId id =
        MSceneMessage::addCallback(MSceneMessage::kRaraExiting, onRaraExiting, nullptr, &status);
    if (!status) {
        status.pAPIerror(__FILE__, __LINE__);
        return;
    }
    exitCallback = id;
    exitCallbackInstalled = true;
}

namespace {

MStatus releaseEngine() {
    Engine engine = sharedEngine();
    engine.unsubscribe(&sharedRenderer());
    engine.stop(true, false);
    engine.loadScene(Scene());
    return sharedExporter().setScene(Scene(), -1.0);
}

}  // namespace

void onRaraExiting(void*) { releaseEngine(); }

MStatus shutdownRenderer() {
    const MStatus status = releaseEngine();
    if (exitCallbackInstalled) {
        MMessage::removeCallback(exitCallback);
        exitCallbackInstalled = false;
        exitCallback = 0;
    }
    return status;
}

MCallbackId exitCallbackId() { return exitCallbackInstalled ? exitCallback : 0; }

void resetScene() {
    Engine engine = sharedEngine();
    engine.stop(true, false);
    engine.loadScene(Scene());
    bindExporter(sharedScene());
    std::lock_guard<std::mutex> lock(imageMutex);
    sharedRenderer().passImages.clear();
}

MStatus exportScene(bool, void* context) {
    Engine engine = sharedEngine();
    engine.stop(true, false);
    const bool interactive = engine.interactiveModeEnabled();
    if (interactive) engine.disableInteractiveMode();
    const MStatus status =
        sharedExporter().applyIprView(sharedScene(), static_cast<RaraProgress*>(context));
    if (interactive) engine.enableInteractiveMode();
    return status;
}

namespace {

void locateScene() { sharedScene().setLocation(sceneFilePath().canonical()); }

}  // namespace

bool startRender() {
    if (!exportScene(false, nullptr)) return false;
    locateScene();
    return sharedEngine().start();
}

bool reExport(const SceneAcceptor& acceptor, void* context) {
    Engine engine = sharedEngine();
    engine.stop(true, false);
    engine.loadScene(Scene());
    bindExporter(sharedScene());
    sharedExporter().setRegion(0, 0, 0, 0);
    if (!exportScene(false, context)) {
        hl::logError("Failed to export model.");
        return false;
    }
    locateScene();
    if (acceptor(sharedScene())) return engine.start();
    engine.loadScene(Scene());
    bindExporter(sharedScene());
    return false;
}

bool reExport() {
    return reExport([](Scene) { return true; }, nullptr);
}

void stopRender() { sharedEngine().stop(true, false); }

hl::String renderStatus() {
    std::lock_guard<std::mutex> lock(statusMutex);
    return sharedRenderer().status;
}

double renderProgress() {
    std::lock_guard<std::mutex> lock(statusMutex);
    return sharedRenderer().progress;
}

}  // namespace hl::korvel_rara
