#include "korvel_sdk/sdk_info.h"

#include "hl/os.h"

uint64_t korvelSdkBuildDate() {
    return 1781208935;  // 2026-06-11 20:15:35 UTC, the build of 26.4.0.0
}

bool impl_korvelCoreNodesLinked() {
    // A null handle is the module holding this code: the program or the SDK library.
    return hl::os::dlSym("korvelCoreNodesLinked", nullptr) != nullptr;
}
