#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace korvel_test {

/// The pages this process maps now (its address space in use), in bytes; 0 when they cannot be
/// read. What an address-space limit is measured against.
inline uint64_t mappedBytes() {
    unsigned long pages = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    const int read = std::fscanf(f, "%lu", &pages);
    std::fclose(f);
    return read == 1 ? uint64_t(pages) * uint64_t(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace korvel_test
