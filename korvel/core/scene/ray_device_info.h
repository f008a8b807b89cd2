#pragma once

#include "hl/string.h"

namespace hl::korvel {

struct KernelDevice;

/// The sentence for a kernel error code.
hl::String rayDeviceErrorText(int code);

/// A snapshot of what the kernel device supports.
struct RayDeviceInfo {
    struct Entry {
        bool supported = false;
        hl::String error;  // the device's pending error when the property reads 0
    };
    /// The properties read, in entry order (the kernel's numeric property codes).
    static constexpr int kPropertyCodes[18] = {32, 33, 34, 65, 63, 62,  68,  66,  64,
                                               67, 96, 97, 98, 99, 101, 100, 129, 130};

    void query(KernelDevice* device);

    bool valid = false;
    hl::String error;
    Entry entries[18];
};

}  // namespace hl::korvel
