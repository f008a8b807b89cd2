#pragma once

#include <vector>

#include "rara/MString.h"

/// An RGBA picture in memory, four channels, rows kept bottom row first.
class RARA_API MImage {
public:
    enum MPixelType { kUnknown = 0, kByte = 1, kFloat = 2 };
    MImage() = default;
    /// Reads any file OpenImageIO reads, as 8-bit (kByte) or float pixels.
    MStatus readFromFile(const MString& path, MPixelType type = kByte);
    MStatus create(unsigned int width, unsigned int height, unsigned int channels = 4,
                   MPixelType type = kByte);
    MStatus getSize(unsigned int& width, unsigned int& height) const;
    /// Null unless the picture holds 8-bit pixels.
    unsigned char* pixels() const;
    /// Null unless the picture holds float pixels.
    float* floatPixels() const;
    /// Copies the pixels in (width × height × channels floats).
    MStatus setFloatPixels(const float* pixels, unsigned int width, unsigned int height,
                           unsigned int channels = 4);
    MPixelType pixelType() const { return type_; }
    unsigned int depth() const { return type_ == kFloat ? 4u : type_ == kByte ? 1u : 0u; }
    MStatus release();

private:
    MPixelType type_ = kUnknown;
    unsigned int width_ = 0, height_ = 0;
    mutable std::vector<unsigned char> bytes_;
    mutable std::vector<float> floats_;
};
