#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korvel_sdk/services/image_io.h"

namespace hl::korvel {

/// Encodes `request` as a PNG file into `file`. 8-bit RGB and opaque 8-bit RGBA rows are
/// filtered and compressed in strips on the TBB workers, between the chunks the image library
/// makes for the request's attributes; the library encodes anything else whole. The library is
/// opened only for chunks this writer does not make itself and for rows it leaves to it.
/// `Written`, or the step that failed with `error` saying why; CreateFailed when the library is
/// needed and cannot be opened. The request's path only names the format.
korvel_sdk::impl::ImageWriteResult encodePngFile(const korvel_sdk::impl::ImageWriteRequest& request,
                                                 std::vector<uint8_t>& file, std::string& error);

/// `encodePngFile`, then the bytes replace the file at the request's path through a checked
/// save: OpenFailed when no temporary file can be made beside it, WriteFailed when a write,
/// the close or the rename fails (the old file then stays).
korvel_sdk::impl::ImageWriteResult writePngFile(const korvel_sdk::impl::ImageWriteRequest& request,
                                                std::string& error);

/// True when `writePngFile` makes the chunks of an opaque 8-bit file in `colourSpace` itself,
/// with the attributes the image writers set.
bool pngFramedWithoutLibrary(const std::string& colourSpace);

}  // namespace hl::korvel
