#pragma once

#include "rara/MDagPath.h"

/// The active viewport; its camera is the one the test set (rara_host::setActiveViewCamera).
class RARA_API M3dView {
public:
    M3dView() = default;
    static M3dView active3dView(MStatus* status = nullptr);
    MStatus getCamera(MDagPath& camera);
};

class RARA_API MCommonSystemUtils {
public:
    /// The process environment; "" for an unset variable.
    static MString getEnv(const MString& name, MStatus* status = nullptr);
};
