/*
 * Carries an image from a write request to a complete file on disk. checkImageFileRequest must
 * succeed first: it fills the ImageFileRequest that writeImagePixels reads for the path, the
 * upper-case extension and the depth. writeImagePixels picks the pixel types and attributes from
 * these and passes one library request to saveImageFile, which encodes it and replaces the target
 * only at the end. The small queries on depth, pixel kind and colour space go through the same
 * helpers as the write, so an answer given beforehand agrees with the file made later.
 */
#include "korvel/core/ksi/image_file_output.h"

#include <string>
#include <vector>

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "hl/time.h"
#include "korvel/core/ksi/png_file.h"
#include "korvel_sdk/color_config.h"
#include "korvel_sdk/services/image_io.h"

namespace hl::korvel {

namespace {

using ull = unsigned long long;

/// The depth a format holds: `depth` when it can, else its fallback.
uint64_t forcedDepth(const hl::String& ext, uint64_t depth) {
    // Expects ext in upper case, as the callers make it. A 32-bit PNG request becomes 16, and so
    // does an 8-bit EXR; TIF, IFF, DPX and unknown extensions reach the last return and keep the
    // depth they came with.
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

bool holdsIntegerPixels(const ImageFileRequest& request) {
    return request.bitDepth == 8 || (request.bitDepth == 16 && request.ext != "EXR");
}

bool holdsFloatPixels(const hl::String& path, uint64_t bitDepth) {
    // Only the extension and the forced depth are filled in, because holdsIntegerPixels reads
    // nothing else. For "a.exr" at 8 bits the depth is forced to 16, which in EXR means half
    // floats, so the result is true.
    ImageFileRequest request;
    request.ext = hl::Path::ext(path, false).toUpper(true);
    request.bitDepth = forcedDepth(request.ext, bitDepth);
    return !holdsIntegerPixels(request);
}

bool isDisplayFormat(const hl::String& ext) {
    return ext == "PNG" || ext == "JPG" || ext == "BMP" || ext == "TGA";
}

hl::String defaultColorSpace(const hl::String& ext) {
    return isDisplayFormat(ext) ? "sRGB" : "linear";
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
    // The fields are set before the remaining checks, so after a false return the request can be
    // partly filled and must not be used.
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
    // An unknown format is reported but not refused. It needs no depth warning, since forcedDepth
    // returns its depth unchanged.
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
    // Any text but "auto" is returned as it stands, without a check that it names a known colour
    // space.
    if (!colorSpace.isEmpty() && colorSpace.compareNoCase(hl::String("auto")) != 0)
        return colorSpace;
    return korvel_sdk::ColorConfig::parseColorSpace(fileName, false);
}

bool imageFileNeedsLibrary(const hl::String& path, uint64_t bitDepth,
                           const hl::String& colorSpace) {
    const hl::String ext = hl::Path::ext(path, false).toUpper(true);
    // Only an 8-bit PNG can do without the library. A 32-bit request is forced to 16 and so needs
    // it as well.
    if (ext != "PNG" || forcedDepth(ext, bitDepth) != 8) return true;
    const hl::String space = requestedColorSpace(colorSpace, hl::Path::file(path, false, true));
    // When neither the request nor the file name gives a space, "sRGB" stands in, the same value
    // defaultColorSpace has for PNG.
    return !pngFramedWithoutLibrary(space.isEmpty() ? "sRGB" : space.buf());
}

korvel_sdk::impl::ImageWriteResult saveImageFile(korvel_sdk::impl::ImageWriteRequest file,
                                                 std::string& why) {
    using korvel_sdk::impl::ImageWriteResult;
    const hl::String target(file.path, 0);
    // Encoded in memory, so that no file-system failure reaches the format libraries (the JPEG
    // one ends the process on a failed write, the EXR one reports a write to a full disk as
    // done), then saved through a temporary file beside the target that replaces it only when
    // every write, the flush and the close succeeded. TIFF goes to the temporary file through
    // the library, whose TIFF writer can lose fields when it writes to memory, and so does a
    // format the library cannot write to memory.
    const hl::String ext = hl::Path::ext(target, false);
    // The extension comes straight from the path here, in whatever case it was typed, so these
    // comparisons ignore case.
    const bool tiff =
        ext.compareNoCase(hl::String("tif")) == 0 || ext.compareNoCase(hl::String("tiff")) == 0;
    std::vector<unsigned char> bytes;
    const korvel_sdk::impl::ImageIoApi* io = nullptr;
    // CreateFailed also serves as the mark for "not encoded in memory". It stays for TIFF, whose
    // branch below still fetches io because that assignment runs before the tiff test. For PNG io
    // stays null, so a PNG is never sent to the library's file writer and its own failure is
    // returned.
    ImageWriteResult written = ImageWriteResult::CreateFailed;
    if (ext.compareNoCase(hl::String("png")) == 0) {
        written = encodePngFile(file, bytes, why);
    } else if ((io = korvel_sdk::impl::imageIo()) && !tiff) {
        written = io->encodeImage(file, bytes, why);
    }
    const bool direct = written == ImageWriteResult::CreateFailed && io;
    // An encoding error ends the call before the save is opened, so the target has not been
    // touched yet.
    if (written != ImageWriteResult::Written && !direct) return written;
    hl::fs::ReplacingWrite save(target, true);
    if (save.failed()) {
        why = save.error().buf();
        return ImageWriteResult::OpenFailed;
    }
    if (direct) {
        // Must outlive the writeImage call, because file.path points into this string.
        const std::string temp = save.tempPath().buf();
        file.path = temp.c_str();
        written = io->writeImage(file, why);
        if (written != ImageWriteResult::Written) return written;
    } else {
        // The outcome is not looked at here: a failed write makes the commit below fail, and the
        // error is taken from there.
        save.write(bytes.data(), bytes.size());
    }
    if (!save.commit()) {
        why = save.error().buf();
        return ImageWriteResult::WriteFailed;
    }
    return ImageWriteResult::Written;
}

bool writeImagePixels(const ImageFileRequest& request, uint32_t width, uint32_t height,
                      int channels, const void* pixels, const hl::String& colorSpace) {
    using korvel_sdk::impl::ImagePixelType;
    using korvel_sdk::impl::ImageWriteResult;
    // Decides how pixels is read: bytes at depth 8, floats at any other depth. A 16-bit PNG is
    // therefore given as floats, and the conversion to the file's type is left to the encoder.
    const bool eightBit = request.bitDepth == 8;
    const char* target = request.path.buf();
    // The JPEG library ends the process on an error it cannot return; its only such error for
    // valid pixels in memory is a size beyond the format's limit.
    if (request.ext == "JPG" && (width > 65500 || height > 65500)) {
        hl::logError("OIIO failed to open output file: %s (JPEG holds at most 65500 x 65500)",
                     target);
        return false;
    }
    korvel_sdk::impl::ImageWriteRequest file;
    file.path = target;
    file.width = int(width);
    file.height = int(height);
    file.channels = channels;
    // A 16-bit EXR holds half floats: given as 16-bit integers, its values were cut at 1.
    const bool half = request.bitDepth == 16 && !holdsIntegerPixels(request);
    // Examples: a 16-bit TIF gives UInt16, a 16-bit EXR gives Half, and a 32-bit HDR gives Float,
    // as does every depth other than 8 and 16.
    file.fileType = eightBit                 ? ImagePixelType::UInt8
                    : half                   ? ImagePixelType::Half
                    : request.bitDepth == 16 ? ImagePixelType::UInt16
                                             : ImagePixelType::Float;
    file.bufferType = eightBit ? ImagePixelType::UInt8 : ImagePixelType::Float;
    file.pixels = pixels;
    file.attributes = {{"Software", "Korvel"},
                       {"DocumentName", request.fileName.buf()},
                       {"DateTime", hl::sys::Time::strftime("%FT%T%z", true).buf()}};
    // Run-length, LZW and zip coding are all lossless, so the choice affects the file's size but
    // not its pixels.
    if (request.ext == "TGA") file.attributes.push_back({"Compression", "rle"});
    if (request.ext == "TIF") file.attributes.push_back({"compression", "lzw"});
    if (request.ext == "EXR") file.attributes.push_back({"compression", "zip"});
    file.attributes.push_back({"oiio:ColorSpace", colorSpace.buf()});

    std::string why;
    const ImageWriteResult written = saveImageFile(file, why);
    // Handled apart from the other failures: no encoder took the format, so the line names only
    // the target. The others add the failed step and the reason in why.
    if (written == ImageWriteResult::CreateFailed) {
        hl::logError("OIIO failed to create output file: %s", target);
        return false;
    }
    if (written != ImageWriteResult::Written) {
        const char* what = written == ImageWriteResult::OpenFailed    ? "open"
                           : written == ImageWriteResult::WriteFailed ? "write"
                                                                      : "close";
        hl::logError("OIIO failed to %s output file: %s (%s)", what, target, why.c_str());
        return false;
    }
    hl::logInfo("%s", "");
    hl::logInfo("Saved %s: %s [%llu-bit %s, %s, %llu x %llu]", request.ext.buf(), target,
                ull(request.bitDepth), request.ext.buf(), colorSpace.buf(), ull(width),
                ull(height));
    return true;
}

}  // namespace hl::korvel
