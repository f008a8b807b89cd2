#pragma once

#include <string>

#include "korvel_sdk/services/image_io.h"

namespace hl::korvel {

/// Writes `request` as a PNG file. 8-bit RGB and opaque 8-bit RGBA rows are filtered and
/// compressed in strips on the TBB workers, between the chunks the image library writes for the
/// request's attributes; the library writes anything else whole. `Written`, or the step that
/// failed with `error` saying why (the caller removes what a failed write left).
korvel_sdk::impl::ImageWriteResult writePngFile(const korvel_sdk::impl::ImageIoApi& io,
                                                const korvel_sdk::impl::ImageWriteRequest& request,
                                                std::string& error);

}  // namespace hl::korvel
