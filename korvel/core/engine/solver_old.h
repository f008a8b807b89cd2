#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "hl/string.h"
#include "korvel/core/engine/file_outcome.h"
#include "korvel/core/engine/observer_system.h"
#include "korvel/core/engine/solver_levels.h"
#include "korvel/core/ksi/ksi_old.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel/core/runtime/timer.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel {

class Camera;
class Instance;
class Material;
struct PickHit;
class Scene;
class ThreadImageOld;
/// Extra attributes of an image file; opaque here, read by the subclasses' writers.
struct ImageMetadata;

/// The leading decimal integer of a setting text (an optional sign first); 0 without digits.
/// Saturates instead of wrapping.
int64_t leadingInteger(const String& text);

/// One pass setting handed to a solver: settings travel as text ("true"/"false", decimal).
struct SolverSetting {
    SolverSetting(const char* name, const String& value) : name(name), value(value) {}

    korvel_sdk::Node node;
    String name;
    String value;
};

/// The base of the solvers that render one pass each: the shared settings, the levels and the
/// rules for ending and saving, the notifications to the observers, and the state the sample
/// buffer reads from its owner (host id, timers, stop flag, progress calls).
class SolverOld : public ObserverSystem {
public:
    /// The settings every solver shares, with their defaults.
    /// An image write asked for while the solver runs; an empty path means none.
    struct PendingWrite {
        korvel_sdk::Node pass;
        String path;
        uint64_t bitDepth = 0;
        String colorSpace;
    };

    struct Settings {
        bool includeRenderInfo = false;
        uint32_t endingMode = 1;  // 0 never, 1 level, 2 time, 3 whichever comes first
        uint32_t caustics = 1;    // 0 complexity based, 1 direct and indirect, 3 direct, 4 none
        float causticsComplexity = 0.25f;  // [0.01, 1]
        int32_t bouncesDiffuse = 256;      // [0, 1024]
        int32_t bouncesSpecular = 256;
        float renderSeconds = 300.0f;
        uint32_t targetSamples = 0xFFFFFFFFu;  // all ones: unlimited
        uint32_t renderId = 0;
        bool directionalGuiding = true;
        bool dlGuiding = true;
        bool daGuiding = true;
        bool rrGuiding = true;
    };

    explicit SolverOld(korvel_sdk::Node pass);
    virtual ~SolverOld();
    SolverOld(const SolverOld&) = delete;
    SolverOld& operator=(const SolverOld&) = delete;

    // ---- What the subclasses supply
    /// Whether the solver keeps a ksi file; resume is tried only when true.
    virtual bool canSaveKsi() const = 0;
    /// Makes the output image from the sample buffer and posts it.
    virtual void updateImage(bool final, bool denoise);
    /// Writes one pass image file; false when the writer failed (it logs why).
    virtual bool writeImage(korvel_sdk::Node pass, const String& path, uint64_t bitDepth,
                            const String& colourSpace, const ImageMetadata* metadata);
    /// Takes one setting; true when consumed (the shared settings are then not consulted).
    virtual bool readSetting(const SolverSetting& setting) = 0;
    /// Called once the pixel size is known, before the threads are created.
    virtual void prepareSampling() {}
    virtual void createThreads(uint32_t count) = 0;
    /// Starts the solver's own thread; returns once it runs.
    virtual void start() = 0;
    /// The body each worker thread runs.
    virtual void renderThread(ThreadImageOld& worker) = 0;
    /// Suffix of developer output names.
    virtual String nameSuffix(int index) const;

    // ---- Settings
    /// Offers the setting to readSetting, then to the shared settings; unknown names are
    /// ignored.
    void applySetting(const SolverSetting& setting);

    // ---- One run, on the runner's thread
    /// Binds to the render scene, resumes from the pass's ksi file when it may, works out the
    /// save thresholds and starts the subclass's thread.
    void render(Scene* coreScene, uint64_t sceneHash);
    /// After a run: keeps the better of the pass's main and temporary ksi files as the main one.
    void recoverKsiTempFile();

    // ---- The end of a run
    /// Its end is complete: the onStopped of a non-interactive run has been sent.
    bool hasEnded() const { return runEnd.load() == RunEnd::Ended; }
    /// Its end is being told or is complete: no stop is told and no image is posted any more.
    bool endBegun() const { return runEnd.load() != RunEnd::Running; }
    /// Ends the run without telling anything (a solver that the runner does not start).
    void markEnded() { runEnd = RunEnd::Ended; }

    // ---- Queries of the render loops
    bool endsNever() const { return settings.endingMode == 0; }
    bool endsOnLevel() const { return settings.endingMode == 1 || settings.endingMode == 3; }
    bool endsOnTime() const { return settings.endingMode == 2 || settings.endingMode == 3; }
    /// Whether samplesPerPixel has reached a level not yet shown.
    bool isNewLevel() const;
    bool shouldSaveImage(bool final, bool byTime) const;
    bool shouldSaveKsi(bool final) const;
    /// The sample thresholds of the pass's "saveImage" and "saveKsi" levels.
    uint32_t saveImageLevel() const;
    uint32_t saveKsiLevel() const;
    /// Whether the image is denoised at this update.
    bool iprDenoiseMode(bool fallback) const;
    /// The scene's colour space name.
    String colorSpace() const;
    /// Holds off the engine's in-place edits of the render scene's inputs while this solver
    /// reads them (empty without a core scene).
    std::unique_lock<std::recursive_mutex> lockMirroredInputs() const;

    // ---- Images and their files
    bool postProcessImage(bool final, bool denoise);
    /// Writes the pass image at its output path (with `suffix` before the extension, in its
    /// developer-mode folder where that applies): the path tried and whether it was written. An
    /// interactive render writes nothing (skipped).
    FileOutcome saveImage(bool forceSuffix, const ImageMetadata* metadata, const String& subdir,
                          const String& suffix);
    /// Sizes the sample buffer for the camera resolution: a solver that creates its buffer
    /// creates it with the camera's sharpness; any other only resizes it, with a one-pixel
    /// border unless `noBorder`. False when memory is short.
    bool allocateKsi(bool noBorder);
    /// Writes at once when the run has ended, else with the next posted image.
    void requestWriteImage(korvel_sdk::Node pass, const String& path, uint64_t bitDepth,
                           const String& colourSpace);
    /// A run that has ended regenerates, post-processes and posts its final image at once; a
    /// running one is marked and serves the request itself.
    void requestImageUpdate();
    /// Posts the sample buffer's image (cropped to the camera's region) and carries out a
    /// pending write request.
    void notifyImage();
    /// The camera's crop region when it crops, else the empty region (the whole image).
    math::RegionT<int> imageRegion() const;

    /// Developer output names below the user's output folder (developer mode only).
    void computeDevOutputPath(String& imagePath, String& ksiPath, const String& subdir,
                              const String& suffix, bool forceSuffix) const;

    // ---- Picks: the camera ray through a pixel (x in the low, y in the high 32 bits) traced
    // through the render scene; read-only, safe beside the render threads.
    /// Fills `hit` with the closest hit (element all ones on a miss); false only when the
    /// camera gives no ray for the pixel.
    bool pickHit(uint64_t pixel, PickHit& hit) const;
    /// The hit distance; -1 when nothing is hit.
    float pickDistance(uint64_t pixel) const;
    Instance* pickInstance(uint64_t pixel) const;
    Material* pickMaterial(uint64_t pixel) const;
    /// Both the hit instance and its material at the hit element, or both null.
    void pickInstanceAndMaterial(uint64_t pixel, Instance*& instance, Material*& material) const;

    // ---- Notifications (observers run on the calling thread)
    /// The pass node's name, read at each call.
    String passName() const;
    /// Tells the observers of the start; a stop asked for before it is told right after it.
    void notifyStart();
    /// The start without its onStarted (a solver that sends none): from here on a stop is told.
    void markStarted();
    /// Sets the stop request; the observers hear of it once per run, after the start and
    /// before the end.
    void stopRequest();
    void abortRequest();
    /// Marks the run ended; interactive runs send no onStopped. A stop being told on another
    /// thread is waited for, so that onStopped comes after onStopping.
    void notifyEnd();
    /// Readies the flags of a run that a runner is about to start.
    void queueForRun();
    void error(const String& message);
    /// Post-process progress: "Post-process", or "Post-process 2/3" for step 2 of 3.
    void notifyProgressKsi(float fraction, uint32_t step, uint32_t count);
    /// The level-based progress record of this solver; `ended` for the last one of a run, which
    /// reads as stopped when a final render was stopped or aborted.
    void showProgress(bool ended = false);
    void showVantorProgress(float fraction, uint32_t benchmark, int32_t targetNoise);

    // ---- State read by the subclasses, the sample buffer and the engine
    uint32_t currentLevel = 0;
    bool interactive = false;
    /// A file in the fallback output folder is replaced rather than given a free name.
    bool replaceOutputs = false;
    std::mutex imageMutex;
    PendingWrite pendingWrite;
    String outputPath;
    String denoisedOutputPath;
    String resumePath;
    korvel_sdk::Scene scene;
    korvel_sdk::Node pass;
    uint32_t threadCount = 1;
    std::thread thread;
    KsiOld sampleBuffer;
    Scene* coreScene = nullptr;
    Camera* camera = nullptr;
    float pixelWidth = 0;
    float pixelHeight = 0;
    uint64_t totalSamples = 0;
    uint64_t startSamples = 0;
    uint32_t samplesPerPixel = 0;
    /// Seconds of every host in the resumed buffer, and of this render's host.
    uint64_t loadedSeconds = 0;
    uint64_t loadedOwnSeconds = 0;
    uint32_t nextImageSave = 0;
    uint32_t nextKsiSave = 0xFFFFFFFFu;
    Timer imageSaveTimer;
    Timer ksiSaveTimer;
    Timer renderTimer;
    Timer auxTimer;
    // Set by engine threads, polled by the solver's threads.
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> abortRequested{false};
    std::atomic<bool> failed{false};
    bool createsKsi = true;
    uint64_t sceneHash = 0;
    /// This render's id in the ksi file's host list: a counter tick, 0 when interactive and in
    /// developer mode.
    uint64_t hostId = 0;
    bool resumed = false;
    /// This run's onStarted, and its onStopping, have been sent.
    std::atomic<bool> started{false};
    std::atomic<bool> stoppingTold{false};
    /// Calls of stopRequest that may be telling the observers right now.
    std::atomic<int32_t> stopsTelling{0};
    std::atomic<bool> imageUpdateRequested{false};
    std::atomic<bool> hasPendingWrite{false};
    Settings settings;
    Vector<float, 32> scratch;

private:
    enum class RunEnd : uint8_t { Running, Telling, Ended };
    // One value, so that no reader sees an end that is complete but not begun.
    std::atomic<RunEnd> runEnd{RunEnd::Running};

    uint2 cameraResolution() const;
    void bindScene(Scene* renderScene);
    String denoisedPath() const;
    void clearRunFlags();
    void resume(uint64_t hash);
    /// The one warning of a resume asked for that cannot be made: the file, why, and that the
    /// render starts afresh.
    void refuseResume(const String& path, const String& why) const;
    /// After a resume: one warning per file the scene reads that is newer than the resumed ksi.
    void warnChangedResources() const;
    uint32_t nextDevRenderId() const;
    korvel_sdk::Progress levelProgress(bool ended) const;
    void send(const std::function<void(KorvelObserver*, const String&)>& event);
};

}  // namespace hl::korvel
