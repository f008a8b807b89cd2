#pragma once

#include <string>
#include <vector>

#include "rara/MString.h"

namespace MHWRender {

class MTextureUpdateRegion;

/// A texture of the viewport: 8-bit RGBA pixels, rows bottom row first (as MImage keeps them).
class RARA_API MTexture {
public:
    /// Replaces the pixels (width × height × 4 bytes at pixelData).
    MStatus update(const void* pixelData, bool generateMipMaps, unsigned int rowPitch = 0,
                   MTextureUpdateRegion* region = nullptr);

    // Layer internals.
    MTexture(std::string path, unsigned int width, unsigned int height,
             std::vector<unsigned char> pixels)
        : path_(std::move(path)), width_(width), height_(height), pixels_(std::move(pixels)) {}
    const std::string& path() const { return path_; }
    unsigned int width() const { return width_; }
    unsigned int height() const { return height_; }
    const std::vector<unsigned char>& pixels() const { return pixels_; }
    int updates() const { return updates_; }

private:
    std::string path_;
    unsigned int width_, height_;
    std::vector<unsigned char> pixels_;
    int updates_ = 0;
};

/// What a texture parameter of a shader is set to; an empty assignment holds no texture.
struct RARA_API MTextureAssignment {
    MTexture* texture = nullptr;
};

class RARA_API MTextureManager {
public:
    /// The texture of the file: the one held already (one more reference) or read anew through
    /// OpenImageIO; null for an empty path or an unreadable file. Each acquisition is released
    /// once; the last release destroys the texture.
    MTexture* acquireTexture(const MString& filePath, const MString& contextNodeFullName,
                             int mipmapLevels = 0, bool useExposureControl = true,
                             const MString& layerName = MString(), int alphaChannelIdx = -1);
    void releaseTexture(MTexture* texture) const;
};

}  // namespace MHWRender
