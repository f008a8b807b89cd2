// Build step: packs square PNG pictures into one Windows icon file (PNG-compressed entries), the
// window icon of the desktop program.
//   korvel_ico_pack <output .ico> <png>...
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Low byte first on any host, as the icon format wants: 0x1234 becomes 34 12.
void put16(std::string& out, uint32_t v) {
    out.push_back(char(v & 0xff));
    out.push_back(char((v >> 8) & 0xff));
}

void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// PNG stores numbers high byte first. The cast to uint8_t stops bytes from 0x80 up being
// sign-extended where char is signed. The caller ensures that four bytes exist from `at` on.
uint32_t big32(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: korvel_ico_pack <output .ico> <png>...\n");
        return 2;
    }
    std::vector<std::string> pictures;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        // An unreadable file gives an empty string and fails the length test. Reading the height
        // needs bytes 20 to 23, hence at least 24.
        std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // The signature and the header chunk hold the size.
        if (data.size() < 24 || data.compare(1, 3, "PNG") != 0) {
            std::fprintf(stderr, "korvel_ico_pack: %s is no PNG file\n", argv[i]);
            return 1;
        }
        pictures.push_back(std::move(data));
    }
    std::string out;
    put16(out, 0);
    put16(out, 1);  // icon
    put16(out, uint32_t(pictures.size()));
    // Picture data starts after the 6-byte header and one 16-byte entry per picture: for two, at
    // 38. If the first has 1000 bytes, the second starts at 1038.
    uint32_t offset = 6 + 16 * uint32_t(pictures.size());
    for (const std::string& png : pictures) {
        const uint32_t width = big32(png, 16);
        const uint32_t height = big32(png, 20);
        // One byte cannot hold 256, so the format writes it as 0.
        out.push_back(char(width >= 256 ? 0 : width));
        out.push_back(char(height >= 256 ? 0 : height));
        out.push_back(0);  // no palette
        out.push_back(0);
        put16(out, 1);   // planes
        put16(out, 32);  // bits per pixel
        put32(out, uint32_t(png.size()));
        put32(out, offset);
        offset += uint32_t(png.size());
    }
    // Same order as the entries, or the offsets would point at the wrong picture.
    for (const std::string& png : pictures) out += png;
    std::ofstream file(argv[1], std::ios::binary);
    file.write(out.data(), std::streamsize(out.size()));
    if (!file) {
        std::fprintf(stderr, "korvel_ico_pack: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
