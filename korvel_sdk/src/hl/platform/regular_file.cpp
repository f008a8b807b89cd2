/*
 * Checks a path with stat; null or a failed stat gives false.
 */
#include "hl/platform/regular_file.h"

#include <sys/stat.h>

namespace hl::platform {

bool isRegularFile(const char* path) {
    struct stat st {};
    return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace hl::platform
