// Makes the preview archive that the SDK embeds: reads a text scene and writes it as a ksz, which
// packs the scene together with the images it references.
//   make_preview <scene .ksa> <output .ksz>
#include <cstdio>

#include "hl/string.h"
#include "korvel_sdk/scene.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_preview <scene .ksa> <output .ksz>\n");
        return 2;
    }
    hl::korvel_sdk::Scene scene;
    if (!scene.loadDefs("")) {
        std::fprintf(stderr, "make_preview: cannot load the node definitions\n");
        return 1;
    }
    if (!scene.read(hl::String(argv[1]), false, nullptr)) {
        std::fprintf(stderr, "make_preview: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!scene.write(hl::String(argv[2]), nullptr)) {
        std::fprintf(stderr, "make_preview: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
