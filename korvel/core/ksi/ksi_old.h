#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "hl/export.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel/core/image/image_float.h"
#include "korvel/core/image/lens_effects.h"
#include "korvel/core/ksi/denoiser.h"
#include "korvel/core/ksi/half3.h"
#include "korvel/core/ksi/reconstruction_filters.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel/core/runtime/region_pool.h"
#include "korvel/core/runtime/thread_old.h"
#include "korvel/core/runtime/thread_pool_old.h"
#include "korvel/core/tonemap/tonemapping.h"
#include "korvel_sdk/formats/ksi_header.h"
#include "korvel_sdk/image.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"
#include "korvel_sdk/vector2d.h"

namespace hl {
class File;
}

namespace hl::korvel {

class SolverOld;
class KsiOld;

/// A worker of the legacy buffer's image pool: the pool's `work` runs its rows, so it has no
/// body of its own.
class GenerateImageWorker : public ThreadImageOld {
public:
    void run() override {}
};

/// Four IEEE 754 binary16 values: a normal sum (x, y, z) and its auxiliary sample count.
struct half4 {
    uint16_t x = 0, y = 0, z = 0, w = 0;
};

/// The legacy solver's sample buffer: the accumulated sums of a render (XYZ radiance per pixel,
/// double-resolution intensity, albedo and normal, sample counts), the hosts whose samples it
/// holds, its ksi file header, the post-process scratch tiles, the linear output image and the
/// 8-bit display image. Sample mode (`create`) keeps counts; plain XYZ mode (`resize`) has none
/// and the solver writes XYZ values straight into `resolved`. The render threads add to the sums
/// while the post-process reads them; every member is called from the owner's thread.
/// Exported whole: the command line's merge and its tests use it through the SDK library.
class HL_API KsiOld {
public:
    /// Tone-maps `resolved` into `output`, one band of rows per worker; an idle worker takes
    /// half of a busy worker's remaining pixels.
    class ThreadPoolGenerateImage1x1 : public ThreadPoolOld<GenerateImageWorker> {
    public:
        ThreadPoolGenerateImage1x1();
        ~ThreadPoolGenerateImage1x1() override;

        /// Stops the old workers, starts min(rows, processors) new ones and runs one job over
        /// `resolved`. False when a worker cannot be started or one reported a failure.
        bool run(KsiOld* buffer, const Tonemapping* tonemapping, float scale);
        /// A worker's own hold on its cursor; a thief holds it while it splits the work.
        static void lockWorker(ThreadImageOld& worker);
        static void unlockWorker(ThreadImageOld& worker);
        /// Lets a thief that holds the worker's claim finish splitting its work.
        void shareWork(GenerateImageWorker& worker) override;

        KsiOld* buffer = nullptr;
        const Tonemapping* tonemapping = nullptr;
        float scale = 1.0f;

    protected:
        void work(GenerateImageWorker& worker) override;
        bool stealWork(uint32_t index) override;
    };

    /// Tile sizes of the post-process, in double-resolution subpixels.
    static constexpr uint32_t kTileWidth = 2048;
    static constexpr uint32_t kTileHeight = 1208;

    KsiOld();
    ~KsiOld();
    KsiOld(const KsiOld&) = delete;
    KsiOld& operator=(const KsiOld&) = delete;

    // Layout and life.

    /// Allocates the sample buffers for a W x H render (kept when `loaded`), the output and
    /// display images and the tiles, builds the filter from `sharpness` (percent) and takes
    /// `owner`, whose host joins the host list. False (buffers freed) when memory runs out.
    bool create(uint2 resolution, float sharpness, SolverOld* owner);
    /// Plain XYZ mode with `resolved` W x H; the owner becomes null.
    bool resize(uint2 resolution);
    /// Plain XYZ mode with `resolved` (W + 2) x (H + 2).
    bool resizeWithBorder(uint2 resolution);
    /// Zeroes the sums for a fresh render (not when `loaded`), the lens planes and `resolved`.
    void clear();
    /// Frees the sample buffers and the lens planes.
    void releaseBuffers();
    /// Creates missing counts filled with the header's iteration count (saturated to 32 bits).
    void ensureCounts(uint2 resolution);
    /// Sum of all counts.
    uint64_t totalSamples() const;
    /// Sum of the hosts' seconds; `ownSeconds` receives the owner host's entry (0 if none).
    uint64_t totalHostSeconds(uint64_t& ownSeconds) const;
    /// Number of post-process steps.
    uint32_t imageCount(bool denoise) const;
    /// The SDK image of `displayRgba8` and `output` (valid while this buffer lives).
    korvel_sdk::Image toImage(const hl::String& name) const;
    /// Lens-effect settings, sharpness, lens planes and exposure from the scene's camera.
    void updateSharpness(korvel_sdk::Scene scene);
    /// The owner's abort request; false without an owner.
    bool isAborting() const;
    /// The pool's job on one worker's rows: `resolved` x scale, tone-mapped, to linear sRGB in
    /// [0, 1] (a negative minimum is shifted up to 0), into `output`.
    void generateImageRows(GenerateImageWorker& worker, const Tonemapping* tonemapping, float scale,
                           ThreadPoolGenerateImage1x1& pool);
    /// Rebuilds the reconstruction filter for `value` (percent).
    void setSharpness(float value);
    float sharpness() const { return m_sharpness; }
    const float* filterKernel() const { return m_filter; }
    bool hasCounts() const { return counts.data != nullptr; }

    // ksi files. Errors go to `error` when given (emptied on entry); merge logs instead.

    /// Writes the buffer as a version-7 file through a temporary file renamed over `path`.
    bool save(const korvel_sdk::Node& pass, const hl::String& path, hl::String* error);
    /// Reads a file into a buffer sized from its own header.
    bool loadFile(ksi::KsiHeader& header, const hl::String& path, hl::String* error);
    /// Reads a file into the buffer created for the render, after the scene hash check.
    bool load(ksi::KsiHeader& header, const hl::String& path, uint64_t sceneHash, bool force,
              hl::String* error);
    /// Merges the files into this buffer (construct, merge, then save). A path that names no
    /// file is read with the extension ".ksi". `merged`, when given, gets the number of files
    /// whose samples went in; skipped files are only logged.
    bool merge(const hl::StringVector& paths, bool forceMerge, bool verbose, hl::String* error,
               uint64_t* merged = nullptr);

    // Images.

    /// Output and display images from the sums (tiles) or from `resolved` (XYZ path). False when
    /// the XYZ path was stopped or its pool failed.
    bool postProcess(bool useGpu, const hl::String& colorSpace, const Tonemapping& tonemapping,
                     bool full, bool denoise);
    /// The path with sample counts; always true.
    bool postProcessTiles(bool useGpu, const hl::String& colorSpace, const Tonemapping& tonemapping,
                          bool full, bool denoise);
    /// Diffraction and bloom on the lens planes.
    void applyLensEffects(const Tonemapping& tonemapping, uint32_t workers, uint32_t stepCount);
    /// `displayRgba8` from `source` (null: `output`) converted to `colorSpace`; with
    /// `applyTransform` and the display transform switched off, linear.
    void makeDisplayImage(const hl::String& colorSpace, const ImageFloat3* source,
                          bool applyTransform);
    /// Writes `image` (null: `output`) to `path` through OpenImageIO; false after one error line.
    bool writeImageFile(const hl::String& path, uint64_t bitDepth, const hl::String& colorSpace,
                        const ImageFloat3* image);

    Denoiser denoiser;  ///< its two 8-bit images are the auxiliary images of old ksi files
    ThreadPoolGenerateImage1x1 imagePool;
    LensEffects lensEffects;
    Vector2d<float3> radiance;    ///< XYZ sums, (W + 1) x (H + 1)
    Vector2d<float> intensity2x;  ///< (2W + 1) x (2H + 1)
    ImageFloat3 tiles[2];         ///< unlimited (final image) and working (preview) tile
    Vector2d<uint32_t> counts;    ///< samples per pixel, W x H; absent in plain XYZ mode
    Vector<uint64_t> hostIds;     ///< ascending
    Vector<uint64_t> hostSeconds;
    Vector2d<half4> normal2x;  ///< 2W x 2H
    Vector2d<half3> albedo2x;  ///< 2W x 2H
    ImageFloat3 resolved;      ///< plain XYZ image
    ImageFloat lensPlanes[3];  ///< X, Y, Z; at output or double resolution
    uint2 resolution;
    ImageFloat3 output;          ///< linear RGB
    ImageFloat3 displayManaged;  ///< scratch of the display conversion
    Vector2d<Rgba8> displayRgba8;
    ksi::KsiHeader header;
    float exposure = 1.0f;
    /// Samples per pixel the buffer held when a render resumed from it, and the samples per
    /// pixel of the image last made; kept by the owning solver.
    uint32_t startSamples = 0;
    uint64_t imageSamples = 0;
    SolverOld* owner = nullptr;
    /// Threads of the image steps: the render's own count, set by the owning solver (0: one per
    /// logical processor).
    uint32_t workers = 0;
    bool loaded = false;
    bool displayTransform = true;

private:
    bool writeHeader(const ksi::KsiHeader& out, const korvel_sdk::Node& pass, hl::File& file,
                     hl::String* error);
    bool readBody(hl::File& file, const ksi::KsiHeader& in, hl::String* error);
    bool mergeHosts(const KsiOld& other);
    bool createLensPlanes();
    void releaseLensPlanes();
    bool resizeXyz(uint2 resolution, bool border);
    void resolveRows(uint2 start, uint2 end);
    void tonemapRows(uint2 start, uint2 end, uint2 tileOrigin, uint32_t tileWidth2, int mode,
                     const Tonemapping& tonemapping);
    void ditherRows(const ImageFloat3& converted, uint32_t y0, uint32_t y1);
    void buildTileAux(ImageFloat3& albedo, ImageFloat3& normal, uint2 origin, uint2 size) const;
    /// `workers`, or the logical processors when it is 0.
    uint32_t workerCount() const;
    /// Runs fn(start, end) over bands of the rows of a rectangle on the buffer's row pool, one
    /// band per worker (fewer rows: one band per row), and waits for all of them.
    void forRows(uint2 origin, uint2 size, const std::function<void(uint2, uint2)>& fn);
    void reportProgress(float value, uint32_t step, uint32_t count);
    void reportEnd();
    uint64_t ownerHostId() const;
    uint64_t ownerSeconds() const;

    float m_filter[16] = {};
    float m_sharpness = 0.75f;
    /// Created at the first image step; one step at a time uses it.
    ThreadRegionPoolT<ThreadRegion> m_rowPool;
    std::mutex m_rowMutex;
};

}  // namespace hl::korvel
