#pragma once

#include <atomic>
#include <cstdint>

#include "korvel/core/lights/light_sample.h"
#include "korvel/core/reko/connection.h"
#include "korvel/core/reko/connection_state.h"
#include "korvel/core/reko/guiding.h"
#include "korvel/core/reko/lds_sampler.h"
#include "korvel/core/reko/path_records.h"
#include "korvel/core/reko/photon_map.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/runtime/thread_old.h"
#include "korvel/core/runtime/thread_pool_old.h"
#include "korvel/core/runtime/timer.h"
#include "korvel/core/scene/eval_record.h"

namespace hl::korvel {

class Reko;

/// One render thread of the legacy solver: its band of the image, the region it renders now,
/// and the state its render loop owns (subpath stores, shadow-segment state, generator).
class RekoThread : public ThreadImageOld {
public:
    void run() override {}

    /// The worker's own band, restored before every pass.
    uint32_t bandStartX = 0, bandStartY = 0;
    uint32_t bandSizeX = 0, bandSizeY = 0;
    /// Samples rendered in the current pass.
    uint32_t samples = 0;
    /// What `remaining` gave at the worker's last check: the only view thieves have of a
    /// region that its owner keeps editing.
    std::atomic<uint64_t> pixelsLeft{0};

    reko::Subpath cameraPath;
    reko::Subpath lightPath;
    reko::ConnectionState connection;
    reko::PhotonList photons;
    /// This thread's guiding maps (owned by the guiding record); null without guiding.
    float* startMaps = nullptr;
    LdsSystemReko2::Sampler sampler;
    StandardRandomManager random{0x94a4fa4e892363ull, 0xe40738bbull};

    // Camera path construction.
    /// The record of the next segment of the camera path.
    reko::ScatterRecord record;
    /// The sample taken at the vertex being extended.
    reko::SampleList sampleList;
    /// The wavelength record of the current camera path.
    const WavelengthSet* wavelengths = nullptr;
    /// The draws of the current camera path: the sampler, or the generator while radii are
    /// preprocessed.
    RandomManager* draws = nullptr;
    /// Radii preprocessing: a path ends at its first medium vertex.
    bool stopAtMedium = false;

    // Light paths and connections.
    /// The record every connection of this worker is built in.
    reko::Connection link;
    /// The light point the light path starts from.
    LightSample lightSample;
    /// Where the light path's first segment starts: a directional light's root lies so far out
    /// that a mesh hit measured from it lands off the surface by a sizeable step.
    double3 lightOrigin{0, 0, 0};
    /// Where a light whose colour is a texture is read at its sampled point.
    EvalRecord lightShading;
    /// The light path's wavelength record.
    const WavelengthSet* lightWavelengths = nullptr;
    /// The medium around the camera at the light path's wavelengths, where its splats start,
    /// and its coefficients and index.
    reko::MediumRecord cameraMedium;
    Spectral8 cameraExtinction, cameraScattering, cameraEta;
    /// Depth of the vertex that left the light path's photon; 255 for none.
    uint8_t photonMark = 255;
    /// The start map the light path started from (all ones for none), its cell, the cell's
    /// start density, the start position in the light's domain and the cell in this worker's
    /// map.
    uint32_t emitterMapIndex = reko::kNone;
    uint32_t startCell = 0;
    double startDensity = 1;
    double2 startPosition;
    float* startMapCell = nullptr;
    /// While a start map is set, the largest weight the light path's connections reached.
    float lightPathValue = 0;
    /// The shallowest camera depth at which the sample contributed; all ones for none.
    uint32_t shallowestDepth = reko::kNone;

    // One pixel sample.
    /// The sample's raster position (pixel plus jitter).
    float2 raster;
    /// The pixel's sample index of the sample.
    uint32_t sampleIndex = 0;
    /// The pixel's roulette record while rrGuiding is on, else null.
    reko::PixelRoulette* roulette = nullptr;
};

/// The legacy solver's render threads: bands, the wake-up and wait of a pass, work stealing
/// between render loops, and the Escape poll of the waiting driver.
class RekoThreadPool : public ThreadPoolOld<RekoThread> {
public:
    /// Whether the abort key is held now; the platform has no key state, so the default answers
    /// "not held". Tests inject their own.
    using KeyState = bool (*)();

    explicit RekoThreadPool(Reko& solver) : m_solver(solver) {}
    ~RekoThreadPool() override { stopAndJoin(); }

    /// Ends the previous workers and creates `count` new ones (threads not started), with
    /// bands for a `width` x `height` image. False when the workers cannot be allocated or a
    /// subpath store cannot be had; the pool is then left without workers.
    bool createWorkers(uint32_t count, uint32_t width, uint32_t height);
    /// Gives every worker its own band again, for one pass from `passIndex`.
    void restoreBands(uint32_t passIndex);

    /// Called by the render loop before every pixel: serves a thief's claim on `worker`.
    void shareWork(RekoThread& worker) override;
    /// Runs the solver's render loop on `worker`, then closes its claim.
    void work(RekoThread& worker) override;
    /// The idle worker `index` takes a share of the highest-index worker with enough left.
    bool stealWork(uint32_t index) override;
    /// The Escape poll of the waiting driver: held over 1.5 s across more than 10 polls asks
    /// for an abort once.
    void waitTick() override;

    void setKeyState(KeyState state) { m_keyState = state ? state : &noKeyHeld; }

    static constexpr uint64_t kMinStealPixels = 8;

private:
    static bool noKeyHeld() { return false; }

    Reko& m_solver;
    KeyState m_keyState = &noKeyHeld;
    Timer m_escapeTimer;
    uint32_t m_escapePolls = 0;
};

}  // namespace hl::korvel
