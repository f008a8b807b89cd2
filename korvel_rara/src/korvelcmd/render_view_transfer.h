#pragma once

#include "rara/MDagPath.h"
#include "rara/MStatus.h"
#include "renderer/renderer.h"

namespace hl::korvel_rara {

/// The Render View render this plug-in started, guarded by the Render View mutex.
struct RenderViewState {
    bool started = false;
    uint32_t width = 0, height = 0;
    bool regionChanged = false;
    Region lastRegion{};
    Region currentRegion{};
};

/// Raised by the renderer's image thread; the Render View timer picks the image up.
void setNewImage();
/// Whether an image arrived since a tick last transferred one.
bool hasNewImage();
/// Lowers the flag once an image was transferred.
void clearNewImage();
/// Forgets the started Render View render, so the next transfer starts one.
void resetRenderView();
/// Marks an IPR region change: images of the region recorded last are held back.
void markRegionChanged();
/// A copy of the state, read under its mutex (for the command and tests).
RenderViewState renderViewState();

/// The Rara camera whose name the engine scene's camera carries; invalid when none.
MDagPath findRaraCamera();
/// Copies the newest beauty image into the Render View, starting its render when needed.
MStatus updateRenderView();
/// The 0.033 s timer: transfers a new image once the Render View editor exists.
void renderViewTick(float elapsedTime, float lastTime, void* clientData);

}  // namespace hl::korvel_rara
