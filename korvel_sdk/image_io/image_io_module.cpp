// The image library's module: every call into OpenImageIO is here, behind the plain types of
// korvel_sdk/services/image_io.h. The SDK opens it on first use.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagecache.h>
#include <OpenImageIO/imageio.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "korvel_sdk/services/image_io.h"

namespace hl::korvel_sdk::impl {

namespace {

OIIO::TypeDesc toTypeDesc(ImagePixelType type) {
    switch (type) {
        case ImagePixelType::UInt8:
            return OIIO::TypeDesc::UINT8;
        case ImagePixelType::UInt16:
            return OIIO::TypeDesc::UINT16;
        case ImagePixelType::Half:
            return OIIO::TypeDesc::HALF;
        case ImagePixelType::Float:
            return OIIO::TypeDesc::FLOAT;
        case ImagePixelType::Unknown:
        case ImagePixelType::Other:
            break;
    }
    return OIIO::TypeDesc::UNKNOWN;
}

ImagePixelType fromTypeDesc(OIIO::TypeDesc type) {
    switch (OIIO::TypeDesc::BASETYPE(type.basetype)) {
        case OIIO::TypeDesc::UNKNOWN:
            return ImagePixelType::Unknown;
        case OIIO::TypeDesc::UINT8:
            return ImagePixelType::UInt8;
        case OIIO::TypeDesc::UINT16:
            return ImagePixelType::UInt16;
        case OIIO::TypeDesc::HALF:
            return ImagePixelType::Half;
        case OIIO::TypeDesc::FLOAT:
            return ImagePixelType::Float;
        default:
            return ImagePixelType::Other;
    }
}

void describe(const OIIO::ImageSpec& from, ImageFileSpec& to) {
    to.width = from.width;
    to.height = from.height;
    to.nchannels = from.nchannels;
    to.alphaChannel = from.alpha_channel;
    to.format = fromTypeDesc(from.format);
    to.attributes.clear();
    for (const OIIO::ParamValue& p : from.extra_attribs) {
        to.attributes.push_back({p.name().string(), p.get_string()});
    }
}

// The library's messages on one line: its readers stack one line per level.
std::string oneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
        text.replace(at, 1, "; ");
    return text;
}

// The library's reader on the file, or null with its error text. Files are read whole through
// a reader of their own, never through the shared image cache: the cache stops reporting a
// file's errors after the first and hands out black tiles for the rows it could not read.
// A FIFO, a device or a socket is never opened: its open or its read waits for a writer that may
// never come.
std::unique_ptr<OIIO::ImageInput> openInput(const char* path, std::string& error) {
    struct stat st;
    if (path && ::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return nullptr;
    }
    auto in = OIIO::ImageInput::open(path);
    if (!in) error = oneLine(OIIO::geterror());
    return in;
}

// The reader's error text for a read that failed; never empty.
std::string readError(OIIO::ImageInput& in) {
    std::string text = oneLine(in.geterror());
    return text.empty() ? std::string("the pixels do not decode") : text;
}

std::atomic<uint64_t> decodes{0};

ImageReadResult readImage(const ImageReadRequest& request, ImageFileSpec& spec,
                          std::string& error) {
    spec = ImageFileSpec();
    try {
        std::unique_ptr<OIIO::ImageInput> in = openInput(request.path, error);
        if (!in) return ImageReadResult::Failed;
        describe(in->spec(), spec);
        float* pixels = request.sink ? request.sink(request.context, spec) : nullptr;
        if (!pixels) return ImageReadResult::Declined;
        decodes.fetch_add(1, std::memory_order_relaxed);
        const bool any = spec.width > 0 && spec.height > 0;
        if (any && !in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, pixels)) {
            error = readError(*in);
            return ImageReadResult::Failed;
        }
        return ImageReadResult::Read;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown failure";
    }
    return ImageReadResult::Failed;
}

std::string outputError(OIIO::ImageOutput& output) {
    const std::string text = output.geterror();
    return text.empty() ? std::string("<unspecified>") : text;
}

// Writes the request through `out`, into `proxy` when there is one, else into the file.
ImageWriteResult writeWith(OIIO::ImageOutput& out, const ImageWriteRequest& request,
                           OIIO::Filesystem::IOProxy* proxy, std::string& error) {
    OIIO::ImageSpec spec(request.width, request.height, request.channels,
                         toTypeDesc(request.fileType));
    for (const ImageAttribute& a : request.attributes) spec.attribute(a.name, a.value);
    if (proxy && !(out.supports("ioproxy") && out.set_ioproxy(proxy))) {
        error = "the format cannot be written to memory";
        return ImageWriteResult::CreateFailed;
    }
    if (!out.open(request.path, spec, OIIO::ImageOutput::Create)) {
        error = outputError(out);
        return ImageWriteResult::OpenFailed;
    }
    if (!out.write_image(toTypeDesc(request.bufferType), request.pixels)) {
        out.close();
        error = outputError(out);
        return ImageWriteResult::WriteFailed;
    }
    if (!out.close()) {
        error = outputError(out);
        return ImageWriteResult::CloseFailed;
    }
    return ImageWriteResult::Written;
}

ImageWriteResult writeImage(const ImageWriteRequest& request, std::vector<unsigned char>* bytes,
                            std::string& error) {
    try {
        std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(request.path);
        if (!out) {
            error = OIIO::geterror();  // taken, so that the library's queue does not grow
            return ImageWriteResult::CreateFailed;
        }
        if (!bytes) return writeWith(*out, request, nullptr, error);
        bytes->clear();
        OIIO::Filesystem::IOVecOutput memory(*bytes);
        return writeWith(*out, request, &memory, error);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown failure";
    }
    return ImageWriteResult::WriteFailed;
}

ImageWriteResult writeFile(const ImageWriteRequest& request, std::string& error) {
    return writeImage(request, nullptr, error);
}

ImageWriteResult encodeImage(const ImageWriteRequest& request, std::vector<unsigned char>& bytes,
                             std::string& error) {
    return writeImage(request, &bytes, error);
}

void configureSharedCache() {
    OIIO::ImageCache* cache = OIIO::ImageCache::create(true);  // process-wide; the library owns it
    cache->attribute("max_memory_MB", 4096);
    cache->attribute("max_errors_per_file", 1);
}

void setThreadCount(int threads) {
    OIIO::attribute("threads", threads);
    OIIO::attribute("exr_threads", threads);
}

void* openImageBuffer(const char* path, ImageFileSpec& spec, std::string& error) {
    spec = ImageFileSpec();
    try {
        // Read whole by a reader of its own into local pixels: a file changed on disk is read
        // anew, and one whose pixels do not all decode is refused.
        std::unique_ptr<OIIO::ImageInput> in = openInput(path, error);
        if (!in) return nullptr;
        OIIO::ImageSpec fileSpec = in->spec();
        fileSpec.depth = std::max(1, fileSpec.depth);
        auto buf = std::make_unique<OIIO::ImageBuf>(fileSpec);
        decodes.fetch_add(1, std::memory_order_relaxed);
        if (!in->read_image(0, 0, 0, fileSpec.nchannels, fileSpec.format, buf->localpixels())) {
            error = readError(*in);
            return nullptr;
        }
        describe(buf->spec(), spec);
        return buf.release();
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown failure";
    }
    return nullptr;
}

bool lookupImageBuffer(const void* buffer, ImageLookup mode, float x, float y, float* pixel,
                       int channels) {
    const auto* buf = static_cast<const OIIO::ImageBuf*>(buffer);
    if (!buf || channels < buf->nchannels()) return false;
    // The library fills one value per channel of the image, hence the room check above.
    float* out = pixel;
    switch (mode) {
        case ImageLookup::Bilinear:
            buf->interppixel(x, y, out, OIIO::ImageBuf::WrapPeriodic);
            return true;
        case ImageLookup::Bicubic:
            buf->interppixel_bicubic(x, y, out, OIIO::ImageBuf::WrapPeriodic);
            return true;
        case ImageLookup::Closest:
            buf->getpixel(int(x), int(y), 0, out, channels, OIIO::ImageBuf::WrapBlack);
            return true;
    }
    return false;
}

void freeImageBuffer(void* buffer) { delete static_cast<OIIO::ImageBuf*>(buffer); }

uint64_t decodeCount() { return decodes.load(std::memory_order_relaxed); }

const ImageIoApi kApi = {kImageIoVersion,      readImage,       writeFile,
                         configureSharedCache, encodeImage,     openImageBuffer,
                         lookupImageBuffer,    freeImageBuffer, setThreadCount,
                         decodeCount};

}  // namespace

}  // namespace hl::korvel_sdk::impl

HL_C_API const hl::korvel_sdk::impl::ImageIoApi* korvelImageIoApi() {
    return &hl::korvel_sdk::impl::kApi;
}
