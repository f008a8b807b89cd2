// Build step: compresses a text file with zlib and writes it as a C++ byte array, so that the
// built-in node definitions travel inside the SDK library.
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: embed_knd <text file> <output .cpp>\n");
        return 2;
    }
    std::string text;
    if (std::ifstream in{argv[1], std::ios::binary}) {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    uLongf packedSize = compressBound(static_cast<uLong>(text.size()));
    std::vector<unsigned char> packed(packedSize);
    if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), Z_BEST_COMPRESSION) != Z_OK) {
        std::fprintf(stderr, "embed_knd: compression failed\n");
        return 1;
    }
    std::ostringstream out;
    out << "// Generated from " << argv[1] << "; do not edit.\n#include <cstdint>\n\n"
        << "namespace hl::korvel_sdk::impl {\n\n"
        << "extern const unsigned char kCoreNodeDefsPacked[];\n"
        << "extern const uint64_t kCoreNodeDefsPackedSize;\n"
        << "extern const uint64_t kCoreNodeDefsSize;\n\n"
        << "const unsigned char kCoreNodeDefsPacked[] = {";
    for (uLongf k = 0; k < packedSize; ++k) out << (k % 20 ? "" : "\n    ") << int(packed[k]) << ",";
    out << "\n};\nconst uint64_t kCoreNodeDefsPackedSize = " << packedSize << "u;\n"
        << "const uint64_t kCoreNodeDefsSize = " << text.size() << "u;\n\n"
        << "}  // namespace hl::korvel_sdk::impl\n";
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out.str();
    return file ? 0 : 1;
}
