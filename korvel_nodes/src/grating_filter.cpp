// gratingFilter: the lens filter whose image (white, with opaque grating lines) the aperture
// diffraction takes as the grating's transmittance. Prep draws it; Eval hands it out.
#include <cmath>

#include "hl/log.h"
#include "korvel/core/image/grating_image_lock.h"
#include "korvel_nodes.h"

using namespace hl::korvel_nodes;

namespace {

enum class Pattern { Parallel, Star4, Star6, Star8, Random, Invalid };

// The match is exact and case-sensitive; anything else becomes Invalid, which Prep logs instead of
// drawing.
Pattern patternOf(const hl::String& type) {
    if (type == "parallel") return Pattern::Parallel;
    if (type == "4star") return Pattern::Star4;
    if (type == "6star") return Pattern::Star6;
    if (type == "8star") return Pattern::Star8;
    if (type == "random") return Pattern::Random;
    return Pattern::Invalid;
}

// The grey of the lines: 0 for opaque (opacity 100) to 255 for invisible (opacity 0).
uint8_t lineValue(double opacity) {
    // Opacity 50 gives 127.5, cut to 127. Values above 100 go negative and end as 0, and those
    // below 0 are held at 255, so the narrowing cast stays in range.
    const double v = std::trunc(255.0 - opacity * 2.5500000000000003);
    return v > 0 ? uint8_t(v < 255 ? v : 255) : 0;
}

// The largest side offered; a larger stored one would ask for gigabytes.
constexpr uint32_t kMaxResolution = 8192;

}  // namespace

std::mutex& hl::korvel::gratingImageMutex() {
    // A function-local static is built once, on first use, even when threads race; every
    // gratingFilter node shares this one lock.
    static std::mutex m;
    return m;
}

bool gratingFilterInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<GratingFilterNodeInfo>(node, userData);
}

bool gratingFilterPrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<GratingFilterNodeInfo>(node, userData)) return false;
    auto* r = static_cast<GratingFilterNodeInfo*>(userData);
    // The lens effect may be copying the image (an in-place lens edit prepares this node).
    std::lock_guard<std::mutex> lock(hl::korvel::gratingImageMutex());
    // Everything from here runs under the lock, because the drawing functions recreate the image
    // and its old pixels may go away.
    const Pattern pattern = patternOf(r->type.value);
    if (pattern == Pattern::Invalid) {
        hl::logError("Invalid gratingFilter type: %s", r->type.value.buf());
        return true;
    }
    const uint32_t resolution = uint32_t(r->resolution.value);
    const uint32_t thickness = uint32_t(r->lineThickness.value);
    const uint32_t spacing = uint32_t(r->lineSpacing.value);
    const uint8_t value = lineValue(r->opacity.value);
    // At the limit of 8192 a square image takes 8192 * 8192 * 3 bytes, about 201 MB. A larger
    // request drops the earlier image, while a bad type or zero spacing returns with it untouched.
    if (resolution > kMaxResolution) {
        hl::logError("Invalid gratingFilter resolution: %u", resolution);
        r->image.release();
        return true;
    }
    // Random lines ignore the spacing, so zero is accepted there; a grid steps by it and could not
    // advance.
    if (pattern != Pattern::Random && spacing == 0) {
        hl::logError("Invalid gratingFilter line spacing: %u", spacing);
        return true;
    }
    const hl::korvel::uint2 size{resolution, resolution};
    switch (pattern) {
        case Pattern::Parallel:
            drawGratingParallel(r->image, size, thickness, spacing, value);
            break;
        case Pattern::Star4:
            drawGratingStar4(r->image, size, thickness, spacing, value);
            break;
        case Pattern::Star6:
            drawGratingStar6(r->image, size, thickness, spacing, value);
            break;
        case Pattern::Star8:
            drawGratingStar8(r->image, size, thickness, spacing, value);
            break;
        case Pattern::Random:
            drawGratingRandom(r->image, size, uint32_t(r->randomLines.value));
            break;
        case Pattern::Invalid:
            break;
    }
    return true;
}

bool gratingFilterEval(EvalCtx* ctx, void* out) {
    const GratingFilterNodeInfo* r = nodeInfoOf<GratingFilterNodeInfo>(ctx);
    if (!r || !r->outBuffer.is(ctx) || !out) return false;
    // The buffer borrows the record's pixels: the receiver must not free them, and the pointer
    // holds only until the next Prep redraws or the record is freed.
    hl::BufRef b;
    b.ptr = r->image.data;
    b.type = hl::DataType::Rgb8;
    // Counted from the image rather than the resolution input, because star grids round the side
    // up to a multiple of the spacing: 1000 with spacing 300 becomes 1200.
    b.count = uint64_t(r->image.width) * r->image.height;
    b.stride = 3;
    b.offset = 0;
    b.takeOwnership = false;
    return writeResult(out, b);
}

bool gratingFilterFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
