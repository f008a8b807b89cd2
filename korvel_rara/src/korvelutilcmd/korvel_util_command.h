#pragma once

#include "hl/string.h"
#include "rara/MFnPlugin.h"
#include "rara/MPxCommand.h"

namespace hl::korvel_rara {

/// One camera to export: its transform's and its shape's names.
struct CameraTarget {
    hl::String transform;
    hl::String shape;
    /// The name used for the camera in file names.
    hl::String label() const { return transform.isEmpty() ? shape : transform; }
};

/// korvelUtil: exports the scene to native files and answers the attribute editors' queries.
class KorvelUtilCommand : public MPxCommand {
public:
    ~KorvelUtilCommand() override = default;
    static void* creator();
    static MSyntax newSyntax();
    MStatus doIt(const MArgList& args) override;
};

MStatus registerKorvelUtilCommand(MFnPlugin& plugin);
MStatus deregisterKorvelUtilCommand(MFnPlugin& plugin);

}  // namespace hl::korvel_rara
