#pragma once

#include "hl/args.h"
#include "korvel_cli/viewer/window.h"

namespace hl::korvel_cli {

/// Runs the one mode that the command line asks for and returns the process's exit code.
/// Installs the interrupt handler first.
int runCommandLine(hl::Args& args);

/// Runs a viewer application: with "opengl" on OpenGL, otherwise on Vulkan when a Vulkan
/// window surface can be made, else on OpenGL after a warning. The main loop's result.
/// "showConsole" is accepted: on Linux the terminal has nothing to hide.
int runViewer(const hl::Args& args, korvel_gui::Window& app);

/// Writes the help text ("Korvel CLI", the program name, the engine version and the option
/// table) to standard output; 0.
int printUsage(const hl::Args& args);

}  // namespace hl::korvel_cli
