#include "renderer/renderer.h"

#include <cstring>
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

/// The float RGBA pixels of a w × h image; its storage is kept when it already has that size.
/// Null when the image cannot be made.
float* floatStorage(MImage& image, unsigned int w, unsigned int h) {
    unsigned int iw = 0, ih = 0;
    float* pixels = image.floatPixels();
    if (pixels && image.getSize(iw, ih) && iw == w && ih == h) return pixels;
    if (!image.create(w, h, 4, MImage::kFloat)) return nullptr;
    return image.floatPixels();
}

static_assert(sizeof(hl::math::RgbT<float>) == 3 * sizeof(float), "engine pixels are packed");

/// The engine's top-first RGB rows as Rara's bottom-first RGBA in 0..255, alpha 255.
void flipToRara(const hl::math::RgbT<float>* __restrict source, uint64_t w, uint64_t h,
                float* __restrict out) {
    for (uint64_t i = 0; i < h; ++i) {
        const float* __restrict in = &source[i * w].r;
        float* __restrict row = out + (h - 1 - i) * w * 4;
        for (uint64_t x = 0; x < w; ++x) {
            row[4 * x + 0] = in[3 * x + 0] * 255.0f;
            row[4 * x + 1] = in[3 * x + 1] * 255.0f;
            row[4 * x + 2] = in[3 * x + 2] * 255.0f;
            row[4 * x + 3] = 255.0f;
        }
    }
}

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
        // written in place: the stored image keeps its storage while the size stays
        if (float* pixels = floatStorage(passImages[pass], unsigned(w), unsigned(h)))
            flipToRara(source, w, h, pixels);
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
    const auto* stored = passImages.find(pass);
    unsigned int w = 0, h = 0;
    const float* source = stored && stored->value.pixelType() == MImage::kFloat
                              ? stored->value.floatPixels()
                              : nullptr;
    // the caller's image keeps its storage when it already has the size
    float* copy = source && stored->value.getSize(w, h) ? floatStorage(image, w, h) : nullptr;
    if (!copy) {
        image = MImage();
        return false;
    }
    std::memcpy(copy, source, size_t(w) * h * 4 * sizeof(float));
    if (const auto* r = passRegions.find(pass)) region = r->value;
    return true;
}

// The shared renderer and exporter live until the process ends or this module is unloaded
// (endRenderer): never destroyed at exit, when the SDK's own statics may already be gone and the
// host has shut the engine down beforehand (shutdownRenderer). Kept by the module's statics,
// they must go with the module: a reload makes new ones.
namespace {

std::mutex sharedMutex;
Renderer* sharedRendererObject = nullptr;
Exporter* sharedExporterObject = nullptr;

}  // namespace

Renderer& sharedRenderer() {
    std::lock_guard<std::mutex> lock(sharedMutex);
    if (!sharedRendererObject) sharedRendererObject = new Renderer;
    return *sharedRendererObject;
}

Engine sharedEngine() { return sharedRenderer().engine; }

Scene sharedScene() { return sharedEngine().scene(); }

Exporter& sharedExporter() {
    std::lock_guard<std::mutex> lock(sharedMutex);
    if (!sharedExporterObject) sharedExporterObject = new Exporter;
    return *sharedExporterObject;
}

void endRenderer() {
    Renderer* renderer = nullptr;
    Exporter* exporter = nullptr;
    {
        std::lock_guard<std::mutex> lock(sharedMutex);
        std::swap(renderer, sharedRendererObject);
        std::swap(exporter, sharedExporterObject);
    }
    // The exporter holds the engine's scene; the renderer's end stops and joins the engine.
    delete exporter;
    delete renderer;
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
