#pragma once

#include <cstdio>

namespace hl::platform {

/// True when the stream writes to a terminal (so ANSI colour escapes are understood).
bool isTerminal(FILE* stream);

}  // namespace hl::platform
