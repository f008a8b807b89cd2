#include <cstdio>
#include <cstring>

#ifndef KORVEL_VERSION_TEXT
#define KORVEL_VERSION_TEXT "26.4.0.0"
#endif

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-v") == 0 || std::strcmp(argv[i], "--version") == 0) {
            std::printf("korvel_cli %s\n", KORVEL_VERSION_TEXT);
            return 0;
        }
    }
    std::printf("korvel_cli %s\n", KORVEL_VERSION_TEXT);
    return 0;
}
