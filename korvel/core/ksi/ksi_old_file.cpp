// ksi sample files of the legacy buffer: version 7 written, versions 4 to 7 read, merged.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hl/file.h"
#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "korvel/core/ksi/ksi_old.h"
#include "korvel/core/runtime/half_float.h"

namespace hl::korvel {

namespace {

using ksi::fail;
using ksi::KsiHeader;

// bodyFits charges this once per block whatever the block holds, so even a block of few bytes
// needs some room in the file.
constexpr uint64_t kBlockHeader = 21;
// zlib never packs more than about 1032 bytes into one.
constexpr uint64_t kDeflateRatio = 1032;

bool failText(hl::String* error, const char* text) { return fail(error, hl::String(text)); }

bool writeBlock(hl::File& f, const void* data, uint64_t bytes) {
    return f.write(data, bytes, hl::Compression::Zlib);
}

/// One compressed block of exactly `bytes` bytes into `dst`.
bool readBlock(hl::File& f, void* dst, uint64_t bytes) {
    // Unpacked into a temporary first, so a block that inflates to more or fewer bytes than
    // expected is refused before dst is touched. A failed read therefore leaves dst as it was.
    hl::ds::Vector<unsigned char> v;
    if (!f.read(v, hl::Compression::Zlib) || v.size() != bytes) return false;
    // An empty block skips the copy, since memcpy must not be given a null pointer even for zero
    // bytes.
    if (bytes) std::memcpy(dst, v.cdata(), bytes);
    return true;
}

/// Sizes of the body's blocks for a header, in file order; false when the resolution is too
/// large for the buffers.
struct BodySizes {
    // All sizes are unpacked bytes. hosts is the size of the id block and again of the seconds
    // block, countRow is a single row of counts, and aux8 is one of the two 8-bit images.
    uint64_t hosts = 0, radiance = 0, intensity = 0, albedo = 0, normal = 0, countRow = 0, aux8 = 0;
};

bool bodySizes(const KsiHeader& h, BodySizes& s) {
    // Widened to 64 bits so that the products below cannot wrap at 32. For 1920 x 1080, radiance
    // is 1921 * 1081 * 12 = 24919212 bytes and intensity is 3841 * 2161 * 4 = 33201604.
    const uint64_t w = h.xRes, ht = h.yRes;
    // Every buffer holds at most 2^32 - 1 pixels; the largest is (2W + 1) x (2H + 1).
    if (w == 0 || ht == 0 || (2 * w + 1) > UINT32_MAX / (2 * ht + 1)) return false;
    s.hosts = uint64_t(h.numHosts) * 8;
    s.radiance = (w + 1) * (ht + 1) * 12;
    s.intensity = (2 * w + 1) * (2 * ht + 1) * 4;
    s.albedo = 4 * w * ht * 6;
    s.normal = 4 * w * ht * 8;
    s.countRow = w * 2;
    s.aux8 = 4 * w * ht * 3;
    return true;
}

/// Refuses, before anything is allocated, a header whose body cannot fit in what is left of
/// the file.
bool bodyFits(const KsiHeader& h, const hl::File& f) {
    BodySizes s;
    if (!bodySizes(h, s)) return false;
    // A lower bound on the packed size, so a genuine file is not refused for compressing well. For
    // 1920 x 1080, radiance needs at least 21 + 24919212 / 1032 = 24167 bytes.
    auto least = [](uint64_t bytes) { return kBlockHeader + bytes / kDeflateRatio; };
    uint64_t need = least(s.radiance) + least(s.intensity);
    // Version 5 stores host ids alone; from version 6 on a second block of the same size holds the
    // seconds.
    if (h.version >= 5 && h.numHosts) need += least(s.hosts) * (h.version >= 6 ? 2 : 1);
    if (h.version >= 7) need += least(s.albedo) + least(s.normal);
    // Each row of counts is a block of its own, so the fixed cost is paid yRes times: 1080 rows of
    // 3840 bytes need at least 1080 * (21 + 3) = 25920 bytes.
    if (h.samplingFactor != 0) need += uint64_t(h.yRes) * least(s.countRow);
    // The position must already be past the header, since only what follows it can hold the body.
    // Testing size >= at first keeps the unsigned subtraction from wrapping.
    const uint64_t at = f.pos(), size = f.size();
    return size >= at && need <= size - at;
}

// The sum is formed in float and then rounded back to half, which has 11 significant bits: 2048 +
// 1 has no exact half, so small additions to a large sum can be lost.
uint16_t addHalf(uint16_t a, uint16_t b) { return floatToHalf(halfToFloat(a) + halfToFloat(b)); }

// Clamps instead of wrapping: 5000000000 becomes 4294967295, where a plain cast would give
// 705032704.
uint32_t saturate32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : uint32_t(v); }

}  // namespace

bool KsiOld::writeHeader(const KsiHeader& out, const korvel_sdk::Node& pass, hl::File& file,
                         hl::String* error) {
    // A copy takes the solver id, so the caller's header is not changed. The id stays 0 unless the
    // pass is a valid beautyPass node, whose solver input is hashed as a string.
    KsiHeader h = out;
    h.idSolver = 0;
    if (pass && pass.type() == "beautyPass") h.idSolver = pass.input("solver").asString().hash();
    return h.write(file, error);
}

// Writes the header and then the blocks in the order readBody expects; a change to either side
// must be made to both. Besides writing the file, this updates the buffer's own host lists, and
// that update remains even if a later write fails.
bool KsiOld::save(const korvel_sdk::Node& pass, const hl::String& path, hl::String* error) {
    if (error) *error = hl::String();
    // Written beside the target and renamed over it only when complete.
    hl::fs::ReplacingWrite save(path);
    hl::File file;
    if (save.failed() || !file.openWriteBinary(save.tempPath())) {
        return fail(error, hl::String::format("failed to open KSI for writing: %s", path.buf()));
    }
    // Closes the temporary file before it is given up, and passes the result through so that a
    // failing path can do both in its return statement.
    auto abandon = [&](bool result) {
        file.close();
        save.abandon();
        return result;
    };

    KsiHeader out = header;
    out.sharpness = m_sharpness;
    out.xRes = resolution.x;
    out.yRes = resolution.y;
    out.flags = denoiser.albedo8.data ? 1 : 0;
    // The preview's size and its pixels are cleared together, so the header does not announce an
    // image that is not there.
    out.previewXRes = out.previewYRes = 0;
    out.preview.clear();

    // Counts that differ between pixels need rows in the file, and a non-zero factor announces
    // them. Rows hold 16-bit values: a maximum up to 65535 is stored as it is with factor 1, while
    // a maximum of 131070 gives factor 2.
    const size_t n = size_t(counts.width) * counts.height;
    if (counts.data && n) {
        const auto [lo, hi] = std::minmax_element(counts.data, counts.data + n);
        if (*lo != *hi) out.samplingFactor = *hi <= 65535 ? 1.0f : float(double(*hi) / 65535.0);
    }

    if (hostIds.size && owner) {
        const uint64_t id = ownerHostId(), seconds = ownerSeconds();
        // The ids are kept in ascending order, so the scan stops at the owner's entry or at the
        // place where it belongs. An existing entry only has its seconds replaced.
        uint64_t i = 0;
        while (i < hostIds.size && hostIds[i] < id) ++i;
        if (i < hostIds.size && hostIds[i] == id) {
            hostSeconds[i] = seconds;
        } else if (hostIds.push_back(uint64_t(0)) && hostSeconds.push_back(uint64_t(0))) {
            // Both lists have grown by one, and entries move up from the end so that none is
            // overwritten before it is copied. With ids 3, 9 and owner 5, the list goes 3, 9, 0,
            // then 3, 9, 9, then 3, 5, 9.
            for (uint64_t k = hostIds.size - 1; k > i; --k) {
                hostIds[k] = hostIds[k - 1];
                hostSeconds[k] = hostSeconds[k - 1];
            }
            hostIds[i] = id;
            hostSeconds[i] = seconds;
        } else {
            return abandon(failText(error, "failed to write KSI data."));
        }
    }
    // Set after the insertion above and before the header is written, because readers size both
    // host blocks from this number.
    out.numHosts = uint32_t(hostIds.size);

    if (!writeHeader(out, pass, file, error)) return abandon(false);

    const uint64_t w = resolution.x, h = resolution.y;
    // Results are gathered with &=, so a failed write does not stop the others in its group; the
    // tests of ok between groups do. Any failure ends in one message and an abandoned temporary
    // file.
    bool ok = true;
    if (out.numHosts) {
        ok &= writeBlock(file, hostIds.data, hostIds.size * 8);
        ok &= writeBlock(file, hostSeconds.data, hostSeconds.size * 8);
    }
    // The block sizes below come from the resolution and not from the buffers, so a buffer of
    // another width would be written with its rows out of step or read past its end.
    const bool sized = radiance.width == w + 1 && radiance.height == h + 1 &&
                       intensity2x.width == 2 * w + 1 && albedo2x.width == 2 * w &&
                       normal2x.width == 2 * w;
    ok = ok && sized;
    if (ok) {
        ok &= writeBlock(file, radiance.data, (w + 1) * (h + 1) * 12);
        ok &= writeBlock(file, intensity2x.data, (2 * w + 1) * (2 * h + 1) * 4);
        ok &= writeBlock(file, albedo2x.data, 4 * w * h * 6);
        ok &= writeBlock(file, normal2x.data, 4 * w * h * 8);
    }
    if (ok && out.samplingFactor != 0) {
        std::vector<uint16_t> row(w);
        const double factor = out.samplingFactor;
        for (uint64_t y = 0; y < h; ++y) {
            // Without a count buffer each pixel is taken as having zero samples.
            const uint32_t* c = counts.data ? counts.data + y * w : nullptr;
            for (uint64_t x = 0; x < w; ++x) {
                const uint32_t v = c ? c[x] : 0;
                if (factor == 1.0) {
                    row[x] = uint16_t(v);
                } else {
                    // Rounds to the nearest step: with factor 2, a count of 5 is stored as 3 and
                    // read back as 6. The lower limit raises anything that rounds to 0, a zero
                    // count included, to 1; the upper one catches a quotient pushed past 65535 by
                    // the factor's rounding to float.
                    const uint64_t q = uint64_t(double(v) / factor + 0.5);
                    row[x] = uint16_t(std::clamp<uint64_t>(q, 1, 65535));
                }
            }
            ok &= writeBlock(file, row.data(), w * 2);
        }
    }
    if (!ok) return abandon(failText(error, "failed to write KSI data."));
    // Closing may still have data to flush and can fail, so its error is handed to the replacing
    // write before commit decides whether the target is renamed over.
    if (!file.close()) save.fail(file.error());
    if (!save.commit()) {
        return fail(error, hl::String::format("failed to write KSI data to %s (%s).", path.buf(),
                                              save.error().buf()));
    }
    return true;
}

// Expects the file to stand just after the header and the buffers to be created already. On
// failure the host lists are emptied, but pixel buffers may hold blocks already read, so callers
// clear loaded before calling.
bool KsiOld::readBody(hl::File& f, const KsiHeader& in, hl::String* error) {
    BodySizes s;
    const uint64_t w = in.xRes, h = in.yRes;
    // The buffers were made for this resolution; a file of another size cannot go in them.
    bool ok = bodySizes(in, s) && radiance.width == w + 1 && radiance.height == h + 1 &&
              intensity2x.width == 2 * w + 1 && intensity2x.height == 2 * h + 1 &&
              albedo2x.width == 2 * w && albedo2x.height == 2 * h && normal2x.width == 2 * w &&
              normal2x.height == 2 * h;
    if (ok) {
        // The host lists are sized by the file and not by the resolution. Dropping them first
        // means a version 4 file, or one with no hosts, leaves them empty instead of keeping those
        // of an earlier load.
        hostIds.release();
        hostSeconds.release();
        if (in.version >= 5 && in.numHosts) {
            ok = hostIds.create(in.numHosts) && hostSeconds.create(in.numHosts) &&
                 readBlock(f, hostIds.data, s.hosts);
            if (ok && in.version >= 6) {
                ok = readBlock(f, hostSeconds.data, s.hosts);
            } else if (ok) {
                // Version 5 has no seconds, so zeros keep the two lists the same length.
                std::fill(hostSeconds.begin(), hostSeconds.end(), uint64_t(0));
            }
        }
        // Since readBlock leaves its target alone on failure, clearing first means a refused file
        // shows zeros here and not the previous image.
        std::fill(radiance.data, radiance.data + s.radiance / sizeof(float3), float3{});
        std::fill(intensity2x.data, intensity2x.data + s.intensity / sizeof(float), 0.0f);
        ok = ok && readBlock(f, radiance.data, s.radiance);
        ok = ok && readBlock(f, intensity2x.data, s.intensity);
        if (in.version >= 7) {
            ok = ok && readBlock(f, albedo2x.data, s.albedo);
            ok = ok && readBlock(f, normal2x.data, s.normal);
        }
        // The host list must keep its order for merges to find duplicates.
        for (uint64_t i = 1; ok && i < hostIds.size; ++i) ok = hostIds[i - 1] < hostIds[i];
    }
    // Count rows and the old auxiliary images are part of the file too: a file cut short in
    // them is refused like one cut short earlier.
    if (ok && in.samplingFactor != 0) {
        // Counts are allocated only when a file brings rows. The size test that follows also
        // refuses a buffer left from another resolution, whose row stride would be wrong.
        if (!counts.data) counts.create({uint32_t(w), uint32_t(h)});
        ok = counts.width == w && counts.height == h;
        std::vector<uint16_t> row(w);
        const float factor = in.samplingFactor;
        for (uint64_t y = 0; ok && y < h; ++y) {
            ok = readBlock(f, row.data(), s.countRow);
            uint32_t* c = counts.data + y * w;
            for (uint64_t x = 0; ok && x < w; ++x) {
                // Undoes the scaling done in save: a stored 3 with factor 2 gives 6. Factor 1
                // skips the float arithmetic and keeps the value exact.
                c[x] = factor == 1.0f ? row[x] : uint32_t(float(row[x]) * factor + 0.5f);
            }
        }
    } else if (ok && counts.data) {
        // With no rows in the file, each pixel takes the header's iteration count, limited to 32
        // bits. If there is no count buffer, none is made here.
        std::fill(counts.data, counts.data + size_t(counts.width) * counts.height,
                  saturate32(in.iterations));
    }
    // These are the last blocks of the body, so when the denoiser's buffers have another size they
    // can be left unread without putting a later read out of step.
    if (ok && in.version < 7 && (in.flags & 1) && denoiser.albedo8.width == 2 * w &&
        denoiser.albedo8.height == 2 * h && denoiser.normal8.width == 2 * w &&
        denoiser.normal8.height == 2 * h) {
        ok = readBlock(f, denoiser.albedo8.data, s.aux8) &&
             readBlock(f, denoiser.normal8.data, s.aux8);
    }
    if (!ok) {
        hostIds.release();
        hostSeconds.release();
        return failText(error, "Failed to read KSI data.");
    }
    // Set only after every check has passed, so loaded and header never describe a body that was
    // refused.
    loaded = true;
    header = in;
    return true;
}

// Shapes this buffer to fit the file and compares no scene hash, unlike load, which needs buffers
// of the right size beforehand. merge uses it for the file that the others are added to.
bool KsiOld::loadFile(KsiHeader& fileHeader, const hl::String& path, hl::String* error) {
    if (error) *error = hl::String();
    loaded = false;
    header.iterations = 0;
    hl::File file;
    if (!fileHeader.read(path, file, error)) return false;
    // Must come before create, so that a damaged header with a huge resolution is refused instead
    // of causing a huge allocation.
    if (!bodyFits(fileHeader, file)) return failText(error, "Failed to read KSI data.");
    if (!create({fileHeader.xRes, fileHeader.yRes}, fileHeader.sharpness, nullptr)) {
        return failText(error, "Failed to read KSI data.");
    }
    if ((fileHeader.flags & 1) && !denoiser.resizeAux8(resolution)) {
        return failText(error, "Failed to read KSI data.");
    }
    return readBody(file, fileHeader, error);
}

// Reads into the buffers as they are; readBody refuses a file of another resolution. force turns
// only the scene hash mismatch into a warning, and every other check still applies.
bool KsiOld::load(KsiHeader& fileHeader, const hl::String& path, uint64_t sceneHash, bool force,
                  hl::String* error) {
    if (error) *error = hl::String();
    loaded = false;
    header.iterations = 0;
    hl::File file;
    if (!fileHeader.read(path, file, error)) return false;
    if (fileHeader.sceneHash != sceneHash) {
        const auto a = static_cast<unsigned long long>(fileHeader.sceneHash);
        const auto b = static_cast<unsigned long long>(sceneHash);
        if (!force) {
            return fail(error, hl::String::format("KSI/scene hash mismatch: %llu/%llu.", a, b));
        }
        hl::logWarning("Forcing-loading KSI hash %llu with scene hash %llu.", a, b);
    }
    if (!bodyFits(fileHeader, file)) return failText(error, "Failed to read KSI data.");
    if ((fileHeader.flags & 1) && !denoiser.albedo8.data && !denoiser.resizeAux8(resolution)) {
        return failText(error, "Failed to read KSI data.");
    }
    return readBody(file, fileHeader, error);
}

// Merges two ascending lists into new ones and moves them in at the end, so a refusal leaves this
// buffer's hosts unchanged. On equal ids this buffer's entry goes first and the other's follows
// directly, so comparing with the last id written finds it: 3, 9 with 5, 9 gives 3, 5, 9 and then
// fails on the second 9.
bool KsiOld::mergeHosts(const KsiOld& other) {
    Vector<uint64_t> ids, seconds;
    const uint64_t n = hostIds.size + other.hostIds.size;
    if (n && (!ids.create(n) || !seconds.create(n))) return false;
    uint64_t i = 0, j = 0, k = 0;
    while (i < hostIds.size || j < other.hostIds.size) {
        const bool mine =
            j == other.hostIds.size || (i < hostIds.size && hostIds[i] <= other.hostIds[j]);
        const uint64_t id = mine ? hostIds[i] : other.hostIds[j];
        // A seconds list shorter than its ids counts as zero for the missing entries.
        const uint64_t sec = mine ? (i < hostSeconds.size ? hostSeconds[i] : 0)
                                  : (j < other.hostSeconds.size ? other.hostSeconds[j] : 0);
        if (k && ids[k - 1] == id) return false;
        ids[k] = id;
        seconds[k] = sec;
        ++k;
        if (mine) {
            ++i;
        } else {
            ++j;
        }
    }
    hostIds = std::move(ids);
    hostSeconds = std::move(seconds);
    return true;
}

// Works in two passes: headers alone first, to choose the files that match, then one body at a
// time, added to this buffer. Skipped files do not make it fail, so a true result may cover only
// some of the paths; merged tells how many went in.
bool KsiOld::merge(const hl::StringVector& paths, bool forceMerge, bool verbose,
                   hl::String* error, uint64_t* merged) {
    if (error) *error = hl::String();
    if (merged) *merged = 0;
    if (paths.size() == 0) return failText(error, "no KSI files specified for merge.");
    using ull = unsigned long long;

    // The first file with a usable header sets the version, scene hash and resolution the rest
    // must match, so the order of the paths decides which files are skipped.
    hl::String protoPath;
    KsiHeader proto;
    bool haveProto = false;
    std::vector<hl::String> files;
    for (uint64_t p = 0; p < paths.size(); ++p) {
        // A file is read by the name given; only a name that is no file gets the extension.
        hl::String path = paths[p];
        if (hl::Path::ext(path, false) != "ksi" && !hl::fs::isFile(path))
            path = hl::Path::changeExt(path, hl::String("ksi"));
        const hl::String canon = hl::Path::canonical(path);
        if (!hl::fs::isFile(path)) {
            hl::logWarning("Skipping %s: file not found", canon.buf());
            continue;
        }
        // Linux paths are case-sensitive: only the same spelling is the same file.
        if (std::any_of(files.begin(), files.end(),
                        [&](const hl::String& f) { return hl::Path::canonical(f) == canon; })) {
            continue;
        }
        if (verbose) hl::logInfo("Reading header for %s", canon.buf());
        KsiHeader h;
        hl::String message;
        if (!h.readFile(path, &message)) {
            hl::logWarning("Skipping %s: %s", path.buf(),
                           message.isEmpty() ? "failed to read header." : message.buf());
            continue;
        }
        // Older versions lack the albedo and normal blocks that are summed below.
        if (h.version < 7) {
            hl::logWarning("Skipping %s: version mismatch ( minimum expected %llu, found %llu).",
                           path.buf(), 7ull, ull(h.version));
            continue;
        }
        if (verbose) {
            hl::logInfo("  version:      %llu", ull(h.version));
            hl::logInfo("  scene hash:   %llu", ull(h.sceneHash));
            hl::logInfo("  iterations:   %llu", ull(h.iterations));
            hl::logInfo("  res:          %llu x %llu", ull(h.xRes), ull(h.yRes));
            hl::logInfo("  preview:      %llu x %llu", ull(h.previewXRes), ull(h.previewYRes));
            hl::logInfo("  factor:       %f", double(h.samplingFactor));
            hl::logInfo("  sharpness:    %f", double(h.sharpness));
            hl::logInfo("  flags:        %llu", ull(h.flags));
        }
        if (!haveProto) {
            haveProto = true;
            protoPath = path;
            proto = h;
            continue;
        }
        if (h.version != proto.version) {
            hl::logWarning("Skipping %s: version mismatch (expected %llu, found %llu).", path.buf(),
                           ull(proto.version), ull(h.version));
            continue;
        }
        if (!forceMerge && h.sceneHash != proto.sceneHash) {
            hl::logWarning(
                "Skipping %s: hash mismatch (expected %llu, found %llu) (use --forceMerge to "
                "override).",
                path.buf(), ull(proto.sceneHash), ull(h.sceneHash));
            continue;
        }
        if (h.xRes != proto.xRes || h.yRes != proto.yRes) {
            hl::logWarning(
                "Skipping %s: resolution mismatch (expected %llu x %llu, found %llu x "
                "%llu).",
                path.buf(), ull(proto.xRes), ull(proto.yRes), ull(h.xRes), ull(h.yRes));
            continue;
        }
        files.push_back(path);
    }
    if (!haveProto) return failText(error, "No valid KSIs found for merging.");

    hl::logInfo("Loading %s", protoPath.buf());
    KsiHeader loadedHeader;
    if (!loadFile(loadedHeader, protoPath, error)) return false;
    // loadFile has read the header from disk again, so a difference means the later files were
    // matched against values that no longer hold.
    if (loadedHeader != proto) {
        hl::logError("INTERNAL ERROR: prototype header mismatch.");
        return false;
    }
    // A file without count rows can leave the count buffer unallocated, and the sums below index
    // it directly.
    ensureCounts(resolution);
    if (merged) *merged = 1;

    const uint64_t w = resolution.x, h = resolution.y;
    for (const hl::String& path : files) {
        hl::logInfo("Loading %s", path.buf());
        KsiOld other;
        // A new buffer for each file keeps at most two images in memory, and it must have this
        // resolution before load can fill it.
        if (!other.create(resolution, 0.0f, nullptr)) {
            hl::logWarning("  Skipping KSI: failed to create %llu x %llu KSI buffer.", ull(w),
                           ull(h));
            continue;
        }
        KsiHeader oh;
        hl::String message;
        if (!other.load(oh, path, proto.sceneHash, forceMerge, &message)) {
            hl::logWarning("  Skipping KSI: load failed (%s)",
                           message.isEmpty() ? "error unspecified" : message.buf());
            continue;
        }
        if (verbose) {
            std::string ids;
            for (uint64_t i = 0; i < other.hostIds.size; ++i) {
                if (i) ids += ",";
                ids += std::to_string(other.hostIds[i]);
            }
            hl::logInfo("  Merging host ID(s): %s", ids.c_str());
        }
        // Has to come before the first sum: a file whose host is already present is skipped with
        // the image untouched. Once this succeeds the hosts are listed, so the file must not be
        // skipped afterwards. Files that carry no host ids cannot be recognised as duplicates
        // here.
        if (!mergeHosts(other)) {
            hl::logWarning("  Skipping KSI: duplicate host ID, we already have this data.");
            continue;
        }
        if (oh.xRes != w || oh.yRes != h) {
            hl::logError("INTERNAL ERROR: resolution mismatch %llu x %llu.", ull(w), ull(h));
            return false;
        }
        // Iterations and counts are the divisors that turn sums into an image, so they must grow
        // along with the sums or the result would be too bright.
        header.iterations += oh.iterations;
        other.ensureCounts(resolution);

        const uint64_t w2 = 2 * w, h2 = 2 * h;
        for (uint64_t y = 0; y < h2; ++y) {
            for (uint64_t x = 0; x < w2; ++x) {
                // Intensity rows are one element longer than albedo and normal rows: at width 1920
                // the second row starts at 3841 here and at 3840 there. The extra last column and
                // row are not summed.
                intensity2x.data[x + y * (w2 + 1)] += other.intensity2x.data[x + y * (w2 + 1)];
                half3& a = albedo2x.data[x + y * w2];
                const half3& oa = other.albedo2x.data[x + y * w2];
                a = {addHalf(a.x, oa.x), addHalf(a.y, oa.y), addHalf(a.z, oa.z)};
                half4& m = normal2x.data[x + y * w2];
                const half4& om = other.normal2x.data[x + y * w2];
                m = {addHalf(m.x, om.x), addHalf(m.y, om.y), addHalf(m.z, om.z),
                     addHalf(m.w, om.w)};
            }
        }
        for (uint64_t y = 0; y < h; ++y) {
            for (uint64_t x = 0; x < w; ++x) {
                // Radiance has the same extra column, hence the stride of w + 1 against w for the
                // counts.
                float3& r = radiance.data[x + y * (w + 1)];
                const float3& o = other.radiance.data[x + y * (w + 1)];
                r = {r.x + o.x, r.y + o.y, r.z + o.z};
                uint32_t& c = counts.data[x + y * w];
                // Widened before adding, so the sum cannot wrap to a small count, which would make
                // the pixel far too bright.
                c = saturate32(uint64_t(c) + other.counts.data[x + y * w]);
            }
        }
        if (merged) ++*merged;
    }
    return true;
}

}  // namespace hl::korvel
