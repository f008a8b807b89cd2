#include "korvel/core/ksi/image_file_output.h"

#include <memory>

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "hl/time.h"
#include "korvel_sdk/color_config.h"
#include "korvel_sdk/impl/scene_write_detail.h"

namespace hl::korvel {

namespace {

using ull = unsigned long long;

/// The depth a format holds: `depth` when it can, else its fallback.
uint64_t forcedDepth(const hl::String& ext, uint64_t depth) {
    if (ext == "PNG" || ext == "TGA") return depth == 8 || depth == 16 ? depth : 16;
    if (ext == "JPG" || ext == "BMP") return 8;
    if (ext == "EXR") return depth == 16 || depth == 32 ? depth : 16;
    if (ext == "HDR") return 32;
    return depth;
}

bool knownFormat(const hl::String& ext) {
    for (const char* e : {"PNG", "JPG", "BMP", "TGA", "TIF", "IFF", "DPX", "EXR", "HDR"}) {
        if (ext == e) return true;
    }
    return false;
}

}  // namespace

hl::String imageOutputError(OIIO::ImageOutput* output) {
    if (!output) return hl::String("OIIO returned a null pointer.");
    const std::string text = output->geterror();
    return text.empty() ? hl::String("<unspecified>") : hl::String(text.c_str());
}

bool isDisplayFormat(const hl::String& ext) {
    return ext == "PNG" || ext == "JPG" || ext == "BMP" || ext == "TGA";
}

bool checkImageFileRequest(const hl::String& path, const void* pixels, uint32_t width,
                           uint32_t height, uint64_t bitDepth, ImageFileRequest& request) {
    if (path.isEmpty()) {
        hl::logError("Cannot write image, output path is empty.");
        return false;
    }
    if (!pixels || width == 0 || height == 0) {
        hl::logError("Cannot write image, Rgb buffer is not valid.");
        return false;
    }
    request.path = path;
    request.fileName = hl::Path::file(path, false, true);
    request.ext = hl::Path::ext(path, false).toUpper(true);
    if (hl::Path::dir(path, false).isEmpty()) {
        hl::logError("Cannot write image, output dir is empty.");
        return false;
    }
    if (request.fileName.isEmpty()) {
        hl::logError("Cannot write image, output file is empty.");
        return false;
    }
    if (request.ext.isEmpty()) {
        hl::logError("Cannot write image, output ext is empty.");
        return false;
    }
    request.bitDepth = forcedDepth(request.ext, bitDepth);
    if (!knownFormat(request.ext)) {
        hl::logWarning("Attempting to write unknown output format %s at %llu bit.",
                       request.ext.buf(), ull(bitDepth));
    } else if (request.bitDepth != bitDepth) {
        hl::logWarning("Forcing %s output from %llu to %llu bit.", request.ext.buf(), ull(bitDepth),
                       ull(request.bitDepth));
    }
    return true;
}

hl::String requestedColorSpace(const hl::String& colorSpace, const hl::String& fileName) {
    if (!colorSpace.isEmpty() && colorSpace.compareNoCase(hl::String("auto")) != 0)
        return colorSpace;
    return korvel_sdk::ColorConfig::parseColorSpace(fileName, false);
}

bool writeImagePixels(const ImageFileRequest& request, uint32_t width, uint32_t height,
                      int channels, const void* pixels, const hl::String& colorSpace) {
    const bool eightBit = request.bitDepth == 8;
    const OIIO::TypeDesc fileType = eightBit                 ? OIIO::TypeDesc::UINT8
                                    : request.bitDepth == 16 ? OIIO::TypeDesc::UINT16
                                                             : OIIO::TypeDesc::FLOAT;
    OIIO::ImageSpec spec(int(width), int(height), channels, fileType);
    spec.attribute("Software", "Korvel");
    spec.attribute("DocumentName", request.fileName.buf());
    spec.attribute("DateTime", hl::sys::Time::strftime("%FT%T%z", true).buf());
    if (request.ext == "TGA") spec.attribute("Compression", "rle");
    if (request.ext == "TIF") spec.attribute("compression", "lzw");
    if (request.ext == "EXR") spec.attribute("compression", "zip");
    spec.attribute("oiio:ColorSpace", colorSpace.buf());

    // Written beside the target under a name that keeps the extension (OpenImageIO chooses the
    // format by it) and renamed over the target only when complete.
    const hl::String partial = korvel_sdk::impl::partialPath(request.path, true);
    const char* target = request.path.buf();
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(partial.buf());
    if (!out) {
        OIIO::geterror();  // the library's own message is replaced by ours
        hl::logError("OIIO failed to create output file: %s", target);
        return false;
    }
    auto failed = [&](const char* what) {
        const hl::String why = imageOutputError(out.get());
        hl::logError("OIIO failed to %s output file: %s (%s)", what, target, why.buf());
        out.reset();
        hl::fs::rmFile(partial);
        return false;
    };
    if (!out->open(partial.buf(), spec, OIIO::ImageOutput::Create)) return failed("open");
    const OIIO::TypeDesc bufferType = eightBit ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::FLOAT;
    if (!out->write_image(bufferType, pixels)) {
        out->close();
        return failed("write");
    }
    if (!out->close()) return failed("close");
    out.reset();
    if (hl::fs::Frename(partial, request.path) != 0) {
        hl::fs::rmFile(partial);
        hl::logError("OIIO failed to close output file: %s (cannot replace it)", target);
        return false;
    }
    hl::logInfo("%s", "");
    hl::logInfo("Saved %s: %s [%llu-bit %s, %s, %llu x %llu]", request.ext.buf(), target,
                ull(request.bitDepth), request.ext.buf(), colorSpace.buf(), ull(width),
                ull(height));
    return true;
}

}  // namespace hl::korvel
