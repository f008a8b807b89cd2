#pragma once

#include "rara/MDagPath.h"
#include "rara/MStatus.h"

/// One pixel as the Render View takes it.
struct RV_PIXEL {
    float r, g, b, a;
};

struct RV_AOV;

/// Rara's Render View window. Bounds are inclusive pixel columns and rows, rows counted from
/// the bottom. Main thread only.
class RARA_API MRenderView {
public:
    static bool doesRenderEditorExist();
    static MStatus setCurrentCamera(const MDagPath& camera);
    static MStatus startRender(unsigned int width, unsigned int height,
                               bool doNotClearBackground = false, bool immediateFeedback = false);
    static MStatus startRegionRender(unsigned int imageWidth, unsigned int imageHeight,
                                     unsigned int regionLeft, unsigned int regionRight,
                                     unsigned int regionBottom, unsigned int regionTop,
                                     bool doNotClearBackground = false,
                                     bool immediateFeedback = false);
    static MStatus updatePixels(unsigned int left, unsigned int right, unsigned int bottom,
                                unsigned int top, RV_PIXEL* pixels, bool isHdr = false,
                                int numberOfAovs = 0, RV_AOV* aovs = nullptr);
    static MStatus refresh(unsigned int left, unsigned int right, unsigned int bottom,
                           unsigned int top);
    static MStatus endRender();
    static MStatus setDrawTileBoundary(bool draw);
};
