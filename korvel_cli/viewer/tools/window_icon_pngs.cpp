// Build step: renders the program's logo (an SVG file) to the square PNGs that the viewer
// windows use as their icons.
//   korvel_window_icon_pngs <logo .svg> <output folder> <size>...
// writes "<output folder>/b<size>.png" for every size.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "korvel_sdk/svg.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: korvel_window_icon_pngs <logo .svg> <output folder> <size>...\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "korvel_window_icon_pngs: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 10 || size > 1024) {
            std::fprintf(stderr, "korvel_window_icon_pngs: bad size %s\n", argv[i]);
            return 2;
        }
        hl::korvel_sdk::Svg svg;
        const std::string path = std::string(argv[2]) + "/b" + std::to_string(size) + ".png";
        if (!svg.render(size, size, text.c_str(), 0, true) || !svg.write(path.c_str())) {
            std::fprintf(stderr, "korvel_window_icon_pngs: cannot render %s at %d: %s\n", argv[1],
                         size, svg.status().buf());
            return 1;
        }
    }
    return 0;
}
