#include <cstdint>

#include "hl/build_date.h"

/// The program's build time in seconds since 1970-01-01 00:00 UTC, for tools that inspect it.
extern "C" __attribute__((visibility("default"))) int64_t korvelCliBuildDate() {
    return hl::buildSeconds(__DATE__, __TIME__);
}
