#pragma once

#include <cstdint>
#include <string>

#include "hl/string.h"
#include "korvel_sdk/services/image_io.h"

namespace hl::korvel {

/// What is left of a writer's request once the path is checked and the bit depth forced.
struct ImageFileRequest {
    hl::String path;
    hl::String fileName;  ///< with its extension
    hl::String ext;       ///< upper case
    uint64_t bitDepth = 0;
};

/// Checks the path and the image and forces the bit depth the format can hold (one warning when
/// it changes; one for an unknown extension). False after one error line.
bool checkImageFileRequest(const hl::String& path, const void* pixels, uint32_t width,
                           uint32_t height, uint64_t bitDepth, ImageFileRequest& request);

/// Whether the file's pixels are integers, which hold at most 1: 8 bits, or 16 bits in any
/// format but EXR (whose 16 bits are half floats). Float pixels keep values above 1.
bool holdsIntegerPixels(const ImageFileRequest& request);

/// Whether a file written to `path` at `bitDepth` (forced as the writers force it) holds float
/// pixels, and so the values above 1 that an image generated for it keeps.
bool holdsFloatPixels(const hl::String& path, uint64_t bitDepth);

/// The colour space asked for: "auto" counts as none; none takes the one named in the file
/// name. Empty when neither gives one.
hl::String requestedColorSpace(const hl::String& colorSpace, const hl::String& fileName);

/// PNG, JPG, BMP and TGA: formats whose default colour space is sRGB.
bool isDisplayFormat(const hl::String& ext);

/// The colour space of a file whose request names none, the same for both solvers' writers:
/// "sRGB" for the display formats, "linear" for the others (whatever the depth), since EXR and
/// HDR headers read back as linear whatever they were given.
hl::String defaultColorSpace(const hl::String& ext);

/// Whether writing opaque pixels to `path` at `bitDepth` in `colorSpace` (resolved as the
/// image writers resolve it) needs the image library.
bool imageFileNeedsLibrary(const hl::String& path, uint64_t bitDepth, const hl::String& colorSpace);

/// Writes `file` to its path through `hl::fs::ReplacingWrite`, so a failure leaves the old file:
/// the image is encoded in memory and then saved, so a JPEG write never meets the disk inside
/// the JPEG library; TIFF and formats that cannot go to memory are written by the image library
/// into the save's temporary file. `Written`, or the step that failed with `why`; CreateFailed
/// for a format nothing can write.
korvel_sdk::impl::ImageWriteResult saveImageFile(korvel_sdk::impl::ImageWriteRequest file,
                                                 std::string& why);

/// Writes width x height pixels of `channels` channels (8-bit when the depth is 8, else float)
/// to a temporary file beside the target, renamed over it when complete, with the standard
/// attributes; logs the "Saved" line. False after one error line; the old file then stays.
bool writeImagePixels(const ImageFileRequest& request, uint32_t width, uint32_t height,
                      int channels, const void* pixels, const hl::String& colorSpace);

}  // namespace hl::korvel
