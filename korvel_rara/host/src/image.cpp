/*
 * Loads, allocates and holds one picture in memory as four-channel rows, in either bytes or
 * floats. The methods share the width, height, pixel type and two buffers, and type_ decides which
 * buffer counts: the getter for the other one returns null. Reading, creating and setting pixels
 * check their input first, then call release to drop the old picture before filling in the new
 * one.
 */
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstring>

#include "host_state.h"
#include "rara/MImage.h"

MStatus MImage::readFromFile(const MString& path, MPixelType type) {
    RARA_INJECT("MImage::readFromFile");
    if (type != kByte && type != kFloat) return MS::kInvalidParameter;
    // Colours as the file stores them, not multiplied by alpha.
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path.str(), &config);
    if (!in) {
        OIIO::geterror();  // clears the library's message; the status carries the failure
        return MS::kFailure;
    }
    const OIIO::ImageSpec& spec = in->spec();
    if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0) return MS::kFailure;
    const size_t w = static_cast<size_t>(spec.width), h = static_cast<size_t>(spec.height);
    const int nc = spec.nchannels;
    std::vector<float> file(w * h * static_cast<size_t>(nc));
    if (!in->read_image(0, 0, 0, nc, OIIO::TypeDesc::FLOAT, file.data())) return MS::kFailure;
    in->close();

    // Four channels, bottom row first: grey fills RGB, a missing alpha is opaque.
    std::vector<float> rgba(w * h * 4);
    for (size_t y = 0; y < h; ++y) {
        // Rows are flipped here: with h = 3, output row 0 reads file row 2 and output row 2 reads
        // file row 0.
        const float* src = file.data() + (h - 1 - y) * w * static_cast<size_t>(nc);
        float* dst = rgba.data() + y * w * 4;
        for (size_t x = 0; x < w; ++x, src += nc, dst += 4) {
            dst[0] = src[0];
            dst[1] = nc >= 3 ? src[1] : src[0];
            dst[2] = nc >= 3 ? src[2] : src[0];
            // Two channels mean grey plus alpha, so (0.5, 0.25) becomes (0.5, 0.5, 0.5, 0.25).
            // Channels past the fourth are skipped by the src += nc step.
            dst[3] = nc == 2 ? src[1] : nc >= 4 ? src[3] : 1.0f;
        }
    }
    // The old picture goes only once the new one is decoded, so a file that can't be opened or
    // read leaves it in place.
    release();
    width_ = static_cast<unsigned int>(w);
    height_ = static_cast<unsigned int>(h);
    type_ = type;
    if (type == kFloat) {
        floats_ = std::move(rgba);
    } else {
        bytes_.resize(rgba.size());
        // Clamping keeps the conversion within a byte, and adding 0.5 rounds to nearest: 0.5 gives
        // 128, 1.0 gives 255.
        for (size_t i = 0; i < rgba.size(); ++i)
            bytes_[i] = static_cast<unsigned char>(std::clamp(rgba[i], 0.0f, 1.0f) * 255.0f + 0.5f);
    }
    return MS::kSuccess;
}

MStatus MImage::create(unsigned int width, unsigned int height, unsigned int channels,
                       MPixelType type) {
    RARA_INJECT("MImage::create");
    if (width == 0 || height == 0 || channels != 4 || (type != kByte && type != kFloat))
        return MS::kInvalidParameter;
    release();
    width_ = width;
    height_ = height;
    type_ = type;
    // Widened before multiplying, as 70000 x 70000 pixels would overflow 32 bits.
    const size_t n = static_cast<size_t>(width) * height * 4;
    if (type == kFloat)
        floats_.assign(n, 0.0f);
    else
        bytes_.assign(n, 0);
    return MS::kSuccess;
}

MStatus MImage::getSize(unsigned int& width, unsigned int& height) const {
    RARA_INJECT("MImage::getSize");
    width = width_;
    height = height_;
    // With no picture held, the outputs are still written, as 0 x 0, next to the failure.
    return type_ == kUnknown ? MS::kFailure : MS::kSuccess;
}

unsigned char* MImage::pixels() const { return type_ == kByte ? bytes_.data() : nullptr; }

float* MImage::floatPixels() const { return type_ == kFloat ? floats_.data() : nullptr; }

MStatus MImage::setFloatPixels(const float* pixels, unsigned int width, unsigned int height,
                               unsigned int channels) {
    RARA_INJECT("MImage::setFloatPixels");
    if (!pixels || width == 0 || height == 0 || channels != 4) return MS::kInvalidParameter;
    // The old buffers are freed before the copy, so pixels must not point into this image's own
    // floats.
    release();
    width_ = width;
    height_ = height;
    type_ = kFloat;
    floats_.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
    return MS::kSuccess;
}

MStatus MImage::release() {
    RARA_INJECT("MImage::release");
    // clear alone would keep the capacity; shrink_to_fit asks for the memory back.
    bytes_.clear();
    bytes_.shrink_to_fit();
    floats_.clear();
    floats_.shrink_to_fit();
    width_ = height_ = 0;
    type_ = kUnknown;
    return MS::kSuccess;
}
