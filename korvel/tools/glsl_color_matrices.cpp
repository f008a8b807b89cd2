// Writes the GLSL header that gives the image shaders the colour matrices of the CPU code, so
// that the GPU and CPU conversions can never differ. Run by the build.
#include <cstdio>

#include "korvel/core/color/color_conversions.h"

namespace {

void writeRows(std::FILE* f, const char* name, const float m[3][3]) {
    for (int r = 0; r < 3; ++r) {
        std::fprintf(f, "const vec3 %sRow%d = vec3(%.9g, %.9g, %.9g);\n", name, r, m[r][0], m[r][1],
                     m[r][2]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output.glsl\n", argv[0]);
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "w");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(f, "// Generated from korvel/core/color/color_conversions.h; do not edit.\n");
    writeRows(f, "kLinearSrgbFromXyz", hl::korvel::kLinearSrgbFromXyz);
    writeRows(f, "kXyzFromLinearSrgb", hl::korvel::kXyzFromLinearSrgb);
    const bool ok = std::fclose(f) == 0;
    return ok ? 0 : 1;
}
