#include <cstdio>
#include <cstring>

#include "hl/version.h"

int main(int argc, char** argv) {
    const hl::String version = hl::korvelSdkVersion().toString(true);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-v") == 0 || std::strcmp(argv[i], "--version") == 0) {
            std::printf("korvel_cli %s\n", version.buf());
            return 0;
        }
    }
    std::printf("korvel_cli %s\n", version.buf());
    return 0;
}
