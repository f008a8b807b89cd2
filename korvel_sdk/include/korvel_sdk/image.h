#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/math.h"
#include "korvel_sdk/handle.h"

namespace hl::korvel_sdk {

/// A rendered picture: size, region and two pixel buffers (RGBA8 and float RGB) that the
/// producer owns and keeps alive while any handle refers to the image. Never changes.
class HL_API Image : public hl::RefersTo<hl::IRefCounted> {
public:
    /// An empty image: no size, no region, no pixels.
    Image();
    Image(uint64_t width, uint64_t height, hl::math::RgbaT<unsigned char>* rgba8,
          hl::math::RgbT<float>* rgbf);
    Image(uint64_t width, uint64_t height, hl::math::RegionT<int> region,
          hl::math::RgbaT<unsigned char>* rgba8, hl::math::RgbT<float>* rgbf);
    HL_KORVEL_HANDLE_BASICS(Image, hl::IRefCounted)

    // Queries expect an image object (every constructor but the raw-pointer one makes one).
    uint64_t width() const;
    uint64_t height() const;
    hl::math::RegionT<int> region() const;
    hl::math::RgbaT<unsigned char>* rgba8() const;
    hl::math::RgbT<float>* rgbf() const;
    /// Both sizes non-zero and both pixel pointers set.
    bool isValid() const;
};

}  // namespace hl::korvel_sdk
