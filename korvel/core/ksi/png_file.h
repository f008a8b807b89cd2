#pragma once

#include <string>

#include "korvel_sdk/services/image_io.h"

namespace hl::korvel {

/// Writes `request` as a PNG file. 8-bit RGB and opaque 8-bit RGBA rows are filtered and
/// compressed in strips on the TBB workers, between the chunks the image library writes for the
/// request's attributes; the library writes anything else whole. The library is opened only
/// for chunks this writer does not make itself and for rows it leaves to it. `Written`, or the
/// step that failed with `error` saying why (the caller removes what a failed write left);
/// CreateFailed when the library is needed and cannot be opened.
korvel_sdk::impl::ImageWriteResult writePngFile(const korvel_sdk::impl::ImageWriteRequest& request,
                                                std::string& error);

/// True when `writePngFile` makes the chunks of an opaque 8-bit file in `colourSpace` itself,
/// with the attributes the image writers set.
bool pngFramedWithoutLibrary(const std::string& colourSpace);

}  // namespace hl::korvel
