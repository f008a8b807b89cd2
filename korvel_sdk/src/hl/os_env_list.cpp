#include <mutex>

#include "hl/os.h"
#include "hl/os_detail.h"
#include "hl/platform/env.h"

namespace hl::os {

StringVector env() {
    std::lock_guard<std::mutex> lock(detail::envLock());
    StringVector out;
    for (const std::string& entry : platform::environmentEntries()) {
        out.push_back(detail::text(entry));
    }
    return out;
}

}  // namespace hl::os
