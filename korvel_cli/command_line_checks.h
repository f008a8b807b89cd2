#pragma once

#include "hl/args.h"

namespace hl::korvel_cli {

/// The exit code of a command line that names something it cannot mean.
constexpr int kCommandLineError = 2;

/// Checks what the parser lets through: a plain argument that is neither the input nor a
/// merge's ksi file, an option without the value it needs, a value given to an option that
/// takes none, an -on name with a folder or of dots alone, more than one input (each an error,
/// `kCommandLineError`), and an option that does nothing without another (a warning, 0).
int checkCommandLine(const hl::Args& args, bool devMode);

/// Only the first of those checks that concern switches: a value given to an option that takes
/// none ("-rtt:45", "-h=x") is an error, `kCommandLineError`. For the modes that run before the
/// other checks (help, the Vulkan report).
int checkSwitchValues(const hl::Args& args, bool devMode);

}  // namespace hl::korvel_cli
