#pragma once

#include "hl/string.h"

namespace hl::korvel_cli {

/// The name that follows `target` when it is taken: its trailing number plus one, so
/// "beauty.ksi" -> "beauty0.ksi" -> "beauty1.ksi" and "shot_0009.ksi" -> "shot_10.ksi".
hl::String nextKsiName(const hl::String& target);

/// `target`, or the first name after it (nextKsiName) that names no existing file.
hl::String freeKsiName(const hl::String& target);

}  // namespace hl::korvel_cli
