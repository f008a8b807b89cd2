#pragma once

#include "rara/MHWRender.h"
#include "rara/MObject.h"
#include "rara/MString.h"

namespace hl::korvel_rara::nodes {

/// Base of the texture overrides that draw with shade fragments of their own. The fragment name
/// stays empty until the type's fragments are known to the renderer.
class ShadingNodeOverride : public MHWRender::MPxShadingNodeOverride {
public:
    explicit ShadingNodeOverride(const MObject& node)
        : MHWRender::MPxShadingNodeOverride(node), node(node) {}

    MHWRender::DrawAPI supportedDrawAPIs() const override { return MHWRender::kAllDevices; }
    MString fragmentName() const override { return fragment; }

protected:
    MObject node;
    MString fragment;
};

}  // namespace hl::korvel_rara::nodes
