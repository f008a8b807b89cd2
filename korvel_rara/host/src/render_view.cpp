/*
 * Keeps one in-memory picture that the MRenderView calls write and that tests read as a copy. Each
 * call that returns a status first goes through enter(), which checks the thread, journals the
 * call and may hand back an injected failure; only then is pictureLock taken and the picture
 * touched. A render is opened by startRender or startRegionRender, which need the editor to exist,
 * is filled by updatePixels and is closed by endRender. Outside that span updatePixels, refresh
 * and endRender fail.
 */
#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>

#include "host_state.h"
#include "rara/MRenderView.h"
#include "rara/render_view_control.h"
#include "render_view_state.h"

using namespace rara_host::detail;

namespace {

// Guarded because tests read the picture while the plug-in works on the main thread.
std::mutex pictureLock;
// Guarded by pictureLock like the picture. While it is false, begin() refuses to open a render.
bool editorExists = false;
rara_host::RenderViewPicture picture;

std::string bounds(unsigned int l, unsigned int r, unsigned int b, unsigned int t) {
    return std::to_string(l) + " " + std::to_string(r) + " " + std::to_string(b) + " " +
           std::to_string(t);
}

/// Journals the call and refuses it off the main thread or when a failure is injected.
MStatus enter(const char* call, const std::string& text) {
    requireMainThread(call);
    // Journalled before the injection is looked up, so a call that is made to fail still shows in
    // the journal.
    record(call, text);
    MStatus status;
    if (injected(call, status)) return status;
    return MS::kSuccess;
}

// Bounds are inclusive: in a picture 640 wide, right may be at most 639. The values are unsigned,
// so there is no lower bound to test, and a picture of zero width admits no rectangle. Reads the
// picture, so the caller must hold pictureLock.
bool insidePicture(unsigned int l, unsigned int r, unsigned int b, unsigned int t) {
    return l <= r && b <= t && r < picture.width && t < picture.height;
}

// Opens a render with every pixel zeroed; a render that is already open is simply replaced. The
// caller must hold pictureLock, which is not recursive, so begin() must not take it itself.
MStatus begin(unsigned int width, unsigned int height) {
    if (!editorExists || width == 0 || height == 0) return MS::kFailure;
    picture.rendering = true;
    picture.width = width;
    picture.height = height;
    // Widening the first factor makes the product a size_t rather than an unsigned int.
    picture.pixels.assign(size_t(width) * height, RV_PIXEL{0, 0, 0, 0});
    return MS::kSuccess;
}

}  // namespace

namespace rara_host::detail {

void resetRenderView() {
    std::lock_guard<std::mutex> lock(pictureLock);
    editorExists = false;
    picture = rara_host::RenderViewPicture();
}

}  // namespace rara_host::detail

bool MRenderView::doesRenderEditorExist() {
    requireMainThread("MRenderView::doesRenderEditorExist");
    std::lock_guard<std::mutex> lock(pictureLock);
    return editorExists;
}

MStatus MRenderView::setCurrentCamera(const MDagPath& camera) {
    const std::string path = camera.fullPathName().asUTF8();
    const MStatus status = enter("MRenderView::setCurrentCamera", path);
    if (!status) return status;
    if (!camera.isValid()) return MS::kInvalidParameter;
    std::lock_guard<std::mutex> lock(pictureLock);
    picture.camera = path;
    return MS::kSuccess;
}

MStatus MRenderView::startRender(unsigned int width, unsigned int height, bool, bool) {
    const MStatus status =
        enter("MRenderView::startRender", std::to_string(width) + " " + std::to_string(height));
    if (!status) return status;
    std::lock_guard<std::mutex> lock(pictureLock);
    return begin(width, height);
}

MStatus MRenderView::startRegionRender(unsigned int imageWidth, unsigned int imageHeight,
                                       unsigned int regionLeft, unsigned int regionRight,
                                       unsigned int regionBottom, unsigned int regionTop, bool,
                                       bool) {
    const MStatus status =
        enter("MRenderView::startRegionRender",
              std::to_string(imageWidth) + " " + std::to_string(imageHeight) + " " +
                  bounds(regionLeft, regionRight, regionBottom, regionTop));
    if (!status) return status;
    std::lock_guard<std::mutex> lock(pictureLock);
    if (begin(imageWidth, imageHeight) != MS::kSuccess) return MS::kFailure;
    // Must follow begin(), because the region is measured against the picture size that begin()
    // has just set. The region itself is not stored.
    if (!insidePicture(regionLeft, regionRight, regionBottom, regionTop))
        return MS::kInvalidParameter;
    return MS::kSuccess;
}

MStatus MRenderView::updatePixels(unsigned int left, unsigned int right, unsigned int bottom,
                                  unsigned int top, RV_PIXEL* pixels, bool, int, RV_AOV*) {
    const MStatus status = enter("MRenderView::updatePixels", bounds(left, right, bottom, top));
    if (!status) return status;
    std::lock_guard<std::mutex> lock(pictureLock);
    if (!picture.rendering || !pixels || !insidePicture(left, right, bottom, top))
        return MS::kInvalidParameter;
    // The source holds just the rectangle, row after row without gaps. For left 2, right 4, bottom
    // 1, top 2 in a picture 10 wide, w is 3: source pixels 0 to 2 go to 12 to 14, and 3 to 5 go to
    // 22 to 24.
    const unsigned int w = right - left + 1;
    for (unsigned int row = bottom; row <= top; ++row)
        std::copy_n(pixels + size_t(row - bottom) * w, w,
                    picture.pixels.begin() + std::ptrdiff_t(size_t(row) * picture.width + left));
    return MS::kSuccess;
}

MStatus MRenderView::refresh(unsigned int left, unsigned int right, unsigned int bottom,
                             unsigned int top) {
    const MStatus status = enter("MRenderView::refresh", bounds(left, right, bottom, top));
    if (!status) return status;
    std::lock_guard<std::mutex> lock(pictureLock);
    // Only checks the rectangle; the picture was already changed by updatePixels.
    return picture.rendering && insidePicture(left, right, bottom, top)
               ? MStatus(MS::kSuccess)
               : MStatus(MS::kInvalidParameter);
}

MStatus MRenderView::endRender() {
    const MStatus status = enter("MRenderView::endRender", "");
    if (!status) return status;
    std::lock_guard<std::mutex> lock(pictureLock);
    // A second endRender in a row fails here. Size and pixels stay readable after the render is
    // closed.
    if (!picture.rendering) return MS::kFailure;
    picture.rendering = false;
    return MS::kSuccess;
}

MStatus MRenderView::setDrawTileBoundary(bool draw) {
    const MStatus status = enter("MRenderView::setDrawTileBoundary", draw ? "true" : "false");
    if (!status) return status;
    std::lock_guard<std::mutex> lock(pictureLock);
    picture.tileBoundary = draw;
    return MS::kSuccess;
}

namespace rara_host {

void setRenderEditorExists(bool exists) {
    std::lock_guard<std::mutex> lock(pictureLock);
    editorExists = exists;
}

RenderViewPicture renderViewPicture() {
    std::lock_guard<std::mutex> lock(pictureLock);
    return picture;
}

}  // namespace rara_host
