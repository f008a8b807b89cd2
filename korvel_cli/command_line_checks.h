#pragma once

#include "hl/args.h"

namespace hl::korvel_cli {

/// The exit code of a command line that names something it cannot mean.
constexpr int kCommandLineError = 2;

/// Checks what the parser lets through: a plain argument that is neither the input nor a
/// merge's ksi file, an option without the value it needs, a repeated -i (each an error,
/// `kCommandLineError`), and an option that does nothing without another (a warning, 0).
int checkCommandLine(const hl::Args& args, bool devMode);

}  // namespace hl::korvel_cli
