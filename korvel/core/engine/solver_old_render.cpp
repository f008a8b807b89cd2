// The run of a solver: binding to the render scene, resuming from a ksi file, the pass's image
// and its files.
#include <algorithm>

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "hl/platform/clock.h"
#include "korvel/core/camera/camera.h"
#include "korvel/core/engine/solver_old.h"
#include "korvel/core/runtime/assertions.h"
#include "korvel/core/runtime/dev_switches.h"
#include "korvel/core/runtime/thread.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/formats/ksi_header.h"
#include "korvel_sdk/impl/node.h"

namespace hl::korvel {

namespace {

korvel_sdk::impl::Node* implOf(korvel_sdk::Node node) {
    return static_cast<korvel_sdk::impl::Node*>(node.impl());
}

// One of the pass's ksi files as a resume candidate, and why it cannot be resumed.
struct KsiCandidate {
    String path;
    ksi::KsiHeader header;
    bool valid = false;
    String whyNot;
};

// Judged without a word: the render says in one line of its own why it does not resume.
KsiCandidate judgeKsi(const String& path, const korvel_sdk::Node& pass, uint64_t sceneHash) {
    KsiCandidate c;
    c.path = path;
    // A header that could not be read is never resumed, whether or not the reader said why.
    if (!c.header.readFile(path, &c.whyNot)) {
        if (c.whyNot.isEmpty()) c.whyNot = "its header could not be read.";
        return c;
    }
    c.whyNot = c.header.whyNoResume(implOf(pass), sceneHash);
    c.valid = c.whyNot.isEmpty();
    return c;
}

// folder/stem + insert + .ext of a path.
String withStemSuffix(const String& path, const String& insert) {
    const Path p(path, false);
    return Path::join(p.dir(), p.file(false) + insert + p.ext(true));
}

uint32_t saturated32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v); }

// The settings name an output folder that does not exist, so the image goes to a fallback folder
// the user did not name. A file there is replaced only when the client has asked about it
// (`replace`); otherwise the image takes the first free name "stem (N).ext" beside it (its
// denoised twin free as well). The warning says where.
String outputFallback(korvel_sdk::Scene& scene, const String& path, bool replace) {
    const String named = scene.outputDir(false);
    if (named.isEmpty() || Path::isDir(named, true) || path.isEmpty()) return path;
    // A pass with a folder of its own does not use the fallback.
    if (!(Path::dir(path, false) == scene.outputDir(true))) return path;
    if (replace) {
        logWarning(Path::isFile(path, true)
                       ? "Output folder %s does not exist: the image replaces %s."
                       : "Output folder %s does not exist: the image is written to %s.",
                   named.buf(), path.buf());
        return path;
    }
    String free = path;
    for (uint64_t n = 1; Path::isFile(free, true) ||
                         Path::isFile(withStemSuffix(free, String("_denoised")), true);
         ++n) {
        free = withStemSuffix(path, String::format(" (%llu)", (unsigned long long)n));
    }
    logWarning("Output folder %s does not exist: the image is written to %s.", named.buf(),
               free.buf());
    return free;
}

}  // namespace

uint2 SolverOld::cameraResolution() const { return camera ? camera->sensor.resolution : uint2{}; }

void SolverOld::bindScene(Scene* renderScene) {
    coreScene = renderScene;
    camera = renderScene ? renderScene->activeCamera : nullptr;
    scene = renderScene ? renderScene->renderScene : korvel_sdk::Scene(nullptr);
    threadCount = std::max<uint32_t>(1, withinTaskLimit(scene.numThreads(interactive)));
    if (!interactive) {
        hostId = static_cast<uint64_t>(platform::perfCounter());
        uint64_t seed = 0;
        if (testSeed(seed)) {
            hostId = seed;
        } else if (isDevMode()) {
            hostId = 0;
            logWarning("Forcing SolverOld iHost to 0.");
        }
    } else {
        hostId = 0;
        const uint2 res = cameraResolution();
        // Small interactive images render faster on one thread than split up.
        if (uint64_t(res.x) * res.y < 4096) threadCount = 1;
    }
    sampleBuffer.workers = threadCount;
    sampleBuffer.updateSharpness(scene);
    outputPath = scene.outputPath(pass);
    if (!interactive) outputPath = outputFallback(scene, outputPath, replaceOutputs);
    denoisedOutputPath = denoisedPath();
    nextImageSave = 0;
    nextKsiSave = 0xFFFFFFFFu;
    clearRunFlags();
    resumePath = String();
    resumed = false;
}

String SolverOld::denoisedPath() const {
    if (pass.hasInput("denoisedOverridePath")) {
        korvel_sdk::Node override = pass.input("denoisedOverridePath").asNode();
        if (!override.isNull() && override.isTypeOf("outputPath")) return override.asPath();
    }
    const Path p(outputPath, false);
    if (pass.hasInput("denoisedOutputName")) {
        const String name = pass.input("denoisedOutputName").asString();
        if (!name.isEmpty()) return Path::join(p.dir(), name + p.ext(true));
    }
    return withStemSuffix(outputPath, String("_denoised"));
}

void SolverOld::clearRunFlags() {
    stopRequested = false;
    abortRequested = false;
    failed = false;
    runEnd = RunEnd::Running;
    started = false;
    stoppingTold = false;
    imageUpdateRequested = false;
}

void SolverOld::resume(uint64_t hash) {
    sceneHash = 0;
    resumePath = String();
    resumed = false;
    totalSamples = startSamples = 0;
    loadedSeconds = loadedOwnSeconds = 0;
    sampleBuffer.startSamples = 0;
    if (isDevMode() || hash == 0 || !canSaveKsi() || !pass.isTypeOf("beautyPass")) return;

    sampleBuffer.updateSharpness(scene);
    sceneHash = hash;
    allocateKsi(false);
    const String mode = pass.hasInput("resume") ? pass.input("resume").asString() : String();

    KsiCandidate main = judgeKsi(scene.ksiPath(pass), pass, sceneHash);
    KsiCandidate temp = judgeKsi(scene.ksiTempPath(pass), pass, sceneHash);
    const KsiCandidate* chosen = nullptr;
    if (main.valid && temp.valid) {
        chosen = main.header.iterations > temp.header.iterations ? &main : &temp;
    } else if (main.valid || temp.valid) {
        chosen = main.valid ? &main : &temp;
    }
    const bool disabled = mode.compareNoCase(String("disabled")) == 0;
    if (!chosen) {
        // A file left by an earlier render that cannot be resumed: the main one, when it is
        // there, is what the user kept.
        if (!disabled && fs::exists(main.path)) {
            refuseResume(main.path, main.whyNot);
        } else if (!disabled && fs::exists(temp.path)) {
            refuseResume(temp.path, temp.whyNot);
        }
        return;
    }
    resumePath = chosen->path;
    if (disabled) return;

    ksi::KsiHeader header;
    String error;
    const bool byName = mode.compareNoCase(String("byName")) == 0;
    resumed = sampleBuffer.load(header, resumePath, sceneHash, byName, &error);
    if (!resumed) {
        refuseResume(resumePath, error.isEmpty() ? String("its samples cannot be read.") : error);
        return;
    }
    totalSamples = startSamples = sampleBuffer.totalSamples();
    loadedSeconds = sampleBuffer.totalHostSeconds(loadedOwnSeconds);
    sampleBuffer.startSamples = saturated32(header.iterations);
    postProcessImage(false, false);
    logInfo("Resume KSI: %s [%llu %llu]", resumePath.buf(),
            static_cast<unsigned long long>(header.iterations),
            static_cast<unsigned long long>(header.sceneHash));
    warnChangedResources();
}

void SolverOld::warnChangedResources() const {
    // The scene hash covers the nodes' values, not the files they name: a texture edited since
    // the samples were taken would mix into the resumed image unseen.
    korvel_sdk::Scene s = scene;
    const uint64_t saved = Path::mtime(resumePath);
    for (const String& file : s.referencedResources()) {
        if (Path::mtime(file) <= saved) continue;
        logWarning("Resuming %s from %s: the file %s has changed since its samples were saved; "
                   "the resumed image mixes both (resume \"disabled\" renders afresh).",
                   passName().buf(), resumePath.buf(), file.buf());
    }
}

void SolverOld::refuseResume(const String& path, const String& why) const {
    // The old samples are lost when this render's file takes the place of the main one.
    korvel_sdk::Scene s = scene;
    const bool replaced = static_cast<int32_t>(saveKsiLevel()) >= 0 && path == s.ksiPath(pass);
    // A folder of the file's name is not replaced: the save fails there.
    const char* fate = !replaced             ? ""
                       : hl::fs::isDir(path) ? ", and its KSI file cannot be written there"
                                             : ", and its KSI file will replace this one";
    logWarning("Cannot resume %s from %s: %s The render starts afresh%s.", passName().buf(),
               path.buf(), why.buf(), fate);
}

bool SolverOld::allocateKsi(bool noBorder) {
    const uint2 res = cameraResolution();
    if (createsKsi) return sampleBuffer.create(res, camera ? camera->sensor.sharpness : 0.0f, this);
    return noBorder ? sampleBuffer.resize(res) : sampleBuffer.resizeWithBorder(res);
}

uint32_t SolverOld::nextDevRenderId() const {
    // The counter is advanced, then read back and advanced once more: it rises by two per
    // render. Without the counter file the id stays 0.
    writeDevRenderId();
    return static_cast<uint32_t>(writeDevRenderId());
}

void SolverOld::render(Scene* renderScene, uint64_t hash) {
    resetAssertions();
    bindScene(renderScene);
    resume(hash);
    // A pass asking for a ksi file from a solver that keeps none hears so, once per render.
    if (!interactive && !canSaveKsi() && pass.isTypeOf("beautyPass") &&
        static_cast<int32_t>(saveKsiLevel()) >= 0) {
        const String solver = pass.hasInput("solver") ? pass.input("solver").asString() : String();
        logInfo("Pass '%s': the %s solver writes no KSI file, so \"Save KSI\" has no effect.",
                pass.name().buf(), solver.buf());
    }
    settings.renderId = 0;
    if (!interactive && isDevMode()) settings.renderId = nextDevRenderId();
    clearRunFlags();
    nextImageSave = saveImageLevel();
    nextKsiSave = saveKsiLevel();
    const uint2 res = cameraResolution();
    pixelWidth = res.x ? 1.0f / float(res.x) : 0.0f;
    pixelHeight = res.y ? 1.0f / float(res.y) : 0.0f;
    prepareSampling();
    createThreads(threadCount);
    // Before the start: the solver's own thread restarts and reads these timers.
    ksiSaveTimer.start();
    imageSaveTimer.start();
    start();
    // A subclass whose start tells nothing still has its stops told from here on.
    if (!started) markStarted();
}

void SolverOld::recoverKsiTempFile() {
    const KsiCandidate main = judgeKsi(scene.ksiPath(pass), pass, sceneHash);
    const KsiCandidate temp = judgeKsi(scene.ksiTempPath(pass), pass, sceneHash);
    if (!temp.valid) {
        if (fs::exists(temp.path)) fs::rmFile(temp.path);
    } else if (main.valid && main.header.iterations >= temp.header.iterations) {
        fs::rmFile(temp.path);
    } else {
        fs::moveFile(temp.path, main.path);
    }
}

// ---- Images

bool SolverOld::postProcessImage(bool final, bool denoise) {
    const auto lock = lockMirroredInputs();
    korvel_sdk::Node settingsNode = scene.settings(false);
    const bool useGpu = settingsNode.hasInput("useGpu") && settingsNode.input("useGpu").asBool();
    if (!camera) return false;
    // Without a sensor node the default operator is chosen.
    const korvel_sdk::Node cameraNode = camera->cameraPath.leaf();
    camera->sensor.updateTonemapping(cameraNode.input("sensor").asNode());
    sampleBuffer.updateSharpness(scene);
    const Tonemapping* tonemapping = camera->sensor.activeTonemapping;
    if (!tonemapping) {
        logError("The camera of pass %s has no tonemapping.", passName().buf());
        return false;
    }
    return sampleBuffer.postProcess(useGpu, colorSpace(), *tonemapping, final, denoise);
}

void SolverOld::updateImage(bool final, bool denoise) {
    sampleBuffer.updateSharpness(scene);
    sampleBuffer.imageSamples = samplesPerPixel;
    postProcessImage(final, denoise);
    notifyImage();
    currentLevel = static_cast<uint32_t>(levelFromSamples(samplesPerPixel));
}

void SolverOld::requestImageUpdate() {
    if (hasEnded()) {
        updateImage(true, iprDenoiseMode(true));
    } else {
        imageUpdateRequested = true;
    }
}

bool SolverOld::writeImage(korvel_sdk::Node, const String& path, uint64_t bitDepth,
                           const String& colourSpace, const ImageMetadata*) {
    return sampleBuffer.writeImageFile(path, bitDepth, colourSpace, nullptr);
}

FileOutcome SolverOld::saveImage(bool forceSuffix, const ImageMetadata* metadata,
                                 const String& subdir, const String& suffix) {
    if (interactive) return FileOutcome::skipped("an interactive render writes no image file");
    String path = suffix.isEmpty() ? outputPath : withStemSuffix(outputPath, suffix);
    if (isDevO() || (isDevA() && path.contains(String("untitled")))) {
        String ksiPath;
        computeDevOutputPath(path, ksiPath, subdir, nameSuffix(0) + suffix, forceSuffix);
    }
    uint64_t bitDepth = 8;
    String colourSpace = "sRGB";
    if (!pass.isNull()) {
        const auto lock = lockMirroredInputs();
        bitDepth = pass.input("outputDepth").asUInt();
        colourSpace = pass.input("colorSpace").asString();
    }
    if (writeImage(pass, path, bitDepth, colourSpace, metadata)) return FileOutcome::saved(path);
    return FileOutcome::failedAt(path, "the image could not be written");
}

void SolverOld::requestWriteImage(korvel_sdk::Node writePass, const String& path, uint64_t bitDepth,
                                  const String& colourSpace) {
    if (hasEnded()) {
        writeImage(writePass, path, bitDepth, colourSpace, nullptr);
        return;
    }
    std::lock_guard<std::mutex> lock(imageMutex);
    pendingWrite = {std::move(writePass), path, bitDepth, colourSpace};
    hasPendingWrite = true;
}

math::RegionT<int> SolverOld::imageRegion() const {
    if (!camera) return {};
    const Sensor& s = camera->sensor;
    const bool cropped = s.windowOrigin.x != 0 || s.windowOrigin.y != 0 ||
                         s.windowSize.x != s.resolution.x || s.windowSize.y != s.resolution.y;
    if (!cropped) return {};
    return {int(s.windowSize.x), int(s.windowSize.y), int(s.windowOrigin.x),
            int(s.windowOrigin.y)};
}

void SolverOld::notifyImage() {
    std::lock_guard<std::mutex> lock(imageMutex);
    korvel_sdk::Image image = sampleBuffer.toImage(passName());
    const math::RegionT<int> region = imageRegion();
    if (!(region == math::RegionT<int>{})) {
        image = korvel_sdk::Image(image.width(), image.height(), region, image.rgba8(),
                                  image.rgbf());
    }
    if (!image.isValid()) return;
    send([&](KorvelObserver* o, const String& name) { o->onImage(name, image); });
    if (!pendingWrite.path.isEmpty()) {
        writeImage(pendingWrite.pass, pendingWrite.path, pendingWrite.bitDepth,
                   pendingWrite.colorSpace, nullptr);
        pendingWrite.path = String();
        hasPendingWrite = false;
    }
}

}  // namespace hl::korvel
