/*
 * Loads image files into reference-counted float images and shares them between users of the same
 * file. loadTextureImage looks the file up by canonical path and modification time, and on a miss
 * decodes it, optionally converts it to linear, lists it and hands it to the caller's reference.
 * The cache's entries do not own their images: the TextureImageRef objects do, and the last one to
 * let go unlists the image and deletes it. The cache lock covers only the bucket lists, not the
 * decoding, so two threads may load the same file at once and each list its own image.
 */
#include "korvel/core/textures/texture_cache.h"

#include <cfenv>
#include <memory>
#include <new>
#include <string>

#include "hl/fs.h"
#include "hl/hashmap.h"
#include "hl/log.h"
#include "korvel_sdk/color_config.h"
#include "korvel_sdk/color_processing.h"

namespace hl::korvel {

TextureCache textureCache;

namespace {

std::mutex& oiioErrorMutex() {
    // Local statics are made on first use, so an error can be logged even while other static
    // objects are still being set up.
    static std::mutex mutex;
    return mutex;
}

ds::HashMap<String, String>& oiioErrorLog() {
    static ds::HashMap<String, String> log;
    return log;
}

bool hasByteChannels(TextureImageFormat format) {
    return format == TextureImageFormat::Rgb8 || format == TextureImageFormat::Rgba8;
}

// Keeps decoding from tripping floating-point traps; restores the caller's environment on exit.
class FloatEnvHold {
public:
    // Saves the environment, clears the exception flags and turns trapping off. The environment
    // belongs to the thread, so the object must be destroyed on the thread that made it.
    FloatEnvHold() { std::feholdexcept(&m_saved); }
    ~FloatEnvHold() { std::fesetenv(&m_saved); }
    FloatEnvHold(const FloatEnvHold&) = delete;
    FloatEnvHold& operator=(const FloatEnvHold&) = delete;

private:
    std::fenv_t m_saved;
};

// One reference more on an image that is still alive; false once its count has reached zero
// (its last holder is destroying it).
bool tryAddRef(TextureImage* image) {
    // A plain increment could raise a count of 0 back to 1 while the last holder is deleting the
    // image. On failure the exchange reloads `count`, so the loop tests the new value before
    // trying again.
    int32_t count = image->refCount.load(std::memory_order_relaxed);
    while (count > 0) {
        if (image->refCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

void convertPixelsToLinear(TextureImage& image, const korvel_sdk::impl::ImageFileSpec& fileSpec,
                           const String& path) {
    String from(fileSpec.attribute("oiio:ColorSpace").c_str());
    // The file's own attribute takes precedence; the path is parsed for a colour space only when
    // the file names none.
    if (from.isEmpty()) from = korvel_sdk::ColorConfig::parseColorSpace(path, true);
    const String to("linear");
    if (from.compareNoCase(to) == 0) return;

    const std::shared_ptr<const korvel_sdk::impl::OcioConfig> config =
        korvel_sdk::impl::sharedColorConfig();
    const korvel_sdk::impl::ColorProcessorHandle processor =
        config ? korvel_sdk::impl::createColorProcessor(*config, from, to, String(), String())
               : nullptr;
    // A missing configuration ends here too. The pixels stay as decoded and the load still counts
    // as a success.
    if (!processor) {
        logError("Cannot convert from '%s' to '%s.", from.buf(), to.buf());
        return;
    }
    korvel_sdk::impl::convertPixels(*processor, image.pixels.data, int(image.width),
                                    int(image.height), int(textureChannelCount(image.format)),
                                    hasByteChannels(image.format));
}

}  // namespace

uint32_t textureBytesPerTexel(TextureImageFormat format) {
    switch (format) {
        case TextureImageFormat::Gray32f:
            return 4;
        case TextureImageFormat::Rgb8:
            return 3;
        case TextureImageFormat::Rgba8:
            return 4;
        case TextureImageFormat::Rgb32f:
            return 12;
        case TextureImageFormat::Rgba32f:
            return 16;
    }
    // Zero marks an unknown format, which allocate answers by giving no storage.
    return 0;
}

uint32_t textureChannelCount(TextureImageFormat format) {
    switch (format) {
        case TextureImageFormat::Gray32f:
            return 1;
        case TextureImageFormat::Rgb8:
        case TextureImageFormat::Rgb32f:
            return 3;
        case TextureImageFormat::Rgba8:
        case TextureImageFormat::Rgba32f:
            return 4;
    }
    return 0;
}

void TextureImage::allocate(uint64_t size, TextureImageFormat newFormat) {
    // The size packs the width into the low 32 bits and the height into the high 32: 1920 x 1080
    // arrives as 1080 * 2^32 + 1920. Both are stored even when no pixels follow, so callers must
    // check pixels.size.
    width = static_cast<uint32_t>(size);
    height = static_cast<uint32_t>(size >> 32);
    const uint32_t bytes = textureBytesPerTexel(newFormat);
    if (bytes == 0) {
        pixels.release();
        return;
    }
    format = newFormat;
    // Texel indices are 32-bit channel offsets: larger images get no storage instead of a
    // wrapped, too small block.
    const uint64_t values = uint64_t(width) * height * textureChannelCount(newFormat);
    // 65536 x 16384 texels with 4 channels make exactly 2^32 values and are refused; 32768 x 32768
    // with 3 channels make 3 * 2^30 and pass.
    if (values >= (uint64_t(1) << 32)) {
        pixels.release();
        return;
    }
    pixels.create(uint64_t(width) * height * bytes);
}

void TextureImage::freePixels() {
    cache = nullptr;
    pixels.release();
}

TextureImageRef& TextureImageRef::operator=(TextureImage* image) {
    // Besides saving work, this keeps a self-assignment from releasing the last reference and then
    // using a deleted image.
    if (m_image == image) return *this;
    release();
    // Reads through the pointer, so a null image may be assigned only to a reference that is
    // already empty; use release() to let go. Relaxed order is enough because the caller must
    // already be keeping the image alive.
    image->refCount.fetch_add(1, std::memory_order_relaxed);
    m_image = image;
    return *this;
}

void TextureImageRef::attach(TextureCache* cache, TextureImage* image, uint32_t bucket) {
    image->cache = cache;
    image->bucket = bucket;
    // Starts from zero because the assignment below adds this reference, leaving the count at 1.
    // Only for a new image that no other reference holds.
    image->refCount.store(0, std::memory_order_relaxed);
    *this = image;
}

void TextureImageRef::release() {
    TextureImage* image = m_image;
    m_image = nullptr;
    if (!image) return;
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order lets the deleting thread see what other holders wrote before they
    // let go.
    if (image->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Unlisting takes the cache lock and must precede the delete: lookup reads the reference
    // counts of listed images under that lock.
    if (image->cache) image->cache->remove(image);
    image->freePixels();
    delete image;
}

TextureCache::~TextureCache() {
    // Deletes the entries only; the images belong to the references that hold them.
    for (Vector<TextureCacheEntry*>& bucket : m_buckets)
        for (TextureCacheEntry* entry : bucket) delete entry;
}

void TextureCache::lock() {
    // Spins without sleeping, so the lock may be held only briefly. Nothing that releases an image
    // may run under it, since remove() takes it again.
    while (!m_mutex.try_lock()) {
    }
}

bool TextureCache::lookup(uint32_t b, const String& key, uint64_t mtime, TextureImageRef& holder,
                          korvel_sdk::impl::ImageFileSpec& spec, const TextureCacheEntry*& stale) {
    stale = nullptr;
    lock();
    Vector<TextureCacheEntry*>& bucket = m_buckets[b];
    // The first use of a bucket reserves 16 slots; the size goes back to 0 because none of them is
    // filled yet.
    if (!bucket.data && bucket.create(16)) bucket.size = 0;
    for (TextureCacheEntry* entry : bucket) {
        if (entry->path.canonical() != key) continue;
        if (entry->path.mtime() != mtime) {
            // The file has changed since this entry was made. The search goes on, as a later entry
            // may match the current time; insert can then reuse the outdated one.
            stale = entry;
            continue;
        }
        // An image on its way to destruction is passed over as if it were not listed.
        if (!tryAddRef(entry->image)) continue;
        // The reference is taken: hand it over without counting it twice, and let go of the
        // holder's previous image only after unlocking (its release may unlist it).
        TextureImageRef previous;
        previous.m_image = holder.m_image;
        holder.m_image = entry->image;
        spec = entry->spec;
        unlock();
        return true;
    }
    unlock();
    return false;
}

void TextureCache::insert(uint32_t b, const TextureCacheEntry* stale, const Path& path,
                          TextureImage* image, const korvel_sdk::impl::ImageFileSpec& spec) {
    lock();
    Vector<TextureCacheEntry*>& bucket = m_buckets[b];
    if (stale) {
        for (TextureCacheEntry* entry : bucket) {
            // The lock was free during decoding, so the entry may have been deleted since lookup.
            // The pointer is therefore only compared, never followed, and if it is not found a new
            // entry is added below.
            if (entry != stale) continue;
            entry->path = path;
            // The outdated image loses its listing but lives on for its holders; when they let go,
            // remove() finds no entry for it.
            entry->image = image;
            entry->spec = spec;
            unlock();
            return;
        }
    }
    TextureCacheEntry* entry = new (std::nothrow) TextureCacheEntry{path, image, spec};
    if (entry && !bucket.push_back(entry)) {
        // Unlisted images still work; they are only not shared.
        delete entry;
    }
    unlock();
}

void TextureCache::remove(TextureImage* image) {
    lock();
    Vector<TextureCacheEntry*>& bucket = m_buckets[image->bucket];
    for (uint64_t i = 0; i < bucket.size; ++i) {
        if (bucket[i]->image != image) continue;
        delete bucket[i];
        // The last entry fills the gap, since order within a bucket has no meaning: removing A
        // from A, B, C leaves C, B.
        bucket[i] = bucket[bucket.size - 1];
        --bucket.size;
        break;
    }
    unlock();
}

bool loadTextureImage(TextureCache& cache, TextureImageRef& holder,
                      korvel_sdk::impl::ImageFileSpec& spec, TextureLoadStatus& status,
                      const String& path, bool convertToLinear, String* failure) {
    spec = korvel_sdk::impl::ImageFileSpec();
    const Path p(path, true);
    // A FIFO or a device counts as missing: its reader would wait for a writer.
    if (!p.isFile() || !fs::isRegularFile(p.canonical())) {
        holder.release();
        status = TextureLoadStatus::NotFound;
        return false;
    }
    // The canonical path is the key, so different spellings of one file's path share one entry.
    const String key = p.canonical();
    const uint32_t b = static_cast<uint32_t>(key.hash() % TextureCache::kBucketCount);

    const TextureCacheEntry* stale = nullptr;
    if (cache.lookup(b, key, p.mtime(), holder, spec, stale)) {
        status = TextureLoadStatus::Cached;
        return true;
    }

    auto fail = [&](TextureLoadStatus why, const String& message) {
        // A failed load leaves the caller with an empty reference and an empty spec, not the
        // previous image. The message goes to `failure` when given, otherwise to the log.
        holder.release();
        spec = korvel_sdk::impl::ImageFileSpec();
        status = why;
        if (failure)
            *failure = message;
        else
            logOiioErrorOnce(key, message);
        return false;
    };

    FloatEnvHold floatEnv;
    // The image is made once the header is known; a null sink answer keeps the pixels unread.
    struct Sink {
        std::unique_ptr<TextureImage> image;
        bool unsupported = false;
        static float* make(void* context, const korvel_sdk::impl::ImageFileSpec& spec) {
            Sink& s = *static_cast<Sink*>(context);
            TextureImageFormat format;
            // Decoding is to float whatever the file stores, and only 1, 3 or 4 channels are
            // taken; 2 channels, for instance, end as Unsupported.
            switch (spec.nchannels) {
                case 1:
                    format = TextureImageFormat::Gray32f;
                    break;
                case 3:
                    format = TextureImageFormat::Rgb32f;
                    break;
                case 4:
                    format = TextureImageFormat::Rgba32f;
                    break;
                default:
                    s.unsupported = true;
                    return nullptr;
            }
            s.image.reset(new (std::nothrow) TextureImage);
            if (!s.image) return nullptr;
            const uint64_t size =
                uint64_t(uint32_t(spec.width)) | (uint64_t(uint32_t(spec.height)) << 32);
            s.image->allocate(size, format);
            const uint64_t texels = uint64_t(uint32_t(spec.width)) * uint32_t(spec.height);
            // A different size means that allocate refused the image or ran out of memory, and
            // declining here keeps the reader from writing into a block that is too small.
            if (s.image->pixels.size != texels * textureBytesPerTexel(format)) return nullptr;
            static float none;  // no texels: nothing is written
            // An image with no texels may have no pixel block, and a null answer would count as a
            // refusal, so it gets the address of a dummy instead.
            return texels ? reinterpret_cast<float*>(s.image->pixels.data) : &none;
        }
    } sink;
    const korvel_sdk::impl::ImageIoApi* io = korvel_sdk::impl::imageIo();
    if (!io)
        return fail(TextureLoadStatus::ReadFailed, String("The image library is not available."));
    korvel_sdk::impl::ImageReadRequest request;
    request.path = key.buf();
    request.sink = &Sink::make;
    request.context = &sink;
    korvel_sdk::impl::ImageFileSpec fileSpec;
    std::string error;
    const korvel_sdk::impl::ImageReadResult read = io->readImage(request, fileSpec, error);
    // The reader reports every refusal by the sink alike; the flag tells an unsupported channel
    // count from failed storage.
    if (read == korvel_sdk::impl::ImageReadResult::Declined && sink.unsupported) {
        return fail(TextureLoadStatus::Unsupported,
                    String::format("Unsupported %d-channel image.", fileSpec.nchannels));
    }
    if (read != korvel_sdk::impl::ImageReadResult::Read) {
        String message(error.c_str());
        // When the sink declined for lack of storage the reader may give no text, so one is
        // supplied.
        if (message.isEmpty()) message = String("Out of memory for the image's pixels.");
        return fail(TextureLoadStatus::ReadFailed, message);
    }
    std::unique_ptr<TextureImage> image = std::move(sink.image);

    if (convertToLinear && image->width && image->height)
        convertPixelsToLinear(*image, fileSpec, path);

    // Only the raw pointer is listed; ownership passes to the holder on the next line. If listing
    // fails, the holder still gets a working image.
    cache.insert(b, stale, p, image.get(), fileSpec);
    holder.attach(&cache, image.release(), b);
    spec = fileSpec;
    status = TextureLoadStatus::Loaded;
    return true;
}

void logOiioErrorOnce(const String& file, const String& message) {
    if (message.isEmpty()) return;
    std::lock_guard<std::mutex> lock(oiioErrorMutex());
    ds::HashMap<String, String>& log = oiioErrorLog();
    // Only the first message for a file is logged; later ones, even with different text, are
    // dropped.
    if (log.contains(file)) return;
    log.set(file, message);
    logError("OIIO error: %s [%s]", message.buf(), file.buf());
}

}  // namespace hl::korvel
