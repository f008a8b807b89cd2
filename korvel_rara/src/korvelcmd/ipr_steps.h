#pragma once

#include "korvelcmd/korvel_command_flags.h"
#include "rara/MStatus.h"

namespace hl::korvel_rara {

/// "-iprChangeRegion": the flags' edges on the IPR camera, held back from the Render View
/// until an image of the new region arrives.
void changeIprRegion(const KorvelCommandFlags& flags);
/// "-iprStart": Render View and region cleared, camera bound, progress bar shown; the engine
/// is not started.
void startIpr(const KorvelCommandFlags& flags);
void pauseIpr();
/// Resumes a paused render, else exports and starts one; then follows the scene's edits.
MStatus resumeIpr();
/// Exports the scene again and restarts the render.
MStatus refreshIpr();
/// Stops following the edits and pauses the engine: IPR ends paused, not stopped.
void quitIpr();

/// Exports the Rara camera the shared scene renders again and points the settings at it, as
/// one change for the engine.
MStatus updateIprCamera();
/// No render region on the shared exporter.
void clearExporterRegion();

}  // namespace hl::korvel_rara
