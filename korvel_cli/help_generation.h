#pragma once

#include "hl/args.h"

namespace hl::korvel_cli {

/// Writes the HTML help of a knd input's definitions (the built-in ones without an input) to
/// -o, or beside the knd input with the extension ".html". 0 written; 1 the input is no knd
/// file; 2 the definitions do not load; 3 neither a knd input nor an output; 4 the output
/// cannot be written (an existing page is then left as it was).
int generateHelp(const hl::Args& args);

}  // namespace hl::korvel_cli
