/*
 * Reads, writes and compares the header of a ksi sample file and decides whether a render may
 * continue from it. The fields have no tags and are found by order alone, so readFrom and write
 * must go through them in the same sequence, with the version deciding which trailing fields are
 * read. The reading functions fill the struct, and the resume functions then judge it in
 * judgeResume against a pass, a scene hash and possibly a camera. Failures return false through
 * fail, which passes a message on when the caller gave a place for it.
 */
#include "ksi_header.h"

#include <cmath>
#include <cstring>

#include "hl/log.h"
#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/scene.h"

namespace hl::korvel::ksi {

using korvel_sdk::AttrType;
using korvel_sdk::impl::Input;
using korvel_sdk::impl::Node;
using korvel_sdk::impl::Scene;

namespace {

// Bytes that precede a block's payload; readFrom peeks at this many to learn the block's lengths.
constexpr uint64_t kBlockHeader = 21;
// Deflate never expands more than about 1032 to 1.
constexpr uint64_t kDeflateRatio = 1032;

// The ksi:: qualifier is needed: unqualified lookup would stop at this overload and miss the one
// taking a String.
bool fail(hl::String* error, const char* message) { return ksi::fail(error, hl::String(message)); }

// The result stays empty when the node has no input of that name.
hl::String textOf(Node* node, const char* name) {
    hl::String text;
    if (Input* in = node->findInputByName(hl::String(name))) in->asString(text, false, nullptr);
    return text;
}

/// The scene's active camera.
Node* sceneCamera(Node* pass) {
    auto* scene = static_cast<Scene*>(pass->scene(false));
    return scene ? scene->camera() : nullptr;
}

}  // namespace

bool fail(hl::String* error, const hl::String& message) {
    if (error) *error = message;
    return false;
}

void KsiHeader::reset() {
    std::memset(fileId, 0, sizeof fileId);
    version = sceneHash = iterations = 0;
    previewXRes = previewYRes = 0;
    preview.clear();
    xRes = yRes = 0;
    samplingFactor = sharpness = 0;
    flags = numHosts = 0;
    idSolver = 0;
}

bool KsiHeader::read(const hl::String& path, hl::File& file, hl::String* error) {
    if (error) *error = hl::String();
    reset();
    if (!file.openReadBinary(path)) return fail(error, "failed to open file.");
    // When this fails the file is still open, and closing it is left to the caller, as readFile
    // does.
    return readFrom(file, error);
}

bool KsiHeader::readFile(const hl::String& path, hl::String* error) {
    hl::File file;
    const bool ok = read(path, file, error);
    file.close();
    return ok;
}

// A failure part way leaves the fields read so far in place and the later ones at zero, so the
// contents count only when this returns true.
bool KsiHeader::readFrom(hl::File& f, hl::String* error) {
    reset();
    for (char& c : fileId)
        if (!f.read(c)) return fail(error, "failed to read file ID.");
    if (fileId[0] != 'K' || fileId[1] != 'S' || fileId[2] != 'I')
        return fail(error, "wrong file ID.");
    if (!f.read(version)) return fail(error, "failed to read version.");
    if (version < 4) return fail(error, "deprecated version invalid.");
    if (!f.read(sceneHash)) return fail(error, "failed to read scene hash.");
    if (!f.read(iterations)) return fail(error, "failed to read number of iterations.");
    unsigned int u = 0;
    if (!f.read(u)) return fail(error, "failed to read preview xres.");
    previewXRes = u;
    if (!f.read(u)) return fail(error, "failed to read preview yres.");
    previewYRes = u;
    if (previewXRes && previewYRes) {
        // Check the block's lengths against the file before anything is allocated.
        const uint64_t at = f.pos();
        const uint64_t left = f.size() > at ? f.size() - at : 0;
        unsigned char head[kBlockHeader];
        hl::ds::Vector<unsigned char> raw;
        raw.resize(kBlockHeader);
        if (left < kBlockHeader || !f.read(raw, hl::Compression::None))
            return fail(error, "failed to read preview buffer.");
        std::memcpy(head, raw.cdata(), kBlockHeader);
        int32_t compression = 0;
        uint64_t stored = 0, length = 0;
        const unsigned char* payload = nullptr;
        // The order of the tests matters. The earlier check on left keeps the subtraction from
        // wrapping, and stored is bounded by the file's remaining bytes before it is multiplied. A
        // block of 100 stored bytes may claim at most 100 * 1032 + 64 = 103264 bytes of pixels.
        if (!hl::File::decodeRawFileBlock(head, compression, stored, length, payload) ||
            stored > left - kBlockHeader || length > stored * kDeflateRatio + 64)
            return fail(error, "failed to read preview buffer.");
        // Back to the start of the block, because the decompressing read takes the block header
        // again.
        f.seek(int64_t(at));
        hl::ds::Vector<unsigned char> pixels;
        if (!f.read(pixels, hl::Compression::Zlib))
            return fail(error, "failed to read preview buffer.");
        // A preview that does not hold width x height RGB pixels counts as none.
        if (pixels.size() == uint64_t(previewXRes) * previewYRes * 3) preview = pixels;
    }
    if (!f.read(u)) return fail(error, "failed to read xRes.");
    xRes = u;
    if (!f.read(u)) return fail(error, "failed to read yRes.");
    yRes = u;
    // Accepts 0 or values from 1 up, so 0.5 is refused. NaN needs its own test because every
    // ordered comparison with it is false.
    if (!f.read(samplingFactor) || std::isnan(samplingFactor) || samplingFactor < 0 ||
        (samplingFactor > 0 && samplingFactor < 1))
        return fail(error, "failed to read samplingFactor.");
    if (!f.read(sharpness)) return fail(error, "failed to read sharpness.");
    if (!f.read(u)) return fail(error, "failed to read flags.");
    flags = u;
    // Older files end sooner: version 4 has neither field and version 5 only the host count. What
    // is not read keeps the zero from reset, which judgeResume takes for idSolver as no solver
    // recorded.
    if (version >= 5) {
        if (!f.read(u)) return fail(error, "failed to read num hosts.");
        numHosts = u;
    }
    if (version >= 6 && !f.read(idSolver)) return fail(error, "failed to read idSolver.");
    return true;
}

bool KsiHeader::write(hl::File& f, hl::String* error) const {
    if (error) *error = hl::String();
    if (!f.write('K') || !f.write('S') || !f.write('I')) return fail(error, "failed to write KSI ID.");
    // The version member is ignored, so a header read from an older file is written out as version
    // 7 with all trailing fields.
    if (!f.write(uint64_t(7))) return fail(error, "failed to write KSI version.");
    if (!f.write(sceneHash)) return fail(error, "failed to write sceneHash.");
    if (!f.write(iterations)) return fail(error, "failed to write iterations.");
    // Zero sizes make readFrom skip the preview block, so sizes and block must be written or left
    // out together. The 64-bit product keeps 50000 x 50000 x 3 = 7500000000 from wrapping at 32
    // bits.
    const bool withPreview = previewXRes && previewYRes &&
                             uint64_t(previewXRes) * previewYRes * 3 == preview.size();
    if (!f.write((unsigned int)(withPreview ? previewXRes : 0)) ||
        !f.write((unsigned int)(withPreview ? previewYRes : 0)))
        return fail(error, "failed to write preview resolution.");
    if (withPreview && !f.write(preview, hl::Compression::Zlib))
        return fail(error, "failed to write preview buffer.");
    if (!f.write((unsigned int)xRes) || !f.write((unsigned int)yRes))
        return fail(error, "failed to write KSI resolution.");
    if (!f.write(samplingFactor)) return fail(error, "failed to write samplingFactor.");
    if (!f.write(sharpness)) return fail(error, "failed to write sharpness.");
    if (!f.write((unsigned int)flags)) return fail(error, "failed to write flags.");
    if (!f.write((unsigned int)numHosts)) return fail(error, "failed to write num hosts.");
    if (!f.write(idSolver)) return fail(error, "failed to write idSolver.");
    return true;
}

// fileId takes no part. The two floats match within 1e-5, so 1.0 equals 1.000005 but not 1.00002.
// Sizes are compared first, which keeps memcmp inside both previews.
bool KsiHeader::operator==(const KsiHeader& o) const {
    if (version != o.version || sceneHash != o.sceneHash || iterations != o.iterations ||
        previewXRes != o.previewXRes || previewYRes != o.previewYRes ||
        preview.size() != o.preview.size())
        return false;
    if (this != &o && preview.size() &&
        std::memcmp(preview.cdata(), o.preview.cdata(), preview.size()) != 0)
        return false;
    return xRes == o.xRes && yRes == o.yRes &&
           std::fabs(double(samplingFactor) - double(o.samplingFactor)) < 1e-5 &&
           std::fabs(double(sharpness) - double(o.sharpness)) < 1e-5 && flags == o.flags &&
           numHosts == o.numHosts && idSolver == o.idSolver;
}

bool KsiHeader::checkResume(Node* pass, uint64_t hash) const {
    return checkResume(pass, hash, pass ? sceneCamera(pass) : nullptr);
}

bool KsiHeader::checkResume(Node* pass, uint64_t hash, Node* camera) const {
    return judgeResume(pass, hash, camera, nullptr);
}

hl::String KsiHeader::whyNoResume(Node* pass, uint64_t hash) const {
    hl::String why;
    // judgeResume gives no reason for a null pass; this sentence keeps an empty result meaning
    // that resuming is possible.
    if (!judgeResume(pass, hash, pass ? sceneCamera(pass) : nullptr, &why) && why.isEmpty())
        why = "it cannot be resumed.";
    return why;
}

// The first failed test decides the reason. Without whyNot, only solver and resolution mismatches
// are logged; the other refusals are silent.
bool KsiHeader::judgeResume(Node* pass, uint64_t hash, Node* camera, hl::String* whyNot) const {
    using ull = unsigned long long;
    if (whyNot) *whyNot = hl::String();
    if (!pass) return false;
    if (version < 7) {
        return fail(whyNot, hl::String::format("its format version %llu is too old to resume.",
                                               ull(version)));
    }
    const bool beauty = pass->isTypeOf(hl::String("beautyPass"));
    // For passes other than beautyPass the mode stays empty, so neither "disabled" nor "byName"
    // applies and the hash decides.
    const hl::String mode = beauty ? textOf(pass, "resume") : hl::String();
    if (mode.compareNoCase(hl::String("disabled")) == 0)
        return fail(whyNot, "resuming is disabled.");
    if (idSolver != 0) {
        // idSolver is compared with String::hash of the solver input's text, so a writer must fill
        // it the same way.
        const uint64_t solver = textOf(pass, "solver").hash();
        if (solver != idSolver) {
            if (whyNot) return fail(whyNot, "it was rendered by another solver.");
            hl::logInfo("Cannot resume %s due to solver mismatch (expected %llu found %llu).",
                        pass->name().buf(), ull(solver), ull(idSolver));
            return false;
        }
    }
    if (beauty && camera) {
        korvel_sdk::Vec2 res{};
        if (Input* in = camera->findInputByName(hl::String("resolution")))
            in->asVec2(res, false, nullptr);
        // Rounded, so a camera width of 1919.6 counts as 1920. Without a resolution input both
        // sizes are 0.
        const int w = int(std::round(res[0]));
        const int h = int(std::round(res[1]));
        // Widened to 64 bits so that a negative size such as -1 does not match 4294967295.
        if (int64_t(w) != int64_t(xRes) || int64_t(h) != int64_t(yRes)) {
            if (whyNot) {
                return fail(whyNot,
                            hl::String::format("it holds %u x %u pixels, the camera %d x %d.", xRes,
                                               yRes, w, h));
            }
            hl::logWarning(
                "Cannot resume %s due to resolution mismatch (expected %d x %d found %d x %d).",
                pass->name().buf(), w, h, int(xRes), int(yRes));
            return false;
        }
    }
    // "byName" waives only the scene hash; the version, solver and resolution tests above have
    // already passed.
    if (mode.compareNoCase(hl::String("byName")) == 0 || hash == sceneHash) return true;
    return fail(whyNot,
                hl::String::format("it belongs to another scene (hash %llu, this scene %llu).",
                                   ull(sceneHash), ull(hash)));
}

bool canResume(const hl::String& path, Node* pass, uint64_t hash) {
    KsiHeader header;
    return header.readFile(path, nullptr) && header.checkResume(pass, hash);
}

}  // namespace hl::korvel::ksi
