/*
 * Declares a purely virtual, reference-counted interface for turning SVG text into a bitmap and
 * reading back its state, pixels and status.
 */
#pragma once

#include <cstdint>

#include "hl/bufref.h"
#include "hl/math.h"
#include "hl/refcounted.h"
#include "hl/string.h"

namespace hl::korvel_sdk::interfaces {

/// An SVG text rendered to a 32-bit bitmap; see `hl::korvel_sdk::Svg`.
class HL_API ISvg : public hl::IRefCounted {
public:
    virtual bool render(int width, int height, hl::String svg, unsigned int bg, bool bgr) = 0;
    virtual void clear() = 0;
    virtual hl::String svg() const = 0;
    virtual bool ok() const = 0;
    virtual hl::String status() const = 0;
    virtual int xres() const = 0;
    virtual int yres() const = 0;
    // Not const, unlike the other getters, so it cannot be called through a const ISvg.
    virtual hl::BufRef buf() = 0;
    virtual unsigned int bg() const = 0;
    virtual bool bgr() const = 0;
    virtual bool swapRB() = 0;
    // Returned by value: changing the result leaves the bitmap untouched.
    virtual hl::math::Rgba8 getPixel(int x, int y) const = 0;
    virtual bool write(hl::String path) const = 0;
};

}  // namespace hl::korvel_sdk::interfaces
