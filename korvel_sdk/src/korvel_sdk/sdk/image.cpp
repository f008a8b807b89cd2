/*
 * Keeps an image's size, region and two pixel pointers in one reference-counted object. The
 * constructors all end in makeImage, and the accessors read the fields back through data(). Pixels
 * are neither copied nor freed, so the buffers must outlive every use of them through an Image.
 */
#include "korvel_sdk/image.h"

namespace hl::korvel_sdk {

namespace impl {

/// The image object: a description of pixels someone else owns.
class ImageData : public hl::RefCounted {
public:
    uint64_t width = 0;
    uint64_t height = 0;
    hl::math::RegionT<int> region;
    hl::math::RgbaT<unsigned char>* rgba8 = nullptr;
    hl::math::RgbT<float>* rgbf = nullptr;

protected:
    // Protected, so outside code cannot delete the object directly and has to release its
    // reference.
    ~ImageData() override = default;
};

}  // namespace impl

namespace {

impl::ImageData* makeImage(uint64_t width, uint64_t height, hl::math::RegionT<int> region,
                           hl::math::RgbaT<unsigned char>* rgba8, hl::math::RgbT<float>* rgbf) {
    auto* image = new impl::ImageData();
    image->width = width;
    image->height = height;
    image->region = region;
    image->rgba8 = rgba8;
    image->rgbf = rgbf;
    return image;
}

// The cast is unchecked and relies on the constructors below, which store an ImageData.
const impl::ImageData* data(const hl::IRefCounted* p) {
    return static_cast<const impl::ImageData*>(p);
}

}  // namespace

// Even an empty Image gets an ImageData, which is why the accessors read it without a null test.
Image::Image() : Image(0, 0, hl::math::RegionT<int>{}, nullptr, nullptr) {}
Image::Image(uint64_t width, uint64_t height, hl::math::RgbaT<unsigned char>* rgba8,
             hl::math::RgbT<float>* rgbf)
    : Image(width, height, hl::math::RegionT<int>{}, rgba8, rgbf) {}
Image::Image(uint64_t width, uint64_t height, hl::math::RegionT<int> region,
             hl::math::RgbaT<unsigned char>* rgba8, hl::math::RgbT<float>* rgbf)
    : RefersTo(makeImage(width, height, region, rgba8, rgbf)) {}

uint64_t Image::width() const { return data(m_ptr)->width; }
uint64_t Image::height() const { return data(m_ptr)->height; }
hl::math::RegionT<int> Image::region() const { return data(m_ptr)->region; }
hl::math::RgbaT<unsigned char>* Image::rgba8() const { return data(m_ptr)->rgba8; }
hl::math::RgbT<float>* Image::rgbf() const { return data(m_ptr)->rgbf; }
bool Image::isValid() const {
    const impl::ImageData* d = data(m_ptr);
    // Both buffers are required: an image with only one of them is not valid, though its size can
    // still be read. The region is not looked at.
    return d->width != 0 && d->height != 0 && d->rgba8 && d->rgbf;
}

}  // namespace hl::korvel_sdk
