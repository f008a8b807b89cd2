#pragma once

#include "hl/path.h"
#include "hl/string.h"
#include "rara/MString.h"

namespace hl::korvel_rara {

/// Rara's main progress bar for one long operation; does nothing unless Rara is interactive.
class RaraProgress {
public:
    bool begin(const MString& status, bool interruptible);
    bool update(double percent, const MString& status);
    bool cancelled();
    bool end();
};

bool progressBegin(const MString& status, bool interruptible);
/// True when its commands succeeded, also when a cancel left the bar alone.
bool progressUpdate(double percent, const MString& status);
bool progressCancelled();
bool progressEnd();

/// The text as a double-quoted script string literal: backslash, quote and line breaks escaped.
hl::String melQuoted(const hl::String& text);
/// An error box when Rara is interactive; always a log error.
void showErrorBox(const hl::String& message);

/// The open scene file; empty for a scene never saved.
hl::Path sceneFilePath();
/// The scene file with the extension ".ksx"; for an unsaved scene "untitled.ksx" in the user's
/// output folder.
hl::Path autoOutputPath();
/// The file the user chose in a save dialog; empty when cancelled.
hl::Path chooseOutputFile(const hl::String& proposed);
hl::Path korvelInstallDir();
hl::Path guiPath();
/// Starts korvel_gui on a written scene file without waiting; false, with an error box, when
/// it is missing or cannot be started.
bool launchGui(const hl::String& sceneFile);

struct ColorManagementPrefs {
    bool cmEnabled = false;
    hl::String configFilePath;
    bool cmConfigFileEnabled = false;
    bool outputTransformEnabled = false;
    hl::String renderingSpaceName;
    hl::String displayName;
    hl::String viewName;
};

bool cmQueryBool(const hl::String& flag);
hl::String cmQueryString(const hl::String& flag);
ColorManagementPrefs colorManagementPrefs();

}  // namespace hl::korvel_rara
