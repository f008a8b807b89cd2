// Textures a model file carries inside itself: written out once per import, so that they are
// files like any other texture (and a saved ksz packs them).
#include <assimp/scene.h>
#include <assimp/texture.h>

#include <charconv>
#include <cstring>
#include <vector>

#include "assimp_context.h"
#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "korvel_sdk/impl/scene.h"
#include "korvel_sdk/impl/temp_folders.h"
#include "korvel_sdk/sdk/sides.h"

namespace hl::korvel_sdk::importers {

namespace {

/// The file name part of a name written on any system.
const char* shortName(const char* name) {
    const char* cut = name;
    for (const char* c = name; *c; ++c)
        if (*c == '/' || *c == '\\') cut = c + 1;
    return cut;
}

/// Letters, digits, '.', '_' and '-' only: the text becomes part of a file name here.
std::string safeName(const char* text, size_t max) {
    std::string out;
    for (const char* c = text; *c && out.size() < max; ++c) {
        const bool keep = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                          (*c >= '0' && *c <= '9') || *c == '.' || *c == '_' || *c == '-';
        out += keep ? *c : '_';
    }
    while (!out.empty() && out[0] == '.') out.erase(0, 1);
    return out;
}

/// An uncompressed 32-bit TGA of Assimp's texels (already blue, green, red, alpha), top row
/// first; empty when the size does not fit the format.
std::vector<unsigned char> tgaOf(const aiTexture* texture) {
    const unsigned w = texture->mWidth, h = texture->mHeight;
    if (w == 0 || h == 0 || w > 0xffff || h > 0xffff) return {};
    std::vector<unsigned char> out(18, 0);
    out[2] = 2;  // uncompressed true colour
    out[12] = static_cast<unsigned char>(w & 0xff);
    out[13] = static_cast<unsigned char>(w >> 8);
    out[14] = static_cast<unsigned char>(h & 0xff);
    out[15] = static_cast<unsigned char>(h >> 8);
    out[16] = 32;
    out[17] = 0x28;  // 8 alpha bits, top-left origin
    const size_t bytes = size_t(w) * h * 4;
    const auto* texels = reinterpret_cast<const unsigned char*>(texture->pcData);
    out.insert(out.end(), texels, texels + bytes);
    return out;
}

}  // namespace

const aiTexture* embeddedTextureOf(const ::aiScene* scene, const char* name, unsigned& index) {
    if (!scene || !scene->mTextures || !name || !*name) return nullptr;
    // "*N": the N-th texture of the file.
    if (name[0] == '*') {
        const char* end = name + std::strlen(name);
        unsigned n = 0;
        const auto parsed = std::from_chars(name + 1, end, n);
        if (parsed.ec != std::errc() || parsed.ptr != end || n >= scene->mNumTextures)
            return nullptr;
        index = n;
        return scene->mTextures[n];
    }
    const char* wanted = shortName(name);
    for (unsigned k = 0; k < scene->mNumTextures; ++k) {
        const aiTexture* t = scene->mTextures[k];
        if (t && t->mFilename.length && std::strcmp(shortName(t->mFilename.C_Str()), wanted) == 0) {
            index = k;
            return t;
        }
    }
    return nullptr;
}

hl::String AssimpImportContext::embeddedTexture(const hl::String& name) {
    unsigned index = 0;
    const aiTexture* texture = embeddedTextureOf(aiScene, name.buf(), index);
    if (!texture || !texture->pcData) return hl::String();
    if (const auto* known = embeddedFiles.find(texture)) return known->value;

    // Compressed data (a whole PNG or JPEG file) is written as it is, raw texels as a TGA.
    const bool compressed = texture->mHeight == 0;
    std::vector<unsigned char> converted;
    const void* data = texture->pcData;
    uint64_t size = texture->mWidth;
    std::string file = safeName(shortName(texture->mFilename.C_Str()), 64);
    if (file.empty()) file = "embedded";
    if (compressed) {
        const std::string hint = safeName(texture->achFormatHint, HINTMAXTEXTURELEN - 1);
        if (hl::Path::ext(hl::String(file.c_str()), true).isEmpty() && !hint.empty())
            file += "." + hint;
    } else {
        converted = tgaOf(texture);
        data = converted.data();
        size = converted.size();
        file = hl::Path(hl::String(file.c_str()), false).file(false).buf() + std::string(".tga");
    }
    hl::String written;
    if (size > 0 && scene && embeddedFolder.isEmpty()) {
        // A folder of the import's own, marked and locked as this process's: another process
        // importing the same file, or a user's folder of a like name, is never touched. The
        // scene's texture nodes read the files: the folder goes with the last scene that holds
        // it, and one a crashed process left is swept by a later process.
        embeddedFolder = impl::createTempFolder(stem + ext);
        if (!embeddedFolder.isEmpty()) sdk::scene(scene.impl())->holdTempFolder(embeddedFolder);
    }
    if (size > 0 && !embeddedFolder.isEmpty()) {
        const hl::String target =
            hl::Path::join(embeddedFolder, hl::String::format("texture%u_%s", index, file.c_str()));
        hl::String error;
        if (hl::fs::replaceFile(target, data, size, &error)) {
            written = target;
            hl::logInfo("Embedded texture '%s' written to '%s'", name.buf(), target.buf());
        } else {
            hl::logWarning("Failed to write the embedded texture '%s' to '%s'%s%s", name.buf(),
                           target.buf(), error.isEmpty() ? "" : ": ", error.buf());
        }
    }
    embeddedFiles.set(texture, written);
    return written;
}

}  // namespace hl::korvel_sdk::importers
