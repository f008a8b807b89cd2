/*
 * Asks the ray kernel's device for a fixed set of properties and keeps, per property, whether it
 * reads non-zero and the error text that went with a zero. The entries follow the order of the
 * property code table, so both arrays must keep the same length.
 */
#include "korvel/core/scene/ray_device_info.h"

#include "korvel/core/geometry/ray_kernel.h"

namespace hl::korvel {

hl::String rayDeviceErrorText(int code) {
    switch (code) {
        case 0:
            return hl::String();
        case 1:
            return hl::String("An unknown error has occurred.");
        case 2:
            return hl::String("An invalid argument was specified.");
        case 3:
            return hl::String("The operation is not allowed for the specified object.");
        case 4:
            return hl::String("There is not enough memory left to complete the operation.");
        case 5:
            return hl::String(
                "The CPU is not supported as it does not support the lowest ISA Embree is "
                "compiled for.");
        case 6:
            return hl::String(
                "The operation got canceled by a memory monitor callback or progress monitor "
                "callback function.");
        default:
            return hl::String::format("Invalid Embree RTCError code: %d", code);
    }
}

void RayDeviceInfo::query(KernelDevice* device) {
    valid = device != nullptr;
    if (!device) {
        error = rayDeviceErrorText(kernelDeviceError(nullptr));
        // Clearing the entries keeps the answers of an earlier device from outliving it.
        for (Entry& e : entries) e = Entry();
        return;
    }
    error = hl::String();
    for (int i = 0; i < 18; ++i) {
        Entry& e = entries[i];
        e.error = hl::String();
        e.supported = kernelDeviceProperty(device, kPropertyCodes[i]) != 0;
        // The error is fetched right after the read it belongs to. Code 0 gives an empty text, so
        // an unsupported property need not carry a message.
        if (!e.supported) e.error = rayDeviceErrorText(kernelDeviceError(device));
    }
}

}  // namespace hl::korvel
