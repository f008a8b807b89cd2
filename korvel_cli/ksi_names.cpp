#include "korvel_cli/ksi_names.h"

#include <cstdint>

#include "hl/path.h"

namespace hl::korvel_cli {

hl::String nextKsiName(const hl::String& target) {
    const hl::String folder = hl::Path::dir(target, true);
    const hl::String name = hl::Path::file(target, true, false);
    const hl::String ext = hl::Path::ext(target, true);
    hl::String prefix;
    uint64_t number = 0;
    // A name without trailing digits counts as -1 (UINT64_MAX), so it gets "0" appended.
    name.splitSeq(prefix, number);
    return hl::Path::join(folder, prefix + hl::String(number + 1) + ext);
}

hl::String freeKsiName(const hl::String& target) {
    hl::String name = target;
    while (hl::Path::isFile(name, true)) name = nextKsiName(name);
    return name;
}

}  // namespace hl::korvel_cli
