#pragma once

#include <cstdint>

#include "rara/MString.h"
#include "rara/MSyntax.h"

namespace hl::korvel_rara {

/// The korvel command's flags of the running call; every parse rewrites all of them.
struct KorvelCommandFlags {
    bool renderInGui = false;
    bool exportKsa = false;
    bool render = false;
    bool renderRegion = false;
    bool batch = false;
    bool sequence = false;
    bool iprStart = false;
    MString camera;
    MString saveToRenderView;
    bool iprQuit = false;
    bool iprPause = false;
    bool iprResume = false;
    bool iprRefresh = false;
    bool iprChangeRegion = false;
    bool allRenderableCameras = false;
    bool htmlHelp = false;
    uint32_t width = 0, height = 0;
    uint32_t left = 0, right = 0, top = 0, bottom = 0;
};

/// The one record the command's steps read.
KorvelCommandFlags& korvelCommandFlags();
/// The 22 flags in their fixed order, stopping at the first one refused.
MSyntax korvelCommandSyntax();
/// Reads the arguments into flags, reset first; the parser's failure is reported and returned.
MStatus parseKorvelFlags(const MSyntax& syntax, const MArgList& args, KorvelCommandFlags& flags);

}  // namespace hl::korvel_rara
