#pragma once

#include "hl/args.h"

namespace hl::korvel_cli {

/// Merges the ksi files named by the plain arguments into the -o file (".ksi" added when it
/// has another extension). 0 merged; 1 no output; 2 the output exists and "forceOverwrite" is
/// not given; 3 no input file exists; 4 the merge failed; 5 the merged file cannot be written.
int mergeKsi(const hl::Args& args);

}  // namespace hl::korvel_cli
