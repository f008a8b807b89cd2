#pragma once

#include "hl/export.h"
#include "hl/refcounted.h"
#include "korvel_sdk/interfaces/i_svg.h"

/// A new, cleared SVG image with a reference count of 0; the caller takes the first reference.
HL_C_API hl::korvel_sdk::interfaces::ISvg* impl_createSvg();

namespace hl::korvel_sdk {

/// SVG text rendered to a bitmap of a requested size, 4 bytes a pixel, rows packed top first,
/// straight (not premultiplied) colours. With bgr false the bytes of a pixel are blue, green,
/// red, alpha; with bgr true red, green, blue, alpha. Copies share one image; one image is not
/// to be used from several threads at once.
class HL_API Svg : public RefersTo<interfaces::ISvg> {
public:
    /// A new, empty image (never null).
    Svg();
    Svg(interfaces::ISvg* p);
    Svg(const Svg& other);
    Svg& operator=(const Svg& other);
    Svg& operator=(interfaces::ISvg* p);
    ~Svg() override;

    /// Renders the text (an empty text renders the remembered one again) at width x height,
    /// sizes below 10 raised to 10, the picture stretched to fill the bitmap, over the
    /// background 0xRRGGBBAA (0: transparent). False with `status` saying why.
    bool render(int width, int height, String svg, unsigned int bg, bool bgr);
    void clear();
    String svg() const;
    bool ok() const;
    String status() const;
    /// Bitmap size; 0 without a bitmap, -1 on a null handle.
    int xres() const;
    int yres() const;
    /// The pixels as Rgba8 elements; valid until the next render, clear or destruction.
    BufRef buf();
    unsigned int bg() const;
    bool bgr() const;
    /// Exchanges red and blue in every pixel and flips `bgr`; false when there is no bitmap.
    bool swapRB();
    /// The pixel's four bytes in memory order; coordinates are clamped to the bitmap.
    math::Rgba8 getPixel(int x, int y) const;
    /// Writes the bitmap as an 8-bit RGBA PNG (the path must end in ".png", any case).
    bool write(String path) const;
};

}  // namespace hl::korvel_sdk
