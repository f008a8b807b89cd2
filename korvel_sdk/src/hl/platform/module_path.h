#pragma once

#include <string>

namespace hl::platform {

/// The file of the loaded module that holds this library's code; empty when the loader cannot
/// say.
std::string selfModulePath();

}  // namespace hl::platform
