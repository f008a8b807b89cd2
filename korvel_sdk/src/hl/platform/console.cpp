/*
 * Treats a null stream, or one without a descriptor, as no terminal.
 */
#include "hl/platform/console.h"

#include <unistd.h>

namespace hl::platform {

bool isTerminal(FILE* stream) {
    if (!stream) return false;
    const int fd = fileno(stream);
    return fd >= 0 && isatty(fd) == 1;
}

}  // namespace hl::platform
