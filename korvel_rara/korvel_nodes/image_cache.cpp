#include "image_cache.h"

#include "hl/path.h"
#include "korvel_sdk/color_config.h"
#include "korvel_sdk/color_processing.h"
#include "korvel_sdk/image_color_space.h"
#include "node/plug_value.h"
#include "rara/MFnDependencyNode.h"
#include "util/texture_search.h"

namespace hl::korvel_rara::nodes {

namespace {

constexpr float kEdge = 0.00001f;
constexpr float kByteScale = 0.003921569f;

}  // namespace

hl::String imageColorSpace(const hl::String& colorSpace, const hl::String& path) {
    hl::String cs = colorSpace;
    if (cs.compareNoCase("auto") == 0) {
        cs = hl::korvel_sdk::ColorConfig::parseColorSpace(path, false);
    }
    if (cs.isEmpty()) cs = hl::korvel_sdk::defaultColorSpaceOfFile(path);
    return cs;
}

bool convertToLinear(MImage& image, const hl::String& colorSpace) {
    unsigned int w = 0, h = 0;
    if (image.pixels() == nullptr || !image.getSize(w, h)) return false;
    using namespace hl::korvel_sdk::impl;
    const ColorProcessorHandle processor = createColorProcessor(
        *sharedColorConfig(), colorSpace, "linear", hl::String(), hl::String());
    if (!processor) return false;
    convertPixels(*processor, image.pixels(), int(w), int(h), 4, true);
    return true;
}

bool ImageCache::needsLoad() const {
    return image.pixels() == nullptr && (path.length() == 0 || path == "dirty");
}

void ImageCache::load(const MObject& node, const hl::String& colorSpace) {
    path = MString();
    const MObjectHandle handle(node);
    if (!handle.isValid()) return;
    MFnDependencyNode fn(node);
    const hl::String dir = getValue(fn, "dir", hl::String());
    const hl::String file = getValue(fn, "file", hl::String());
    const hl::String ext = getValue(fn, "ext", hl::String());
    path = MString(hl::Path::normalize(hl::Path::join(dir, file + ext)).buf());
    if (path.length() == 0) return;

    MString exact = path;
    findTextureFile(path, hl::StringVector(), exact);
    path = exact;
    if (path.length() == 0) {
        path = "invalid";
        return;
    }
    unsigned int w = 0, h = 0;
    if (!image.readFromFile(path, MImage::kByte) || !image.getSize(w, h)) {
        image.release();
        path = "invalid";
        return;
    }
    width = w;
    height = h;

    convertToLinear(image, imageColorSpace(colorSpace, hl::String(path.asUTF8())));
}

bool ImageCache::sample(float u, float v, MFloatVector& colour, float& alpha) const {
    const bool inside = u >= kEdge && u <= 1 - kEdge && v >= kEdge && v <= 1 - kEdge;
    const unsigned char* pixels = image.pixels();
    if (!inside || pixels == nullptr || width == 0 || height == 0) return false;
    const uint64_t x = static_cast<uint64_t>(static_cast<float>(width - 1) * u);
    const uint64_t y = static_cast<uint64_t>(static_cast<float>(height - 1) * v);
    const unsigned char* p = pixels + 4 * (x + y * width);
    colour = MFloatVector(p[0] * kByteScale, p[1] * kByteScale, p[2] * kByteScale);
    alpha = p[3] * kByteScale;
    return true;
}

}  // namespace hl::korvel_rara::nodes
