#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "hl/string.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/gpu/vulkan_context.h"
#include "korvel/core/image/lens_effects.h"
#include "korvel/core/ksi/ksi.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel/core/runtime/region_pool.h"
#include "korvel/core/vantor/cpu/adaptive_sampling.h"
#include "korvel/core/vantor/cpu/image_generation.h"
#include "korvel/core/vantor/cpu/light_selection.h"
#include "korvel/core/vantor/cpu/navigation.h"
#include "korvel/core/vantor/cpu/path_state.h"
#include "korvel/core/vantor/cpu/primary_stage.h"
#include "korvel/core/vantor/cpu/production_mode.h"
#include "korvel/core/vantor/cpu/radical_inverse.h"
#include "korvel/core/vantor/cpu/render_buffers.h"
#include "korvel/core/vantor/cpu/sample_buffer.h"
#include "korvel/core/vantor/cpu/thread.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel_sdk {
class Scene;
}

namespace hl::korvel {
class Camera;
class Instance;
class Material;
class Scene;
class SpacePartition;
struct ImageMetadata;
}  // namespace hl::korvel

namespace hl::korvel::vantor::cpu {

/// The bit depth a pass node asks its output file to have: 8 without the input (or the node).
int64_t outputDepth(const korvel_sdk::Node& pass);

namespace Passes {
class Pass;
}

class Thread;
class VantorCpuDummy;

/// The CPU solver of one beauty pass.
class Solver {
public:
    /// `settings` is the scene's settings node, `passNode` the beauty pass it renders.
    Solver(bool interactive, korvel_sdk::Node settings, korvel_sdk::Node passNode);
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;
    ~Solver();

    /// Reads the per-render settings of the pass and settings nodes; every stored value is
    /// clamped to its valid range. Driver thread, before the render is set up.
    void readSettings();
    /// Target noise 0 to 10; 8 in interactive mode.
    int32_t targetNoise() const;
    /// Whether every posted image is denoised; `fallback` for a pass that does not say.
    bool denoiseAtEachUpdate(bool fallback) const;

    /// Rebuilds the pass lists from the scene's pass nodes for an image of `resolution`.
    void createPasses(korvel_sdk::Scene& scene, uint2 resolution);
    /// Deletes every pass and empties the lists.
    void destroyPasses();

    bool interactive = false;
    korvel_sdk::Node settings;
    korvel_sdk::Node passNode;

    /// Diffuse, glossy, refraction, scattering and volumetric bounce limits, 0 to 250.
    uint8_t bounces[5] = {};
    float clampGlossyInd = 25.0f;
    /// The glossy clamp in the units the paths carry: the clamp applies to the exposed image.
    float internalGlossyClamp = 25.0f;
    float causticSharpness = 0;
    uint8_t devRaster = 0;
    hl::String alpha;
    int32_t iprPreview = 0;

    /// Every pass in scene order; those the render stages feed a sample; the shadow passes,
    /// fed by the direct-light stage.
    Vector<Passes::Pass*> passes;
    Vector<Passes::Pass*> samplePasses;
    Vector<Passes::Pass*> shadowPasses;

    ProductionMode productionMode;
    RadicalInverseTables radicalInverse;
    /// The alive pixels and the noise state of adaptive sampling.
    guiding::SamplingState samplingState;
    /// What the last set-up left of `samplingState` for the render's update: nothing (the update
    /// makes it), made, or failed to be made (the render fails, as the update's own make would).
    enum class SamplingStateMade : uint8_t { kNo, kYes, kFailed };
    SamplingStateMade samplingStateMade = SamplingStateMade::kNo;

    // ---- Navigation, image generation and sample recording
    /// Records the sample of a path that ended. Navigation stores its XYZ into its pixel and
    /// every pixel of that pixel's fill list of the current level; production adds the XYZ to
    /// the pixel, its Y to the path's bucket sub-pixel and the albedo and normal sums to the
    /// sample buffer's features. Render threads, without locks (a pixel is worked on by one
    /// thread at a time); allocates nothing.
    void accumulateSample(const PathState& path);
    /// Navigation: zeroes the XYZ of the pixel (column in the low, row in the high 32 bits)
    /// and of every pixel of its fill list of the current level.
    void clearPixel(uint64_t pixel);
    /// Runs the navigation iterations of a render: an image after every level from the first
    /// shown one, the first shown level's image even when a stop came during its iteration.
    /// True when production follows, false when a stop or abort was requested (or the render
    /// threads could not run). Driver thread; `imagePool` runs the per-pixel jobs.
    bool startNavigation(ThreadRegionPoolT<ThreadRegion>& imagePool);
    /// Sets every live-light group's multiplier from the render's scene again.
    void refreshLightGroupMultipliers();
    /// Merges the bucket luminances, or the live-light groups with their current multipliers,
    /// into `luminanceImage` (and `lightGroupXyz`) scaled by the pixels' sample counts.
    void mergeIlluminances(ThreadRegionPoolT<ThreadRegion>& imagePool);
    /// Makes the display image of the crop region from `xyz` (null: `xyzImage`) and
    /// `luminance` (null: `luminanceImage`) with the camera's exposure, sensor noise or film
    /// grain and sharpness; converts it for the owner's pass. Without `shown` the float image
    /// is made but not converted: nobody is shown it. With `posted` the conversion may be left
    /// for `postImage` (the caller sets `imagePending`). An image still waiting to be posted is
    /// posted first.
    void generateImage(ThreadRegionPoolT<ThreadRegion>& imagePool, const ImageFloat* luminance,
                       const ImageFloat3* xyz, EnumGenerateMode mode, bool denoise,
                       bool shown = true, bool posted = false);
    /// The same from the live-light groups' XYZ when there are groups, else from `xyzImage`.
    void generateImage(ThreadRegionPoolT<ThreadRegion>& imagePool, EnumGenerateMode mode,
                       bool denoise, bool shown = true, bool posted = false);
    /// Converts and posts the image that `generateImage` or navigation left to be posted;
    /// nothing when there is none. The conversion reads no sums: the driver calls this once
    /// the next iteration has started, so that the render threads work meanwhile.
    void postImage();
    /// While the energy converges, measures the mean energy of the image just made at the end
    /// of an iteration for the mode change. Images made between (for a request, a save or the
    /// end) are never measured: a half-done iteration would count as a step of its own.
    void checkIterationEnergy(ThreadRegionPoolT<ThreadRegion>& imagePool);
    /// The exposure in effect for image generation (the owner's camera with its lens filters;
    /// 1 when the camera gives no shutter time).
    float imageExposure();
    /// Holds off the engine's in-place edits of the render scene while the solver reads the
    /// inputs they change (empty without an owner).
    std::unique_lock<std::recursive_mutex> lockMirroredInputs() const;

    /// Navigation level of every pixel and the fill lists; built by the render set-up.
    NavigationLevels navigation;
    /// The camera's exposure and lens filters, read at every image.
    LensEffects lensEffects;
    /// The denoise request of the last image, for the sample buffer's decision.
    bool denoiseImage = false;
    /// The sample buffer's output waits for its conversion and posting (`postImage`).
    bool imagePending = false;
    /// The solver's section timers; its "IPR" entry is the navigation frame time.
    SectionTimers timers;
    /// The render threads time their sections (developer mode, read once per run).
    bool timeSections = false;
    uint32_t iprIterations = 0;
    // ---- end of the navigation and image block

    // ---- Render-thread wavefront: the dispatch and the stages it runs.
    /// The body of one render thread for the life of a render; returns when the solver ends.
    void threadWork(Thread& thread);
    /// Adds a thread's statistics tallies to `stats` and zeroes them.
    void addTallies(PathPool& pool);
    /// With `KORVEL_A` on, adds every render thread's section timers into `timers`.
    void addThreadTimers();
    /// Starts new paths from the pixel supply (ring 0 to ring 1); true when it found no pixel.
    bool stagePrimary(Thread& thread);
    /// The stages, in dispatch order. Each takes up to 16 numbers from its ring and returns true
    /// when it processed any: with `flush` false only a full batch, with `flush` true also a
    /// partial one (the end of an iteration).
    bool stageTrace(Thread& thread, bool flush);
    bool stageMiss(Thread& thread, bool flush);
    bool stageHit(Thread& thread, bool flush);
    bool stageBevel(Thread& thread, bool flush);
    bool stageShade(Thread& thread, bool flush);
    bool stageDirectLight(Thread& thread, bool flush);
    bool stageShadow(Thread& thread, bool flush);
    bool stageNextLight(Thread& thread, bool flush);
    bool stageMaterialSample(Thread& thread, bool flush);

    /// Runs the stages until a whole pass over them processed nothing; true when any did.
    bool runStages(Thread& thread, bool flush);
    /// Whether the threads render in this iteration: always unless the render is aborted.
    bool rendersIteration() const;

    /// Fresh samplers, generators and medium stacks for the pool's 512 paths.
    void initPaths(PathPool& pool);
    /// Starts an iteration's pixel supply: every pixel in the start mode, the alive pixels
    /// in production. Driver thread, before the iteration starts.
    void resetPixelSupply(uint32_t threads);
    /// Fills up to 16 entries of the thread's warp from the pixel supply; returns their number.
    uint32_t fillWarp(Thread& thread);
    /// The raster position of sample `sample` of pixel (x, y), inside the pixel; points the
    /// sampler at that sample's index and draws its first two dimensions.
    float2 pixelSample(VantorRandomManager<kRadicalInverseDimensions>& sampler, uint32_t sample,
                       uint32_t x, uint32_t y) const;
    /// Resets a path for a new camera ray of density `cameraPdf`.
    void startPath(PathState& path, const float3& origin, const float3& direction,
                   const float cameraWeights[8], float cameraPdf, const float3& axis, float2 raster,
                   uint32_t hero);
    /// Puts the inside of `object`, of `material`, on the path's medium stack, around which the
    /// media pushed before it lie; it becomes current unless one of those outranks it.
    /// `interior` describes the medium (a blend's entry; null: `material` itself).
    void pushCameraMedium(PathState& path, const Instance& object, const Material* material,
                          const Material* interior = nullptr);
    /// Samples the next direction at a surface vertex; false ends the path.
    bool sampleClosure(PathState& path, ShadingRecord& record);
    /// Turns the path single-wavelength once when the sampled lobe disperses.
    void collapseWavelength(PathState& path, const ShadingPoint& closure);
    /// The next ray kind from the sampled glossiness; diffuse paths stay diffuse.
    void chooseRayKind(PathState& path);
    /// Russian roulette: the probability of keeping a path with these weights after
    /// `vertexCount` vertices.
    static float survivalProbability(const Spectral8& weights, float pathGlossiness, float boost,
                                     uint32_t vertexCount);
    /// The continuation of a surface vertex and of a medium vertex; false ends the path.
    bool continueSurface(PathPool& pool, uint32_t number);
    bool continueMedium(PathPool& pool, uint32_t number);

    /// The render scene and camera the stages read.
    Scene* scene = nullptr;
    const Camera* camera = nullptr;
    /// The 8,192 wavelength sets of the render; built once per solver.
    WavelengthSampler wavelengthSampler;
    /// The iteration's pixel positions.
    PixelSupply pixelSupply;
    /// The weight every path starts with.
    Spectral8 initialWeight = Spectral8::splat(1.0f);
    /// Samples a pixel may get at most.
    uint32_t maxSamplesPerPixel = 0xFFFFFFFFu;
    /// The volumes that enclose the camera, innermost first: a camera ray starts inside the
    /// first.
    Vector<const Instance*> cameraMedia;
    /// The material of each of `cameraMedia` where the probe met it (an element's own, if any).
    Vector<const Material*> cameraMediaMaterials;
    /// The material that describes each one's interior: a blend's entry, else the material.
    Vector<const Material*> cameraMediaInteriors;
    /// The medium of the space around everything; null for empty space.
    const Material* defaultMediumMaterial = nullptr;
    /// Some material shows its emission at display level: paths keep the factors for it.
    bool displayLevelEmission = false;
    // ---- end of the wavefront block

    // ---- Miss, hit, media, shading, direct-light and shadow stages
    /// Scatters a path at the end of its free flight inside its current medium: transmittance,
    /// the new vertex, the path's regularisation; false when its weight vanished.
    bool mediumEvent(PathState& path);
    /// Chooses up to eight light samples for the path's vertex into `path.lightSamples`;
    /// returns their number.
    uint32_t selectLights(PathState& path, const LightVertex& vertex, uint64_t mask,
                          bool glossyPath);
    /// The probability with which `vertex` would have chosen light `hitLight` (its index in the
    /// scene's light list).
    float lightSelectionProbability(uint32_t hitLight, const LightVertex& vertex, uint64_t mask,
                                    bool glossyPath) const;
    /// Adds the light of the path's current light sample, whose shadow ray got through.
    void addDirectLight(PathState& path, ShadingRecord& record);
    /// Evaluates the lobes of the path's vertex toward its current light sample; false when
    /// none responds.
    bool evaluateLightSample(PathState& path, ShadingRecord& record);
    /// Records the path's sample and frees its number.
    void endPath(PathPool& pool, uint32_t number);
    /// Asks for the image places endPath adds the path's sample to. Called where a stage knows
    /// the path ends, so that those cache misses overlap the work until endPath.
    void prefetchSampleTargets(const PathState& path) const {
        __builtin_prefetch(path.pixelTarget, 1);
        if (!path.bucketTarget) return;
        __builtin_prefetch(path.bucketTarget, 1);
        const uint64_t at = ksi.featureOffset(path.packedPosition);
        if (at < uint64_t(ksi.albedoSums.width) * ksi.albedoSums.height) {
            __builtin_prefetch(&ksi.albedoSums.data[at], 1);
            __builtin_prefetch(&ksi.normalSums.data[at], 1);
        }
    }
    /// Adds light that reached the path from a light of live-light group `group` (-1: none) to
    /// that group's images at the path's pixel and sub-pixel.
    void addToLightGroup(int32_t group, const PathState& path, const float3& xyz);
    /// The render-scene instance a ray hit, or null.
    const Instance* hitInstance(const RayHit& ray) const;
    /// Sends the path's ray on through the surface it hit (ring 1).
    void passThrough(PathPool& pool, uint32_t number, const Instance* instance);
    /// Hands the first hit of a camera path to every render pass that takes samples.
    void feedFirstHitPasses(const Thread& thread, const PathState& path,
                            const ShadingRecord& record);
    /// Weight of emission the path hit against the light sampling of its previous vertex.
    float emissionMis(const PathState& path, const ShadingRecord& record) const;
    /// Gives the first light sample, from the current one down, whose lobes respond its shadow
    /// ray; false when none is left.
    bool startShadowRay(PathState& path, ShadingRecord& record);
    /// A shadow ray meets a surface it may see through: its medium, its shadow transmission
    /// and the refraction factor. False when the surface blocks.
    bool lookThrough(PathState& path, const Instance& instance, const RayHit& ray);
    /// Whether any hit answers the new shadow ray `ray` of `path` as the closest would: every
    /// caster blocks it, the path is in empty space and the light has no kernel geometry to hit,
    /// or is flat and `ray` can stop short of its sampled point (then shortened here).
    bool shadowRayNeedsAnyHitOnly(const PathState& path, const LightSample& light,
                                  RayHit& ray) const;
    /// Sets `opaqueShadowCasters` for the bound scene: every instance in the kernel scene casts
    /// shadows and blocks each shadow ray at its first surface; and with it `flatLights`,
    /// `pointLights` and `plainMeshLights`.
    void findOpaqueShadowCasters();
    /// Every shadow caster of the scene is opaque (see findOpaqueShadowCasters).
    bool opaqueShadowCasters = false;
    /// Lights (bit i: light i, the first 64) whose surface is flat: a shadow ray toward a point
    /// sampled on one meets the light only there (see findOpaqueShadowCasters).
    uint64_t flatLights = 0;
    /// Lights (bit i: the i-th of the light list, the first 64) whose shape is a point, and those
    /// that are meshes without an analytic shape: light selection tests and samples them without
    /// a virtual call.
    uint64_t pointLights = 0, plainMeshLights = 0;
    /// Lights (the first 64) whose colour is connected: their light samples are evaluated at
    /// the sampled point.
    uint64_t coloredLights = 0;
    /// The vertex of a medium event as light sampling sees it (no surface).
    static HitGeometry mediumVertexGeometry(const PathState& path);
    /// The path's previous vertex as light selection saw it, its geometry kept in `geometry`.
    static LightVertex previousLightVertex(const PathState& path, HitGeometry& geometry);
    /// The environment of the illumination role as a light: its index among the scene's
    /// lights and its dome radius; false when it cannot be sampled.
    bool environmentAsLight(uint32_t& index, float& radius) const;
    // ---- end of the shading block

    // ---- Driver: the render of one start, its update loop and the pass images
    /// The render of one start of the owner, on the owner's driver thread: binds the scene,
    /// sets up devices and threads, finds the camera's media, runs the update loop and tells
    /// the owner that the render ended. A failed set-up marks the owner ended and failed.
    void run();
    /// The iterations of one render until an ending rule, a stop or an abort; then the final
    /// images and files.
    void update();
    /// Copies what the render threads need of the camera: the weight every path starts with,
    /// which gathers the light the lens's aperture lets onto the film, and the glossy clamp in
    /// the paths' units.
    void refreshCameraValues();
    /// Serves the owner's image and write requests; called about every millisecond while the
    /// render threads run.
    void serviceRequests(ThreadRegionPoolT<ThreadRegion>& pool);
    /// Lists in `cameraMedia` the volumes and clear bodies the camera sits in, innermost first:
    /// those whose first crossing along the ray through the image centre leaves them.
    void findCameraMedia();
    /// The developer report of the render counters (only with KORVEL_DEV=1).
    void printStatistics();
    /// Draws the auxiliary pass of `pass` into `buffer`'s float and 8-bit outputs; false when
    /// no auxiliary pass has that node.
    bool generatePassImage(const korvel_sdk::Node& pass, const hl::String& colourSpace,
                           ksi::Ksi& buffer);
    /// Writes the sample buffer's output image of `pass` as an image file; the beauty image is
    /// made again first when an auxiliary pass's image took its place.
    bool writePass(const korvel_sdk::Node& pass, const hl::String& path, uint64_t bitDepth,
                   const hl::String& colourSpace, const ImageMetadata* metadata);
    /// Makes and posts the current image at the engine's request, on the caller's thread.
    void updateImage(bool final, bool denoise);
    /// Per-pixel samples after which a render before adaptive sampling ends: "samplesLimit"
    /// (thousands) when set, else from the target noise; all ones for no limit.
    static uint32_t sampleLimitFor(double samplesLimit, int32_t targetNoise);
    /// The perceptual noise bar of target noise `n`.
    static float noiseThresholdFor(int32_t n);
    /// One step of the adaptive phase's progress estimate with `alive` pixels still sampled
    /// after `renderSeconds`; returns the new `progress`.
    float estimateProgress(uint32_t alive, float renderSeconds);
    /// The adaptive phase's debug views ("level", "samples", "gini", "all") at most every
    /// 0.25 s of `displayTimer`.
    void showDisplayMode(ThreadRegionPoolT<ThreadRegion>& pool, Timer& displayTimer,
                         const ImageFloat& gini);
    /// After the end: draws the chosen "level" or "samples" view in place of the pass's image
    /// and posts it (true), or posts the views of "all" under their own names (false); false
    /// for the other modes, which show the pass's image.
    bool showEndedDisplayMode(ThreadRegionPoolT<ThreadRegion>& pool);
    /// The settings' "displayImage" ("render" when absent).
    hl::String displayMode() const;
    /// The false-colour map of the debug views ("inferno" for an unknown name).
    const ColorGradient& displayGradient() const;
    /// Draws one debug view ("level", "samples" or "gini") into the sample buffer's float
    /// output; false when nothing was drawn.
    bool drawDisplayView(ThreadRegionPoolT<ThreadRegion>& pool, const hl::String& view,
                         const ColorGradient& gradient, const ImageFloat* gini);
    /// The GPU image pipeline is never in use: this build has no GPU context.
    bool gpuActive() const { return false; }

    enum Statistic : uint32_t {
        kRays,
        kPrepareDirectLights,
        kComputeDirectLights,
        kSamples,
        kHits,
        kSpare,
        kMisses,
        kPrimaries
    };
    std::atomic<uint64_t> stats[8] = {};
    const SpacePartition* partition = nullptr;
    /// 1 / emitter count (0 without), 1 / width, 1 / height, then eight ones.
    float reciprocals[11] = {};
    std::atomic<uint32_t> iterationCounter{0};
    /// Set when a sample that no light could carry (not finite, or beyond any light) was
    /// dropped: said once in the log.
    std::atomic<bool> runawayLogged{false};
    uint32_t sampleLimit = 0;
    float noiseThreshold = 0;
    float noiseThresholdNext = 0;
    bool denoiseAtEnd = false;
    /// The sample buffer's output holds an auxiliary pass's image, not the beauty image.
    bool outputShowsPass = false;
    /// The beauty image being saved is the one just posted, unchanged since.
    bool savingPostedImage = false;
    /// Adaptive-phase progress estimate.
    struct ProgressEstimate {
        uint32_t regionPixels = 0;
        float regionPixelsInv = 0;
        float threshold = 0;
        float timeLimit = 1e24f;
        float progressStart = 0;
        float progressScale = 1;
        float progressMax = 0;
        float progress = 0;
    } progressEstimate;
    // ---- end of the driver block

    // ---- Render threads and the buffers sized at set-up
    /// Once per solver, before its first set-up: builds the wavelength table. False, after one
    /// error line, when the table cannot be had. No GPU device is looked for here.
    bool setUpDevices();
    /// The Vulkan context for a GPU route, made by `initVulkan` on the first call only, so that
    /// renders taking no GPU route never set Vulkan up; null without a usable device.
    VulkanContext* gpuVulkan();
    /// Creates `vulkan` between the developer-log lines "Initializing Vulkan." and "Vulkan
    /// initialized correctly" or "Error initializing vulkan!"; `error` is emptied. No sample
    /// route of this core uses the context yet: the render stays on the CPU either way.
    bool initVulkan(hl::String& error);
    /// Compares the owner's camera resolution and crop region, thread count, pass list and
    /// alpha mode with those of the previous set-up and rebuilds only what changed (passes,
    /// image buffers, sampler tables, sample buffer, navigation levels, live-light groups,
    /// threads). Driver thread, no iteration in flight. False, after one error line, when the
    /// owner has no camera or a buffer or a thread cannot be had.
    bool setUpRender();
    /// The rebuild of `setUpRender`; after a failure the set-up state is forgotten.
    bool rebuildForRender();
    /// The sample buffer and its sample counts for `res`, cleared.
    bool createSampleBuffer(uint2 res);
    /// `setUpRender` with `samplingState` made beside it, for the render that follows.
    bool setUpWithSamplingState();
    /// (Re)makes `samplingState` for a render of `res` over the region with `lights` lights,
    /// with every scheduler record; the one form both the set-up and the update make.
    bool createSamplingState(uint2 res, uint2 origin, uint2 size, uint32_t lights);

    VantorCpuDummy* owner = nullptr;
    /// The render core's Vulkan context (made by `initVulkan`), whether it could be made and
    /// whether `gpuVulkan` tried.
    VulkanContext vulkan;
    bool gpuAvailable = false;
    bool vulkanTried = false;
    bool devicesReady = false;
    /// The sample buffer: sample counts, features and the images made for display and output.
    Ksi ksi;
    ImageFloat3 xyzImage;
    ImageFloat bucketLuminance[8];
    ImageFloat luminanceImage;
    /// The last set-up zeroed `xyzImage`, `bucketLuminance`, `luminanceImage` and the sample
    /// buffer's sums (they were made anew): the render's first clear skips them once.
    bool imageBuffersZeroed = false;
    std::unique_ptr<LightGroupBuffers[]> lightGroups;
    uint32_t lightGroupCount = 0;
    /// Merged XYZ of the live-light groups; empty without groups.
    ImageFloat3 lightGroupXyz;
    /// The row sums of the energy measure, one per row of the crop region.
    Vector<float> energyRows;
    TileMap tileMap;
    /// The camera's crop region: first pixel, one past the last, size.
    uint2 regionOrigin;
    uint2 regionEnd;
    uint2 regionSize;
    /// What the previous set-up was made for.
    uint2 setUpResolution;
    uint2 setUpRegionOrigin;
    uint2 setUpRegionSize;
    uint32_t setUpThreadCount = 0;
    /// The render threads; the destructor ends them before anything they read goes.
    ThreadRegionPoolT<Thread> renderThreadPool;
};

}  // namespace hl::korvel::vantor::cpu
