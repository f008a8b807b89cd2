#pragma once

#include "hl/string.h"
#include "rara/MFnPlugin.h"
#include "rara/MPxCommand.h"

namespace hl::korvel_rara {

/// korvel: renders Rara cameras to image files, drives IPR on the shared renderer, opens the
/// scene in korvel_gui and shows the node help.
class KorvelCommand : public MPxCommand {
public:
    ~KorvelCommand() override = default;
    static void* creator();
    static MSyntax newSyntax();
    MStatus doIt(const MArgList& args) override;

    /// The command and its Render View timer; the timer's status is returned.
    static MStatus registerCommand(MFnPlugin& plugin);
    /// The command and the timer; the status of removing the timer is returned.
    static MStatus deregisterCommand(MFnPlugin& plugin);
    /// Takes down what registerCommand managed to register, quietly: a load that fails later
    /// leaves nothing of the module behind.
    static void undoRegistration(MFnPlugin& plugin);
};

/// Where "auto" writes the scene: beside the scene file, or "untitled.ksx" in the user's output
/// folder; false when that folder does not exist.
bool resolveOutputPath(const MString& which, hl::String& out);
/// The scene name for rendered files; in batch "shot_010_v2.ma" names "shot_010".
hl::String renderSceneName(bool batch);

}  // namespace hl::korvel_rara
