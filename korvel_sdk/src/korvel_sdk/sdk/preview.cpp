#include "korvel_sdk/preview.h"

#include <cstdint>

#include "hl/compress.h"
#include "hl/file.h"
#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "hl/version.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel_sdk {

namespace impl {
// Generated at build time from data/preview/preview.ksz.
extern const unsigned char kPreviewKszPacked[];
extern const uint64_t kPreviewKszPackedSize;
extern const uint64_t kPreviewKszSize;
}  // namespace impl

namespace {

// Inflated once (a function-local static is initialised thread-safely), then only read.
const hl::ds::Vector<unsigned char>& previewArchive() {
    static const hl::ds::Vector<unsigned char> bytes = hl::decompress(
        impl::kPreviewKszPacked, impl::kPreviewKszPackedSize, false, impl::kPreviewKszSize);
    return bytes;
}

bool writeArchive(const hl::String& ksz) {
    hl::fs::ReplacingWrite save(ksz);
    if (save.failed()) {
        hl::logError("Unable to find preview KSZ: failed to open '%s' for writing.", ksz.buf());
        return false;
    }
    const hl::ds::Vector<unsigned char>& bytes = previewArchive();
    // An archive that failed to inflate must not be left behind as an empty ksz.
    if (bytes.empty()) save.fail(hl::String("the built-in archive could not be inflated"));
    save.write(bytes.data(), bytes.size());
    if (!save.commit()) {
        hl::logError("Unable to find preview KSZ: failed to write data to '%s' (%s).", ksz.buf(),
                     save.error().buf());
        return false;
    }
    return true;
}

}  // namespace

hl::String previewPath() {
    hl::String dir;
    if (!hl::fs::getKorvelPreviewDir(dir, true)) {
        hl::logError("Unable to find preview KSZ: failed to find/create preview directory.");
        return hl::String();
    }
    const hl::String ksz = hl::Path::join(
        dir, hl::String::format("preview-%s.ksz", hl::korvelSdkVersion().toString(true).buf()));
    const hl::String ksx = hl::Path::changeExt(ksz, hl::String("ksx"));
    if (hl::Path::isFile(ksx, true)) return ksx;
    if (!hl::Path::isFile(ksz, true) && !writeArchive(ksz)) return hl::String();

    Scene scene;
    scene.loadDefs("");
    if (!scene.read(ksz, false, nullptr)) {
        hl::logError("Unable to find preview KSZ: failed to read '%s'.", ksz.buf());
        return hl::String();
    }
    return scene.location(true);
}

}  // namespace hl::korvel_sdk
