#pragma once

#include "hl/args.h"

namespace hl::korvel_cli {

/// Prints the input file's SHA-256 as 64 upper-case hexadecimal digits, with no line end, so
/// that scripts read it as it is. 0; 1 (after a logged error) when the input is no regular file
/// or cannot be read.
int printFileHash(const hl::Args& args);

}  // namespace hl::korvel_cli
