#pragma once

#include "hl/args.h"

namespace hl::korvel_cli {

/// Runs the one mode that the command line asks for and returns the process's exit code.
/// Installs the interrupt handler first.
int runCommandLine(hl::Args& args);

/// Writes the help text ("Korvel CLI", the program name, the engine version and the option
/// table) to standard output; 0.
int printUsage(const hl::Args& args);

}  // namespace hl::korvel_cli
