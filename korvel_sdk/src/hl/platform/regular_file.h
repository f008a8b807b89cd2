#pragma once

namespace hl::platform {

/// True when the UTF-8 path names a regular file (not a device, pipe or socket), following links.
bool isRegularFile(const char* path);

}  // namespace hl::platform
