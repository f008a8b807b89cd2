#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hl/export.h"

// Image files through the image library, which lives in a module of its own
// ("libkorvel_image_io.so" beside the SDK library): it binds hundreds of libraries, so it is
// opened on first use instead of at start. Only plain types of ours cross the boundary.
namespace hl::korvel_sdk::impl {

/// Channel types of image files and of pixels in memory.
enum class ImagePixelType : int32_t { Unknown = 0, UInt8, UInt16, Half, Float, Other };

struct ImageAttribute {
    std::string name;
    std::string value;
};

/// An image file's description as its reader gives it; the default describes nothing.
struct ImageFileSpec {
    int width = 0;
    int height = 0;
    int nchannels = 0;
    int alphaChannel = -1;
    ImagePixelType format = ImagePixelType::Unknown;
    std::vector<ImageAttribute> attributes;  ///< as text ("oiio:ColorSpace", "Orientation", ...)

    /// The attribute's value, or empty.
    HL_API std::string attribute(const char* name) const;
};

/// Where a reader puts the pixels once the header is known: room for width x height x
/// nchannels floats (rows packed), or null to read no pixels.
using ImagePixelSink = float* (*)(void* context, const ImageFileSpec& spec);

struct ImageReadRequest {
    const char* path = nullptr;
    bool force = false;  ///< decode the whole first subimage as floats at once
    ImagePixelSink sink = nullptr;
    void* context = nullptr;
};

enum class ImageReadResult : int32_t {
    Read,      ///< spec and pixels filled
    Declined,  ///< spec filled; the sink wanted no pixels
    Failed,    ///< the error text says why
};

struct ImageWriteRequest {
    const char* path = nullptr;  ///< its extension chooses the format
    int width = 0;
    int height = 0;
    int channels = 0;
    ImagePixelType fileType = ImagePixelType::Float;
    ImagePixelType bufferType = ImagePixelType::Float;  ///< UInt8 or Float
    const void* pixels = nullptr;                       ///< rows packed
    std::vector<ImageAttribute> attributes;             ///< string attributes of the file
};

/// The step of a write that failed.
enum class ImageWriteResult : int32_t {
    Written,
    CreateFailed,
    OpenFailed,
    WriteFailed,
    CloseFailed
};

/// How a lookup in an image buffer filters: the closest texel (black outside), bilinear or
/// bicubic (both wrapping periodically).
enum class ImageLookup : int32_t { Closest = 0, Bilinear = 1, Bicubic = 2 };

/// The module's entry points; every one is safe to call from any thread.
struct ImageIoApi {
    uint32_t version;
    /// Reads the first subimage's description and then, through the sink, its pixels as floats.
    ImageReadResult (*readImage)(const ImageReadRequest& request, ImageFileSpec& spec,
                                 std::string& error);
    /// Writes the whole image; the error text is "<unspecified>" when the library gives none.
    ImageWriteResult (*writeImage)(const ImageWriteRequest& request, std::string& error);
    /// Applies the node library's settings to the library's process-wide image cache.
    void (*configureSharedCache)();
    /// `writeImage` into `bytes` instead of a file: the path only names the format by its
    /// extension. CreateFailed also for a format the library cannot write to memory.
    ImageWriteResult (*encodeImage)(const ImageWriteRequest& request,
                                    std::vector<unsigned char>& bytes, std::string& error);
    /// Reads a whole file into a buffer of its own in its native pixel type (never through the
    /// shared image cache, so a file changed on disk is read anew): an opaque handle and the
    /// file's description, or null with the library's error text (may be empty).
    void* (*openImageBuffer)(const char* path, ImageFileSpec& spec, std::string& error);
    /// Looks the buffer up at texel-space (x, y): one float per channel of the image into
    /// `pixel`, which holds `channels` floats (at least the image's channel count). False when
    /// there is no buffer or the room is too small. Read-only; any thread.
    bool (*lookupImageBuffer)(const void* buffer, ImageLookup mode, float x, float y,
                              float* pixel, int channels);
    void (*freeImageBuffer)(void* buffer);
    /// Sizes the library's process-wide thread pools (its own and the EXR codec's) to `threads`
    /// threads; 0 gives them the library's default, one per processor.
    void (*setThreadCount)(int threads);
    /// How many times this process has decoded a file's pixels here (reads with a sink, buffers
    /// opened), whether or not they decoded: what a measurement of decodes per file counts.
    uint64_t (*decodeCount)();
};

inline constexpr uint32_t kImageIoVersion = 5;
/// The module's one exported symbol: `const ImageIoApi* korvelImageIoApi()`.
inline constexpr const char* kImageIoEntry = "korvelImageIoApi";

/// A whole image read by the image library into memory of its own, owned by this handle.
class ImageBuffer {
public:
    ImageBuffer() = default;
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;
    ~ImageBuffer() { reset(); }

    /// Reads the file instead of what was held; false (nothing held) with the error text.
    HL_API bool read(const char* path, ImageFileSpec& spec, std::string& error);
    /// Lets go of the image.
    HL_API void reset();
    /// See ImageIoApi::lookupImageBuffer.
    HL_API bool lookup(ImageLookup mode, float x, float y, float* pixel, int channels) const;
    bool empty() const { return m_handle == nullptr; }

private:
    const ImageIoApi* m_api = nullptr;
    void* m_handle = nullptr;
};

/// The image library, opened by the first call (callers meanwhile wait for it). Null after one
/// error line naming the cause when the module cannot be loaded; later calls stay quiet.
HL_API const ImageIoApi* imageIo();

/// Starts opening the image library on a thread of its own and returns at once; later calls do
/// nothing. The CPU render's set-up calls it once its threads exist, so that the render's images
/// are written without waiting.
HL_API void preloadImageIo();

/// Asks for the node library's settings of the shared image cache: applied at once when the
/// image library is open, else as it opens. Only the first request counts.
HL_API void requestImageCacheSetUp();

/// Asks for the library's thread pools to be `threads` threads (0: one per processor): applied
/// at once when the image library is open, else as it opens. The last request counts.
HL_API void requestImageThreads(int threads);

}  // namespace hl::korvel_sdk::impl
