#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "hl/path.h"
#include "hl/string.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel_sdk/services/image_io.h"

// Decoded texture files, shared per file: every user of an image file asks the process-wide
// cache and holds the result through a TextureImageRef. The same image type doubles as a plain
// owned pixel buffer for the core's 8-bit images.
namespace hl::korvel {

/// Texel layout of a TextureImage.
enum class TextureImageFormat : int32_t {
    Gray32f = 0,
    Rgb8 = 1,
    Rgba8 = 2,
    Rgb32f = 3,
    Rgba32f = 4,
};

/// Bytes of one texel of the format; 0 for a value outside the enumeration.
uint32_t textureBytesPerTexel(TextureImageFormat format);
/// Channels of one texel of the format; 0 for a value outside the enumeration.
uint32_t textureChannelCount(TextureImageFormat format);

class TextureCache;

/// Pixels of one image, rows from the file's first scanline, channels interleaved.
struct TextureImage {
    Vector<uint8_t, 16> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    TextureImageFormat format = TextureImageFormat::Gray32f;
    TextureCache* cache = nullptr;  ///< the cache listing the image; not owning
    uint32_t bucket = 0;
    std::atomic<int32_t> refCount{0};

    /// size: width in the low 32 bits, height in the high 32 bits. For a known format makes room
    /// for every texel (contents unspecified; empty pixels when allocation fails or the image
    /// would hold 2^32 channel values or more); for an unknown one releases the pixels and keeps
    /// the old format.
    void allocate(uint64_t size, TextureImageFormat newFormat);
    /// Drops the storage (borrowed memory is left alone) and unlists the image from its cache
    /// pointer; width, height and format stay.
    void freePixels();

    const float* floats() const { return reinterpret_cast<const float*>(pixels.data); }
    float* floats() { return reinterpret_cast<float*>(pixels.data); }
};

/// The only owner of cached images: one counted reference, or none.
class TextureImageRef {
public:
    TextureImageRef() = default;
    TextureImageRef(const TextureImageRef&) = delete;
    TextureImageRef& operator=(const TextureImageRef&) = delete;
    ~TextureImageRef() { release(); }

    /// Holds `image` (never null) instead of the image held so far.
    TextureImageRef& operator=(TextureImage* image);
    /// Takes a new image into the cache's bookkeeping and holds it (count 1).
    void attach(TextureCache* cache, TextureImage* image, uint32_t bucket);
    /// Lets go of the held image; the last holder unlists and destroys it.
    void release();

    TextureImage* get() const { return m_image; }
    TextureImage* operator->() const { return m_image; }
    explicit operator bool() const { return m_image != nullptr; }

private:
    friend class TextureCache;
    TextureImage* m_image = nullptr;
};

/// One file in the cache: the path as loaded (its mtime is the one decoded), the newest image.
struct TextureCacheEntry {
    Path path;
    TextureImage* image = nullptr;
    korvel_sdk::impl::ImageFileSpec spec;
};

/// What loadTextureImage did.
enum class TextureLoadStatus : int32_t {
    Loaded = 0,
    Cached = 1,
    NotFound = 2,
    NotOpened = 3,  ///< for callers' messages; the loader never reports it
    ReadFailed = 4,
    Unsupported = 5,
};

/// Images keyed by canonical path, in 8191 buckets under one mutex (taken by spinning: it is
/// only ever held for a bucket scan or an update).
class TextureCache {
public:
    static constexpr uint32_t kBucketCount = 8191;

    TextureCache() = default;
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;
    ~TextureCache();

    /// Makes `holder` hold the live image listed for `key` with modification time `mtime` and
    /// copies its spec; true when found. Otherwise `stale` is the last entry of that key with
    /// another time (or null).
    bool lookup(uint32_t bucket, const String& key, uint64_t mtime, TextureImageRef& holder,
                korvel_sdk::impl::ImageFileSpec& spec, const TextureCacheEntry*& stale);
    /// Lists `image` for `path`: in place of `stale` when that entry is still listed, else as a
    /// new entry.
    void insert(uint32_t bucket, const TextureCacheEntry* stale, const Path& path,
                TextureImage* image, const korvel_sdk::impl::ImageFileSpec& spec);
    /// Unlists the entry of `image`; nothing when a newer image took its entry over.
    void remove(TextureImage* image);

    /// Entries listed in bucket b; for tests, not thread-safe.
    uint64_t entryCount(uint32_t bucket) const { return m_buckets[bucket].size; }

private:
    void lock();
    void unlock() { m_mutex.unlock(); }

    Vector<TextureCacheEntry*> m_buckets[kBucketCount];
    std::mutex m_mutex;
};

/// The process-wide cache.
extern TextureCache textureCache;

/// Makes `holder` hold the decoded image of `path` (Gray32f, Rgb32f or Rgba32f for 1, 3 or 4
/// channels), shared with every holder of the same unchanged file, and fills `spec` with the
/// file's description. With convertToLinear the pixels are converted from the file's colour
/// space to linear. False (holder emptied, spec default) when the file is missing, unreadable or
/// of another channel count. Thread-safe; decoding runs outside the cache's lock. A failure's
/// text goes to `failure` when given (the caller reports it), else to logOiioErrorOnce.
bool loadTextureImage(TextureCache& cache, TextureImageRef& holder,
                      korvel_sdk::impl::ImageFileSpec& spec, TextureLoadStatus& status,
                      const String& path, bool convertToLinear, String* failure = nullptr);

/// Logs "OIIO error: %s [%s]" for the first failure of each file; later ones stay quiet.
void logOiioErrorOnce(const String& file, const String& message);

}  // namespace hl::korvel
