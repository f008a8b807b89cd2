#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/string.h"

namespace hl {

/// A four-part version number a.b.c.d, most significant part first. Plain value type.
struct HL_API Version {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    uint64_t build = 0;

    Version(uint64_t major = 0, uint64_t minor = 0, uint64_t patch = 0, uint64_t build = 0)
        : major(major), minor(minor), patch(patch), build(build) {}
    /// Parses "a.b.c.d": empty parts (two dots in a row) are skipped, each part is trimmed and
    /// read as a decimal number (0 when it is not one), missing parts are 0, extra parts ignored.
    Version(const String& text);
    Version(const Version&) = default;
    Version& operator=(const Version&) = default;
    Version& operator=(Version&& other) = default;
    Version& operator=(const String& text);

    bool operator==(Version other) const { return compare(other) == 0; }
    bool operator!=(Version other) const { return compare(other) != 0; }
    bool operator<(Version other) const { return compare(other) < 0; }
    bool operator<=(Version other) const { return compare(other) <= 0; }
    bool operator>(Version other) const { return compare(other) > 0; }
    bool operator>=(Version other) const { return compare(other) >= 0; }

    /// "a.b.c.d" when full, else "a.b.c".
    String toString(bool full) const;

private:
    int compare(const Version& other) const;
};

/// The version of this SDK (26.4.0.0), as a copy.
HL_API Version korvelSdkVersion();

}  // namespace hl
