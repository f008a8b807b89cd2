#pragma once

#include "rara/MFragmentManager.h"
#include "rara/MTextureManager.h"

namespace MHWRender {

/// Viewport 2.0's renderer; absent when the host draws no viewport (a test switches it off).
class RARA_API MRenderer {
public:
    /// The renderer, or null when there is none.
    static MRenderer* theRenderer(bool initializeRenderer = true);
    MFragmentManager* getFragmentManager() const;
    MTextureManager* getTextureManager() const;
};

}  // namespace MHWRender
