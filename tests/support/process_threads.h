#pragma once

#include <filesystem>
#include <system_error>

namespace korvel_test {

/// The threads of this process now (its entries in /proc/self/task); 0 when they cannot be
/// listed.
inline long processThreads() {
    std::error_code ec;
    long n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
         it.increment(ec))
        ++n;
    return n;
}

}  // namespace korvel_test
