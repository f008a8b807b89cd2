#pragma once

#include <cstdint>

#include "hl/string.h"
#include "rara/MImage.h"
#include "rara/MObject.h"
#include "rara/MString.h"
#include "rara/MValues.h"

namespace hl::korvel_rara::nodes {

/// The picture cache of one image-texture node, as references to the node's own members.
/// path: empty (nothing tried), "dirty" (naming changed), "invalid" (the last load failed) or
/// the loaded file.
struct ImageCache {
    MString& path;
    MImage& image;
    uint64_t& width;
    uint64_t& height;

    /// Whether the next sample must load the picture first.
    bool needsLoad() const;
    /// Resolves the node's "dir", "file" and "ext" to a file (Rara's texture search, then the
    /// saved scene's folder), reads it as 8-bit RGBA and converts it in place from colorSpace
    /// ("auto": told by the file name, else by its format) to linear. Failures leave "invalid".
    void load(const MObject& node, const hl::String& colorSpace);
    /// The pixel at (u, v) of the loaded picture, without filtering, into colour and alpha;
    /// false, leaving both, outside the unit square's interior or without pixels.
    bool sample(float u, float v, MFloatVector& colour, float& alpha) const;
};

/// The colour space an image's pixels are converted from: colorSpace, "auto" (case ignored)
/// resolved through the file name, then by the file's format when still empty.
hl::String imageColorSpace(const hl::String& colorSpace, const hl::String& path);

/// The picture's 8-bit RGBA pixels converted in place from the colour space to linear (alpha
/// kept); false, leaving them, without pixels or without a conversion for the pair.
bool convertToLinear(MImage& image, const hl::String& colorSpace);

}  // namespace hl::korvel_rara::nodes
