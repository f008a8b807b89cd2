#pragma once

// Test controls of the stand-in Render View: not part of the host's API.

#include <string>
#include <vector>

#include "rara/MRenderView.h"

namespace rara_host {

/// Opens or closes the Render View editor (closed after a reset).
RARA_API void setRenderEditorExists(bool exists);

/// What the Render View shows: the size of its current render and its pixels, bottom row
/// first; pixels outside any update read as zero.
struct RenderViewPicture {
    bool rendering = false;  ///< a render was started and not ended
    unsigned int width = 0, height = 0;
    std::vector<RV_PIXEL> pixels;
    std::string camera;  ///< full path of the current camera, "" when none was set
    bool tileBoundary = true;
};
RARA_API RenderViewPicture renderViewPicture();

}  // namespace rara_host
