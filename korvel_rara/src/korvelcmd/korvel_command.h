#pragma once

#include "hl/string.h"
#include "rara/MFnPlugin.h"
#include "rara/MPxCommand.h"

namespace hl::korvel_rara {

/// korvel: opens the scene in korvel_gui and shows the node help; renders and drives IPR once
/// the shared renderer is part of the plug-in.
class KorvelCommand : public MPxCommand {
public:
    ~KorvelCommand() override = default;
    static void* creator();
    static MSyntax newSyntax();
    MStatus doIt(const MArgList& args) override;

    static MStatus registerCommand(MFnPlugin& plugin);
    static MStatus deregisterCommand(MFnPlugin& plugin);
};

/// Where "auto" writes the scene: beside the scene file, or "untitled.ksx" in the user's output
/// folder; false when that folder does not exist.
bool resolveOutputPath(const MString& which, hl::String& out);
/// The scene name for rendered files; in batch "shot_010_v2.ma" names "shot_010".
hl::String renderSceneName(bool batch);

}  // namespace hl::korvel_rara
