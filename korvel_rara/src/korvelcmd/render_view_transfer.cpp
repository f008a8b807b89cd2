#include "korvelcmd/render_view_transfer.h"

#include <algorithm>
#include <mutex>

#include "hl/log.h"
#include "rara/MFnDependencyNode.h"
#include "rara/MFnSurfaces.h"
#include "rara/MGlobal.h"
#include "rara/MImage.h"
#include "rara/MRenderView.h"

namespace hl::korvel_rara {

namespace {

// Lock order: the Render View mutex first, then the new-image mutex or the image mutex.
std::mutex renderViewMutex;
std::mutex newImageMutex;
bool newImage = false;
RenderViewState state;
// The transfer's images, kept from tick to tick under the Render View mutex: an image of the
// same size is copied into the storage it already has, without a fresh block to fault in.
MImage fullImage, regionImage;

/// Inclusive Render View bounds, rows counted from the bottom.
struct Bounds {
    unsigned int left = 0, right = 0, bottom = 0, top = 0;
    unsigned int width() const { return right - left + 1; }
    unsigned int height() const { return top - bottom + 1; }
};

/// The region's inside (its one-pixel border dropped) clipped to the W × H image; false when
/// nothing of it is left.
bool regionBounds(const Region& r, int64_t W, int64_t H, Bounds& out) {
    if (r.width < 3 || r.height < 3) return false;
    const int64_t x0 = std::max<int64_t>(int64_t(r.x) + 1, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(r.x) + r.width - 2, W - 1);
    const int64_t y0 = std::max<int64_t>(int64_t(r.y) + 1, 0);  // rows from the top
    const int64_t y1 = std::min<int64_t>(int64_t(r.y) + r.height - 2, H - 1);
    if (x0 > x1 || y0 > y1) return false;
    out.left = unsigned(x0);
    out.right = unsigned(x1);
    out.bottom = unsigned(H - 1 - y1);
    out.top = unsigned(H - 1 - y0);
    return true;
}

/// Copies the bounded block of the full image (bottom row first, four floats a pixel).
MStatus copyBlock(const float* full, unsigned int W, const Bounds& b, MImage& block) {
    unsigned int w = 0, h = 0;
    float* out = block.floatPixels();
    if (!out || !block.getSize(w, h) || w != b.width() || h != b.height()) {
        const MStatus status = block.create(b.width(), b.height(), 4, MImage::kFloat);
        out = block.floatPixels();
        if (!status || !out) return MS::kFailure;
    }
    for (unsigned int r = 0; r < b.height(); ++r)
        std::copy_n(full + (size_t(b.bottom + r) * W + b.left) * 4, size_t(b.width()) * 4,
                    out + size_t(r) * b.width() * 4);
    return MS::kSuccess;
}

MStatus startView(unsigned int W, unsigned int H, bool isRegion, const Bounds& b) {
    if (state.started && state.width == W && state.height == H) return MS::kSuccess;
    if (state.started) MRenderView::endRender();
    const MDagPath camera = findRaraCamera();
    if (camera.isValid()) MRenderView::setCurrentCamera(camera);
    state.started = true;
    state.width = W;
    state.height = H;
    const MStatus status = isRegion ? MRenderView::startRegionRender(W, H, b.left, b.right,
                                                                     b.bottom, b.top, true, true)
                                    : MRenderView::startRender(W, H, true, true);
    if (!status) {
        hl::logError("An error occurred in !MRenderView::startRender.");
        return MS::kFailure;
    }
    MRenderView::setDrawTileBoundary(false);
    return MS::kSuccess;
}

}  // namespace

void setNewImage() {
    std::lock_guard<std::mutex> lock(newImageMutex);
    newImage = true;
}

bool hasNewImage() {
    std::lock_guard<std::mutex> lock(newImageMutex);
    return newImage;
}

void clearNewImage() {
    std::lock_guard<std::mutex> lock(newImageMutex);
    newImage = false;
}

void resetRenderView() {
    std::lock_guard<std::mutex> lock(renderViewMutex);
    state.started = false;
    state.width = state.height = 0;
}

void markRegionChanged() {
    std::lock_guard<std::mutex> lock(renderViewMutex);
    state.regionChanged = true;
}

void changeRegion(const std::function<void()>& edit) {
    std::lock_guard<std::mutex> lock(renderViewMutex);
    edit();
    state.regionChanged = true;
}

RenderViewState renderViewState() {
    std::lock_guard<std::mutex> lock(renderViewMutex);
    return state;
}

MDagPath findRaraCamera() {
    const hl::korvel_sdk::Node camera = sharedScene().camera();
    const hl::String name = camera ? camera.name() : hl::String();
    if (name.isEmpty()) return MDagPath();
    for (MItDag it(MItDag::kDepthFirst, MFn::kCamera); !it.isDone(); it.next()) {
        MDagPath path;
        if (!it.getPath(path)) continue;
        MFnCamera fn(path.node());
        if (hl::String(fn.name().asUTF8()) == name) return path;
    }
    return MDagPath();
}

MStatus updateRenderView() {
    std::lock_guard<std::mutex> lock(renderViewMutex);
    if (MGlobal::raraState() != MGlobal::kInteractive || !hasNewImage()) return MS::kSuccess;
    if (!sharedEngine().running()) return MS::kSuccess;
    const hl::korvel_sdk::Node beauty = sharedScene().beautyPass();
    if (!beauty) return MS::kFailure;

    MImage& full = fullImage;
    if (!sharedRenderer().passImage(beauty.name(), state.currentRegion, full)) return MS::kSuccess;
    unsigned int W = 0, H = 0;
    if (!full.getSize(W, H) || W == 0 || H == 0) return MS::kSuccess;
    float* pixels = full.floatPixels();
    if (!pixels) return MS::kFailure;

    // a region change holds back images of the region shown before it
    const Region& R = state.currentRegion;
    const bool hasRegion = R.width != 0 || R.height != 0;
    const bool isRegion = hasRegion || state.regionChanged;
    if (state.regionChanged && hasRegion && R == state.lastRegion) return MS::kSuccess;
    if (state.regionChanged) {
        state.lastRegion = R;
        state.regionChanged = false;
    }

    Bounds b{0, W - 1, 0, H - 1};
    if (hasRegion) {
        // a region reaching outside the image is clipped; one with nothing inside sends nothing
        if (!regionBounds(R, W, H, b)) return MS::kSuccess;
        if (!copyBlock(pixels, W, b, regionImage)) return MS::kFailure;
        pixels = regionImage.floatPixels();
    }
    if (!startView(W, H, isRegion, b)) return MS::kFailure;

    if (!MRenderView::updatePixels(b.left, b.right, b.bottom, b.top,
                                   reinterpret_cast<RV_PIXEL*>(pixels), false, 0, nullptr)) {
        hl::logError("An error occurred in !MRenderView::updatePixels.");
        return MS::kFailure;
    }
    if (!MRenderView::refresh(b.left, b.right, b.bottom, b.top)) {
        hl::logError("An error occurred in !MRenderView::refresh.");
        return MS::kFailure;
    }
    return MS::kSuccess;
}

void renderViewTick(float, float, void*) {
    if (!hasNewImage()) return;
    if (!MRenderView::doesRenderEditorExist()) return;
    if (updateRenderView()) clearNewImage();
}

}  // namespace hl::korvel_rara
