#pragma once

#include <algorithm>
#include <cstdint>

#include "hl/string.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/engine/solver_old.h"
#include "korvel/core/geometry/intersector.h"
#include "korvel/core/image/image_float.h"
#include "korvel/core/reko/caustic_estimate.h"
#include "korvel/core/reko/connection.h"
#include "korvel/core/reko/connection_state.h"
#include "korvel/core/reko/extended_double.h"
#include "korvel/core/reko/guiding.h"
#include "korvel/core/reko/path_records.h"
#include "korvel/core/reko/photon_map.h"
#include "korvel/core/reko/ray_spawn.h"
#include "korvel/core/reko/reko_thread_pool.h"
#include "korvel/core/reko/spectral_xyz.h"
#include "korvel/core/reko/visited_list.h"
#include "korvel_sdk/node.h"

namespace hl::korvel {

class Camera;
class Emitter;
class Instance;
class Material;
class RandomManager;
class Scene;
struct LightRecord;
struct LightSample;
struct RayD;
struct RayHitD;

/// The legacy solver: a progressive spectral path tracer with light tracing, bidirectional
/// connections and photon-mapped caustics, rendering one pass into the sample buffer.
class Reko : public SolverOld {
public:
    /// What a sample traces and how the ways of finding light are weighted.
    enum Mode : uint32_t {
        kModePpt = 0,    // camera path; emitter hits and escapes only
        kModePtdl = 1,   // camera path; connections to the lights
        kModePtmis = 2,  // camera path; both, by multiple importance
        kModeLt = 3,     // camera and light path; light connections to the camera
        kModeBpt = 4,    // every strategy combined
    };

    using ExtendedDouble = reko::ExtendedDouble;
    using MediumRecord = reko::MediumRecord;
    using ScatterRecord = reko::ScatterRecord;
    using ScratchBlock = reko::ScratchBlock;
    using Vertex = reko::Vertex;
    using Subpath = reko::Subpath;
    using LobeSample = reko::LobeSample;
    using SampleList = reko::SampleList;
    using VisitedList = reko::VisitedList;
    using ConnectionState = reko::ConnectionState;
    using Connection = reko::Connection;
    using PhotonMap = reko::PhotonMap;
    using PhotonList = reko::PhotonList;

    explicit Reko(korvel_sdk::Node pass);
    ~Reko() override;

    bool canSaveKsi() const override { return true; }
    /// The solver's own settings; false for a name it does not know or a "rekoMode" it does
    /// not recognise (nothing changes then).
    bool readSetting(const SolverSetting& setting) override;
    /// Takes the image size from the camera (a solver without one keeps `imageWidth` and
    /// `imageHeight` as they are), fills the emitter guiding flags from the bound scene's lights
    /// and builds the sampler table and the guiding buffers; when memory is short the solver is
    /// marked failed with an error.
    void prepareSampling() override;
    /// Ends the previous render threads and creates `count` new ones with their bands and
    /// per-thread state; the threads start with the first pass. When memory is short the
    /// solver is marked failed with an error and keeps no workers.
    void createThreads(uint32_t count) override;
    /// The render-info part of developer output names; `denoised` non-zero adds "_Denoised".
    String nameSuffix(int denoised) const override;

    /// Seconds the render has run; the naming reads it.
    virtual float elapsedSeconds() const { return renderTimer.seconds(); }

    // ---- Subpath starts and scattering records (reko_starts.cpp)
    /// The root of a camera subpath for a raster position and lens pair; false when the camera
    /// gives no ray. `record` becomes the record of the first segment.
    static bool startCameraSubpath(Vertex& root, ScatterRecord& record, Subpath& subpath,
                                   const WavelengthSet& wavelengths, const Camera& camera,
                                   float2 raster, const double2& lens);
    /// The root of a light subpath at a point sampled on a light; false when the light emits
    /// nothing in the sampled direction. `start` is the pair the emission direction is drawn
    /// from, `densityFactor` the guiding map's share of its density (1 without one). The
    /// emission's origin, where the first segment starts, goes to `origin` when given.
    static bool startLightSubpath(Vertex& root, ScatterRecord& record, RandomManager& sampler,
                                  LobeSample& sample, const WavelengthSet& wavelengths,
                                  const LightSample& light, const double2& start,
                                  double densityFactor, EvalRecord* lightShading = nullptr,
                                  double3* origin = nullptr);
    /// A scattering record from a sample taken at `vertex` with continuation factor `f`; the
    /// visibility class is drawn from `random` when given.
    static ScatterRecord& makeRecord(ScatterRecord& out, Vertex& vertex, const float bounces[2],
                                     const MediumRecord* interiorEntry, const LobeSample& sample,
                                     double cosine, double f, RandomManager* random);
    /// The samples to follow from a camera-subpath vertex: cut-out opacity, the material's
    /// sample, and samples below the surface mirrored or dropped. Returns the count. The material
    /// samples with `pair` when given, else with a pair drawn from the vertex's sampler.
    static uint32_t sampleCameraPath(Vertex& vertex, SampleList& list,
                                     const double2* pair = nullptr);
    /// The same for a light-subpath vertex, with the shading-normal correction.
    static uint32_t sampleLightPath(Vertex& vertex, SampleList& list,
                                    const double2* pair = nullptr);
    /// The weight factor that corrects a light path for the shading normal, in [1/64, 64]
    /// unless `clamped` is false: at an end whose normal was bent toward the connection, the
    /// lobe value carries the small cosine that this factor divides out exactly.
    static float shadingNormalCorrection(const double3& in, const double3& out,
                                         const float3& lobeNormal, const float3& geometricNormal,
                                         double cosine, bool clamped = true);

    // ---- Hit resolution (reko_hits.cpp)
    /// Sets up a light vertex's material for the light arriving along `wo` (toward the light),
    /// in its unbent frame, or when the light is below it, in that frame bent toward the light.
    /// False when the surface itself does not face the light.
    static bool shadeLightVertex(ScratchBlock& block, const Material& material, const float3& wo,
                                 const float3& facingNormal);
    /// Sets up a light vertex's material in its unbent frame bent toward `viewer`, for the light
    /// arriving along `wo`; false when that light is below the bent frame. The vertex is set up
    /// again by `shadeLightVertex` before it is used otherwise.
    static bool shadeLightVertexFor(ScratchBlock& block, const Material& material, const float3& wo,
                                    const float3& facingNormal, const float3& viewer);
    /// What a camera-subpath segment met; true when the vertex is ready for scattering.
    static bool resolveCameraHit(Vertex& vertex, Subpath& subpath, RandomManager& sampler,
                                 const WavelengthSet& wavelengths, const Scene& scene,
                                 const RayD& ray, const RayHitD& hit);
    /// Of two faces of different objects met at one point by a segment run through `record`,
    /// whether `second` must be taken before `first`, so that the interior list crosses both as
    /// one boundary: a face the list overrides goes first, and a face entered before one left.
    static bool takesFirst(const Subpath& subpath, const Scene& scene, const ScatterRecord& record,
                           const RayHitD& first, const RayHitD& second, bool lightPath);
    /// The same for a light-subpath segment, which never passes through hidden objects.
    static bool resolveLightHit(Vertex& vertex, Subpath& subpath, RandomManager& sampler,
                                const WavelengthSet& wavelengths, const Scene& scene,
                                const RayD& ray, const RayHitD& hit);
    /// The length a light-subpath vertex's density takes for its segment from a light at
    /// infinity or the image dome, its effective parent, along `ray`; 0 for any other parent.
    static double lightSegmentLength(const Vertex& vertex, const Scene& scene, const RayD& ray);

    // ---- Camera paths, subpath extension and radii (reko_camera_paths.cpp, reko_extension.cpp,
    // reko_radii.cpp)
    /// Stack of the worker and preprocessing threads: a camera path recurses once per vertex,
    /// up to the store's 512.
    static constexpr size_t kPathStackBytes = size_t(16) << 20;
    /// Starts the worker's camera path at `pixel` + `jitter` with the sampler's lens pair;
    /// false when the camera gives no ray. `wavelengths` serves the whole path.
    bool startCameraPath(RekoThread& worker, const WavelengthSet& wavelengths,
                         const Camera& camera, uint2 pixel, float2 jitter);
    /// The same at a raster position with a lens pair of the caller's, drawing further from the
    /// worker's current source (the sampler unless set otherwise).
    bool startCameraPath(RekoThread& worker, const WavelengthSet& wavelengths,
                         const Camera& camera, float2 raster, const double2& lens);
    /// Extends the worker's camera path below `parent` through the worker's current record,
    /// vertex after vertex (recursively), drawing from the worker's sampler.
    void traceCameraPath(RekoThread& worker, Vertex& parent);
    /// The inverse camera importance of a channel whose start weight is `w`: 1.0013256 / w,
    /// 0 below the smallest normal float.
    static float inverseCameraImportance(float w) {
        return w >= 0x1p-126f ? 1.0013256f / w : 0.0f;
    }
    /// The bounce counters (diffuse, specular) after a lobe of glossiness `g`.
    static float2 updateBounceCounters(float2 counters, float g);
    /// Russian-roulette survival of a camera (light) path at `depth` for roulette glossiness
    /// `h` and weight maximum `m`.
    static float rouletteSurvival(uint32_t depth, float h, float m);
    static float rouletteSurvivalLight(uint32_t depth, float h, float m);
    /// The vertex `record` leads to from `vertex`: a surface, an emitter or a medium vertex,
    /// appended to `subpath`; null when the path ends there.
    static Vertex* extendCameraPath(const Scene& scene, Subpath& subpath, Vertex& vertex,
                                    RandomManager& sampler, const WavelengthSet& wavelengths,
                                    const ScatterRecord& record);
    /// The same for a light subpath; `origin`, when given, replaces the start of a surface
    /// vertex's ray.
    static Vertex* extendLightPath(const Scene& scene, Subpath& subpath, Vertex& vertex,
                                   RandomManager& sampler, const WavelengthSet& wavelengths,
                                   const ScatterRecord& record, const double3* origin);
    /// The photon-gathering radius of every pixel of the render region from one camera path
    /// each, on one temporary thread per worker; also the radius scale.
    void preprocessRadii(const WavelengthSampler& table);
    /// The rows [first, last] of the region's `rows` that preprocessing thread `index` of
    /// `count` takes; first > last for none.
    static void radiiRows(uint32_t rows, uint32_t count, uint32_t index, uint32_t& first,
                          uint32_t& last);

    /// Per pixel of the render region, its photon-gathering radius; 0 where none was found.
    ImageFloat radii;
    /// The largest radius, at least 1e-7.
    float radiusScale = 0;
    uint32_t lightPathsPerThread = 0;

    // ---- Light selection (reko_lights.cpp); on the bound render scene's emitters
    /// A light chosen without a vertex: emitter floor(n u), whose remainder is written to
    /// `remainder`, samples a point with it and `uv`. The chosen record, or null (no emitters,
    /// or the emitter refused); `sample.pdf` is divided by the number of emitters.
    const LightRecord* sampleLight(LightSample& sample, double& remainder, double u,
                                   const double uv[2]) const;
    /// A light point chosen for `vertex` at `position`: uniformly over all emitters above 64,
    /// else over the emitters of `mask` that can light the vertex. False when there is none or
    /// the emitter refused; `sample.pdf` is divided by the number of choices.
    bool connectToLights(LightSample& sample, const double3& position, double u, const double uv[2],
                         const Vertex& vertex, uint64_t mask) const;
    /// The emitter's own density for its element `element`, divided by the number of emitters.
    double emitterPdf(const LightRecord& light, uint32_t element) const;
    /// The density with which `connectToLights` would have chosen the point `point` on the
    /// emitter that `emitterVertex` hit (its instance and element), seen from `vertex`; `flip`
    /// looks from the vertex's back side. 0 when the emitter would not be a candidate.
    double lightPdf(const Vertex& vertex, const Vertex& emitterVertex, const double3& point,
                    bool flip, uint64_t mask) const;

    // ---- Pass-through crossings (reko_crossings.cpp)
    /// One transparent boundary `hit` crossed by a shadow segment along `ray`: checks it
    /// against the segment's interior list, multiplies the surface's transmission into the
    /// state's throughput and fills `out` with the medium behind. The record that now holds
    /// (`out`, or `previous` or `base` themselves), or null when the crossing is refused.
    /// `context` goes unchanged to the material (the sample's wavelength set).
    static const MediumRecord* connectPath(MediumRecord& out, ConnectionState& state,
                                           const void* context, const MediumRecord* previous,
                                           const MediumRecord* base, const Scene& scene,
                                           const RayD& ray, const RayHitD& hit,
                                           const Instance& instance, const Material* material);

    // ---- Connection segments and shadow transmittance (reko_connections.cpp)
    /// The segment from the lens point to `vertex`; true when the camera can see it, with the
    /// raster position in `c.raster`.
    static bool connectCamera(Connection& c, Vertex& vertex, const Camera& camera,
                              const double3& lensPoint);
    /// The segment from `vertex` to the light sample's point; true when it can receive there.
    static bool connectLight(Connection& c, Vertex& vertex, const LightSample& light);
    /// The segment from a camera-subpath vertex to a light-subpath vertex; true when the two
    /// can be joined.
    static bool connectVertices(Connection& c, Vertex& cameraVertex, Vertex& lightVertex);
    /// The lobes at the ends of the connection `connect...` built, each toward the other end;
    /// a lobe with a density or value below 1e-6 gets density 0.
    static void evaluateEnds(Connection& c);
    /// Whether the shadow segment is open; `c.transmittance` then holds the product of the
    /// crossed boundaries' transmission and the media's attenuation. A segment crossing more
    /// boundaries than the state has room for counts as blocked.
    static bool transmittance(Connection& c, RandomManager& sampler, const Scene& scene,
                              const Subpath& subpath);
    /// Whether nothing blocks the straight segment from `a` to `b`; points closer than 1e-11
    /// always see each other.
    static bool visible(const Scene& scene, const double3& a, const double3& b);

    // ---- Caustic filtering and soft bounce limits (reko_caustic_weights.cpp)
    /// `settings.caustics` values.
    enum CausticsMode : uint32_t {
        kCausticsComplexity = 0,
        kCausticsAll = 1,
        kCausticsOnlyDirect = 3,
        kCausticsNone = 4,
    };
    /// A walk's copy of a record's caustic state.
    struct CausticState {
        double distance = 0;
        float ramp = 0;        ///< the chain's ramp weight
        float glossiness = 0;  ///< product over the events after the chain ended
        uint32_t state = 0;    ///< 0 no chain yet, 1 in a chain, 2 chain ended rough, 3 none
    };
    /// How glossy a lobe counts for a chain: 0 up to 0.55, 1 from 0.85.
    static float causticRamp(float g) { return std::clamp((g - 0.55f) * 3.3333333f, 0.0f, 1.0f); }
    /// 2^h by the solver's own polynomial.
    static double exp2Polynomial(double h);
    /// The squared excess of the bounce counters over the limits.
    static float bounceExcess(float2 counters, int32_t bouncesDiffuse, int32_t bouncesSpecular);
    /// The weight of a connection ending on the light subpath at `vertex` through a lobe of
    /// glossiness `g`: the excess over the limits, gathered while walking to the light.
    static float bounceWeight(float2 counters, const Vertex& vertex, float g,
                              int32_t bouncesDiffuse, int32_t bouncesSpecular);
    /// The same without the walk, for one lobe of a light connection; 0 means skip the lobe.
    static float lobeBounceWeight(float2 counters, float g, int32_t bouncesDiffuse,
                                  int32_t bouncesSpecular);
    /// Whether the path from `vertex` back to the camera sees a rough event through a glossy
    /// chain.
    static bool causticTest(const Vertex& vertex);
    /// Whether it holds a rough event the camera sees directly, reached through a glossy
    /// chain: a caustic that the photons light there.
    static bool directCausticTest(const Vertex& vertex);
    /// The caustic weight of a contribution ending at `vertex` (kind 0 emitter hit, 1 light
    /// connection, 2 vertex connection) for the emitter measure `x`.
    float causticWeight(CausticState state, const Vertex& vertex, double x, uint32_t kind) const;
    float emitterHitCausticWeight(const Vertex& vertex) const;
    float nextEventCausticWeight(const Vertex& vertex, const Connection& c, float g,
                                 float lightScale) const;
    float vertexConnectionCausticWeight(const Subpath& lightStore, const Vertex& a,
                                        const Vertex& q, float gA, float gQ,
                                        double length) const;
    float lightTracingCausticWeight(const Vertex& vertex, float g) const;
    /// The caustic state of a light-subpath record leaving `vertex` through a lobe of
    /// glossiness `g`: the vertex's own, advanced by g.
    static void advanceCausticState(ScatterRecord& out, const Vertex& vertex, float g);
    /// Whether `vertex` or an event between it and its path's root scattered in a medium: no
    /// glossy chain runs through such a path.
    static bool scatteredInMedium(const Vertex& vertex);
    /// The light scale of the light record of `vertex`'s instance; 1 without one.
    static float lightScaleOf(const Vertex& vertex);

    // ---- Multiple importance sampling weights (reko_mis_weights.cpp)
    /// The power-heuristic weight of the strategy of `n` (a squared density) against the sum
    /// `d` of all the strategies' squared densities.
    static double powerHeuristic(const ExtendedDouble& n, const ExtendedDouble& d) {
        return ExtendedDouble::ratio(n, d);
    }
    /// The area density with which a walk produces `v`'s parent from `v` through a lobe of
    /// `weights` and solid-angle `density`. `tracked`, when given, follows the walk's
    /// throughput through chromatic media.
    static double segmentDensity(Spectral8* tracked, const Vertex& v, const Spectral8& weights,
                                 double density, uint32_t depth, float glossiness,
                                 bool farMedium, bool lightRoulette);
    /// The strategies one weight counts. `terms` reach the path; `count` of them, whose squared
    /// densities `sum` holds, are compared with the weighed one. Two neighbouring strategies
    /// differ by two lobe densities; where one of them is drawn by a fixed walk (its value
    /// differs per hit) both take a cosine density in its place, and where both are, the walk
    /// compares no further (`open` clears) and those beyond share equally.
    struct Strategies {
        /// A lobe density one strategy has and its neighbour lacks.
        struct Density {
            bool walk = false;
            double value = 0;
            double cosine = 0;  ///< the stand-in of a walk's density
        };
        ExtendedDouble sum;
        uint32_t terms = 1;
        uint32_t count = 1;
        bool open = true;
        /// The density the running density took last, not yet set against the one it
        /// replaces.
        Density added;
    };
    /// Adds the strategies whose camera subpath ends at an ancestor of `v`; `r` leaves `v`
    /// toward the connection and `p` is the running density, updated in place.
    static void walkTowardCamera(Strategies& s, Spectral8* tracked, const Vertex& v,
                                 const ScatterRecord& r, ExtendedDouble& p, uint32_t depth,
                                 float glossiness);
    /// The same along the light subpath, ending with the light connection and the emitter hit
    /// at its root.
    void walkTowardLight(Strategies& s, Spectral8* tracked, const Vertex& v, const ScatterRecord& r,
                         ExtendedDouble& p, uint32_t depth, float glossiness) const;
    /// Whether a light connection from the vertex that scattered toward the emitter hit `h`
    /// could have reached its point: a vertex that takes them, through a lobe that is not
    /// near-specular, to a light of its selection mask that can light it.
    bool hitHasConnection(const Vertex& h) const;
    /// Weight of a camera path that hits the emitter at `h`, emitting `emitted`.
    double emitterHitWeight(const Vertex& h, const Spectral8& emitted) const;
    /// Weight of a light connection through lobe `lobe` of the camera end.
    double nextEventWeight(const Connection& c, uint32_t lobe, bool twoStrategy,
                           const Spectral8& emission) const;
    /// Weight of a light-subpath vertex connected to the camera at `lensPoint`.
    double lightToCameraWeight(const Connection& c, const double3& lensPoint,
                               uint32_t lobe) const;
    /// Weight of a connection between camera vertex `a` and light vertex `q` through lobes
    /// `li` and `lj`; `scattering` is null when the segment's medium does not scatter.
    double vertexConnectionWeight(const Vertex& a, const Vertex& q, const Connection& c,
                                  uint32_t li, uint32_t lj, const Spectral8* scattering,
                                  const Spectral8* extinction) const;
    /// The light-selection mask of `v`'s block record: its first-vertex selection or its
    /// deeper one; every light without a record.
    static uint64_t selectionMask(const Vertex& v, bool first);

    // ---- Connection contributions (reko_contributions.cpp) and light paths, photons and
    // camera splats (reko_light_paths.cpp)
    /// Next-event estimation at camera vertex `v`: a light point chosen with `u` and the pair
    /// (`u0`, `u1`) among the lights of the vertex's block selection, connected through `c`.
    /// Writes the contribution (the vertex throughput included) to `out` and returns |cos at
    /// the vertex| times the cosine at the light; 0, with `out` zero, when nothing contributes.
    float nextEvent(Spectral8& out, Connection& c, RekoThread& worker, Vertex& v, double u0,
                    double u1, double u);
    /// Connects light-subpath vertex `v` of `lightStore` to the camera at `lensPoint` and adds
    /// what it carries to the sample buffer; `wavelengths` is the light path's record.
    void splatToCamera(RekoThread& worker, const Subpath& lightStore,
                       const WavelengthSet& wavelengths, Vertex& v, const double3& lensPoint);
    /// Adds to `out` the connections of camera vertex `a` with light vertex `q` and with every
    /// descendant of `q`; `caustic` says whether `a` used the caustic photon estimate.
    void connectTree(Spectral8& out, RekoThread& worker, Vertex& a, Vertex& q, bool caustic);
    /// One of those connections: adds to `out` and returns true when it contributes.
    bool connectVertex(Spectral8& out, RekoThread& worker, Vertex& a, Vertex& q, bool caustic);
    /// The emitter's scale for a lobe of glossiness `g`: its diffuse scale for rough lobes, its
    /// specular scale for glossy ones, blended between; 1 unless the emitter keeps both.
    static float lobeLightScale(const Emitter& emitter, float g);
    /// The emitter's range-limit factor at `distance` from the light; 1 without limits.
    static double rangeFactor(const Emitter& emitter, double distance);

    /// Starts the worker's light path on a light chosen with the sampler's light values; false
    /// when the sample has no light path.
    bool startLightPath(RekoThread& worker);

    // ---- The volumes a subpath starts in (reko_start_volumes.cpp)
    /// Starts the worker's light path, whose first record is `record`, in the volumes its light
    /// point lies in.
    void enterStartVolumes(RekoThread& worker, ScatterRecord& record) const;
    /// Volumes a subpath's start may lie in that are kept, the innermost first.
    static constexpr uint32_t kMaxStartVolumes = 8;
    /// The volumes that hold the start of `ray`, innermost first, with their materials; their
    /// count. Along the ray every object is judged by its first crossing: one that the ray
    /// leaves first holds the start. A clear refracting body (glass, water) counts as a volume
    /// whose medium only absorbs. With `walkBodies` a bare random-walk subsurface counts too.
    /// `crossings`, when given, receives the crossing each volume was judged by.
    static uint32_t volumesAround(const Scene& scene, const RayD& ray, const Instance** volumes,
                                  const Material** materials, bool walkBodies = false,
                                  RayHitD* crossings = nullptr);
    /// Drops from `volumes` (of `count`) the clear bodies not held round `p` along a fixed line.
    static uint32_t keepClosedAround(const Scene& scene, const double3& p, const Instance** volumes,
                                     const Material** materials, uint32_t count);
    /// The medium of `volume` at `wavelengths` into `m`, its coefficients into `extinction` and
    /// `scattering` (a random-walk subsurface's, which always scatters), a clear body's index
    /// into `eta`. With `freeFlights` a volume's medium
    /// always keeps its scattering, so that paths draw free flights in it as they do in a
    /// volume entered through its boundary; otherwise only when it scatters. A walk body takes
    /// its colour and radius from `walkInputs` when given.
    static void volumeMedium(MediumRecord& m, Spectral8& extinction, Spectral8& scattering,
                             Spectral8& eta, const Material& volume,
                             const WavelengthSet& wavelengths, bool freeFlights,
                             const reko::WalkInputs* walkInputs = nullptr);
    /// Starts `path` inside the `count` volumes (innermost first): its first segment, `record`,
    /// runs in the innermost one's medium, the others are listed around it, and leaving every
    /// one leads into none.
    static void enterVolumes(Subpath& path, ScatterRecord& record, const WavelengthSet& wavelengths,
                             const Instance* const* volumes, const Material* const* materials,
                             uint32_t count, bool freeFlights,
                             const reko::WalkInputs* walkInputs = nullptr);
    /// Lists the world bounds of the clear and random-walk bodies a light may lie in, once per
    /// render.
    void findClearBodies();
    /// Finds the volumes the camera sits in and the interior list there, once per render.
    void findCameraVolumes();
    /// Starts the worker's camera path, whose first record is `record`, in the camera's volumes.
    void enterCameraVolumes(RekoThread& worker, ScatterRecord& record) const;
    /// Gives the worker's connections to the camera the medium around it at `wavelengths` (the
    /// light path's) and the interior list there; none when the camera sits in no volume.
    void aimCameraConnections(RekoThread& worker, const WavelengthSet& wavelengths) const;
    /// Extends the worker's light path below `parent`, vertex after vertex (recursively),
    /// leaving at most one photon in the worker's list.
    void traceLightPath(RekoThread& worker, Vertex& parent);
    /// The photon light vertex `v` leaves, its power found at the path's wavelengths `w`.
    reko::ThreadPhoton photonAt(const Vertex& v, const WavelengthSet& w) const;
    /// Connects every vertex of the worker's light path to the camera at `lensPoint` and
    /// splats the results; `wavelengths` is the light path's record.
    void connectLightPathToCamera(RekoThread& worker, const WavelengthSet& wavelengths,
                                  const double3& lensPoint);

    /// Adds a sample's XYZ to the sample buffer at raster position `raster` (any pixel: safe
    /// against other threads adding to the same pixel).
    void splatSample(const float3& xyz, float2 raster);
    /// The same at `pixel` with the fractional offset `offset` inside it.
    void splatSampleAt(const float3& xyz, uint2 pixel, float2 offset);

    /// The wavelength table the render draws from and the counter of the pass being rendered,
    /// both set by the driver; light paths take record (pass counter mod 8192), connections
    /// record (total samples mod 8192). The pass counter counts the passes in the sample
    /// buffer, the resumed ones included: each adds one sample to every pixel of the region.
    const WavelengthSampler* wavelengthTable = nullptr;
    uint32_t passCounter = 0;

    // Steps that camera and light paths share (reko_camera_paths.cpp).
    /// The record of the segment that leaves surface vertex `v` of `path` through sample `s`
    /// with the bounce counters `c`, after the soft bounce limits and Russian roulette (of
    /// light paths when `light` is set) on one draw; false when the path ends there. The
    /// record's weights are scaled by `seenBy` after the roulette.
    bool surfaceStep(ScatterRecord& out, Subpath& path, Vertex& v, const LobeSample& s, float2 c,
                     RandomManager& draws, bool light, float seenBy = 1) const;
    /// The record of the segment that leaves medium vertex `v` in a direction drawn with
    /// `pair`; false when the path ends there.
    static bool mediumStep(ScatterRecord& out, Vertex& v, RandomManager& draws,
                           const double2& pair);
    /// The medium a sample that crosses the surface at `v` runs in next; null for the sample's
    /// own. `interior` is the sample's interior change.
    static const MediumRecord* crossInterior(Subpath& path, const Scene& scene, const Vertex& v,
                                             const void* interior);
    /// A path that turns back at `v` crosses none of the overridden faces on its point: their
    /// toggles are undone.
    static void turnBack(Subpath& path, const Vertex& v);
    /// Replays the interior list of `path` at `v` as the path's construction met it: the
    /// toggles of the overridden boundaries crossed on the way to `v`, then the check of the
    /// boundary (not at a medium vertex), the priority of the light path's emissive media when
    /// `lightPath` is set.
    static void replayInterior(Subpath& path, const Vertex& v, bool lightPath);
    /// Replays the crossing from `v` to its child `child` when the child's segment changed the
    /// interior.
    static void replayCrossing(Subpath& path, const Scene& scene, const Vertex& v,
                               const Vertex& child);

    // ---- Caustic photon estimate (reko_caustic_estimate.cpp)
    /// One empty gather cell per pixel of the radii image, for the region the camera renders;
    /// false when memory is short.
    bool createGatherCache();
    /// The caustic light at camera vertex `v` of the sample at `raster`, from the pass's
    /// photons; zero where none are found.
    Spectral8 causticEstimate(const RekoThread& worker, const Vertex& v, float2 raster);
    /// Photon estimates at `v` within the record's own radius (refining it) or within `radius`;
    /// false when no photon was found.
    bool gatherAdaptive(Spectral8& out, reko::GatherRecord& record, const Vertex& v,
                        const WavelengthSet& wavelengths) const;
    bool gatherFixed(Spectral8& out, const Vertex& v, float radius,
                     const WavelengthSet& wavelengths) const;
    /// Adds the XYZ of the light that photon `index` of the map reflects at `v` toward the
    /// camera; `reading` is built for the wavelengths `v` was shaded with.
    void photonContribution(float3& xyz, const Vertex& v, uint64_t index,
                            const reko::ColourReading& reading) const;

    // ---- Camera path evaluation (reko_evaluation.cpp) and pixel samples and image
    // accumulation (reko_pixel_samples.cpp)
    /// What one vertex of a camera path adds by itself.
    struct VertexEstimate {
        Spectral8 value = Spectral8::splat(0.0f);
        bool contributed = false;
        /// The caustic photon estimate served the vertex (its vertex connections skip the
        /// paths that estimate already covers).
        bool causticUsed = false;
    };
    /// The value of the worker's camera path (and, in bpt, its connections to the light path):
    /// eight channels, 0 unless the root has exactly one child.
    Spectral8 evaluateCameraPath(RekoThread& worker);
    /// Adds what `v` and its descendants contribute to `sum`, replaying the interior list on
    /// the way.
    void evaluateVertex(RekoThread& worker, Vertex& v, Spectral8& sum);
    /// What `v` contributes by itself: the environment it escaped to, the emitter it hit, or its
    /// light connections and caustic photon estimate.
    VertexEstimate vertexEstimate(RekoThread& worker, Vertex& v);
    /// The light of the emitter `v` hit, through visibility class `cls`; false when it adds
    /// nothing (through a scattering medium, beyond the soft bounce limit, from behind).
    bool emitterHit(Spectral8& out, RekoThread& worker, Vertex& v, uint32_t cls);

    /// Renders the worker's region for its pass: one sample per pixel into the sample buffer.
    void renderThread(ThreadImageOld&) override;
    /// The albedo and normal of the worker's camera path into the doubled-grid images, at the
    /// subpixel of `jitter` in `pixel`.
    void accumulateAuxiliary(RekoThread& worker, const WavelengthSet& wavelengths, uint2 pixel,
                             float2 jitter);

    reko::GatherGrid gatherCache;
    /// The render region's first pixel, which the gather cache's cells start at.
    uint2 regionOrigin{0, 0};

    uint32_t mode = kModeBpt;
    /// The render's image size, from the camera.
    uint32_t imageWidth = 0;
    uint32_t imageHeight = 0;
    LdsSystemReko2 samplerTable;
    /// What the render learns across passes: start maps, light selection, roulette levels.
    reko::Guiding guiding;
    /// Per emitter of the render scene's light list, its flags word for guiding.
    Vector<uint32_t> emitterGuidingFlags;
    /// `emitterGuidingFlags` bit: the emitter gets a start map.
    static constexpr uint32_t kHasStartMap = 1;
    /// One guiding flags word per light of the bound scene; with directional guiding on the
    /// directional lights among the first 64 get a start map. False when memory is short.
    bool fillEmitterGuidingFlags();
    /// Gives the directional lights' start maps their aim at the specular objects.
    void aimStartMaps();
    RekoThreadPool pool{*this};
    /// The photons of the last pass, rebuilt by the driver between passes.
    PhotonMap photonMap;
    /// Set by the driver for the pass that only traces light paths to fill the first map.
    bool photonsOnly = false;
    /// Some object of the scene is a volume: light paths look for the media their light lies in.
    bool volumesInScene = false;
    /// The world bounds of the clear bodies (glass, water): a light path from a point inside
    /// one looks for the bodies around it.
    Vector<Aabbf> clearBodyBounds;
    /// The volumes the camera sits in, innermost first, and their count; found when the render
    /// starts.
    const Instance* cameraVolumes[kMaxStartVolumes] = {};
    const Material* cameraVolumeMaterials[kMaxStartVolumes] = {};
    uint32_t cameraVolumeCount = 0;
    /// The interior list at the camera: the innermost volume its marker, the others listed.
    VisitedList cameraInterior;
    /// Camera-path vertices beyond which nothing is traced; all ones for no limit.
    uint32_t maxPathDepth = 16;
    uint32_t depthImportanceContribution = 0;
    uint32_t depthRadianceContribution = 0;
    /// Accepted and kept; no stage reads them.
    bool useImportonsDL = false;
    bool useImportonsBSDF = false;
    bool usePureRandoms = false;
    bool disableMis = false;
    bool uniqueUnion = false;

    // ---- Render start, pass driver and ksi saving (reko_driver.cpp)
    /// Allocates the sample buffer and starts the driver thread, which renders pass after pass
    /// until the render ends and then posts the end notification. When the buffer cannot be
    /// allocated or the thread cannot be created, the render ends at once with an error.
    void start() override;
    /// Writes the pass's ksi file with the scene hash and the pass count; skipped (and why) in
    /// interactive or developer mode or after an abort. A failed write is logged and the
    /// render goes on.
    FileOutcome saveKsi();

    /// The wavelength records `wavelengthTable` points at during a render.
    WavelengthSampler wavelengthRecords;
    /// Time the workers spent rendering passes.
    Timer dispatchTimer;
    /// How the last render ended: by an abort (which wins) or by a stop request.
    bool endedByAbort = false;
    bool endedByStop = false;

private:
    void driveRender();
    void runPasses();
    /// Whether the render has reached its end: a stop, its time or its samples per pixel.
    bool renderDone() const;
    /// Moves every worker's photons into the photon map and builds it.
    void buildPhotonMap();
    /// Starts the workers on the first call and runs one pass on them; false, with the error
    /// posted, when a thread could not start or a worker met floating-point errors.
    bool dispatchPass();
    /// Traces one pass of light paths without camera paths and builds the photon map of the
    /// first pass from them; false when the render must end.
    bool tracePhotonPass();
    /// The sample count of the level after the pass count's, where the next write is due.
    uint32_t nextSaveMark() const;
    /// A write of the render's end that failed fails the render; a failed image is also told
    /// to the observers, naming the path tried.
    void failUnwritten(const FileOutcome& outcome, bool image);
};

}  // namespace hl::korvel
