#include "hl/zip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "hl/fs.h"
#include "hl/fs_own_folders.h"
#include "hl/log.h"
#include "hl/path.h"
#include "hl/path_rules.h"
#include "hl/path_text.h"
#include "hl/platform/fs_posix.h"
#include "zip_mz_internal.h"

namespace hl::fs {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(s[i]) != lowerAscii(prefix[i])) return false;
    return true;
}

bool endsWithNoCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() &&
           startsWithNoCase(s.substr(s.size() - suffix.size()), suffix);
}

// Whether an entry may be extracted to `target`, the path the write below will use (built from
// the name by the same join): the name must be relative, its parts plain names (no "..", no
// blank or tab around one, which the join would trim away), and the target must resolve to a
// place strictly inside the output folder.
bool isSafeEntry(std::string_view name, std::string_view outDir, std::string_view target) {
    if (name.empty() || pathrules::rootLength(pathrules::normalize(name)) > 0) return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // a drive-relative name ("C:x")
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") return false;
        if (!part.empty() && (pathrules::isBlank(part.front()) || pathrules::isBlank(part.back())))
            return false;
        start = end + 1;
    }
    const std::string folder = pathrules::lexical(pathrules::normalize(outDir));
    const std::string resolved = pathrules::lexical(pathrules::normalize(target));
    const std::string inside = folder.empty() || folder.back() == '/' ? folder : folder + '/';
    return resolved.size() > inside.size() && resolved.compare(0, inside.size(), inside) == 0;
}

}  // namespace

struct ArchiveExpansion::Data {
    String archive, disk;
    uint64_t limit = 0;
    uint64_t used = 0;
    bool haveFree = false;
    uint64_t free = 0, block = 1;
    uint64_t needed = 0;  // what checkRoom found the archive needs on the disk
    bool refused = false;
    std::vector<String> files;
    std::vector<String> folders;  // in the order made, parents first
};

namespace {

uint64_t marginFor(uint64_t bytes) {
    return std::max(kFreeSpaceMargin, bytes / 100 * kFreeSpaceMarginPercent);
}

}  // namespace

ArchiveExpansion::ArchiveExpansion(String archive, String outDir) : d(new Data) {
    d->archive = archive;
    const uint64_t archiveSize = Path::size(archive);
    d->limit = std::min(kMaxExpansionBytes, archiveSize > kMaxExpansionBytes / kMaxExpansionRatio
                                                ? kMaxExpansionBytes
                                                : archiveSize * kMaxExpansionRatio);
    const std::string folder = pathtext::toStd(Path::canonical(outDir));
    d->disk = String(platform::diskOf(folder).c_str());
    d->haveFree = platform::freeSpace(folder, d->free, d->block);
    if (d->haveFree)
        d->limit = std::min(d->limit, d->free > kFreeSpaceMargin ? d->free - kFreeSpaceMargin : 0);
}

ArchiveExpansion::~ArchiveExpansion() { delete d; }

uint64_t ArchiveExpansion::limit() const { return d->limit; }
bool ArchiveExpansion::refused() const { return d->refused; }

bool ArchiveExpansion::checkRoom(hl_mz_zip_archive* zip) {
    if (!d->haveFree) return true;
    uint64_t bytes = 0;
    const hl_mz_uint n = hl_mz_zip_reader_get_num_files(zip);
    for (hl_mz_uint i = 0; i < n; ++i) {
        hl_mz_zip_archive_file_stat st;
        if (!hl_mz_zip_reader_file_stat(zip, i, &st) || st.m_is_directory) continue;
        // Every file takes whole blocks: many small ones need far more than their bytes.
        const uint64_t blocks = st.m_uncomp_size / d->block + (st.m_uncomp_size % d->block ? 1 : 0);
        bytes += std::max<uint64_t>(blocks, 1) * d->block;
    }
    d->needed = bytes;
    const uint64_t margin = marginFor(bytes);
    if (bytes + margin <= d->free) {
        d->limit = std::min(d->limit, d->free - margin);
        return true;
    }
    logError(
        "Refused archive '%s': it needs %llu bytes on the disk at %s (with %llu left free), "
        "which has %llu bytes free.",
        d->archive.buf(), (unsigned long long)bytes, d->disk.buf(), (unsigned long long)margin,
        (unsigned long long)d->free);
    d->refused = true;
    return false;
}

namespace {

// mkDir, appending the levels it made to `made`, parents first.
bool makeFolderRemembered(const String& folder, std::vector<String>& made) {
    std::vector<String> missing;
    for (String level = Path::normalize(folder); !level.isEmpty() && !exists(level);) {
        missing.push_back(level);
        const String parent = Path::normalize(Path(level, false).dir());
        if (parent == level) break;
        level = parent;
    }
    if (!mkDir(folder)) return false;
    made.insert(made.end(), missing.rbegin(), missing.rend());
    return true;
}

void removeFolders(const std::vector<String>& folders) {
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) rmDir(*it);
}

}  // namespace

bool ArchiveExpansion::makeFolder(String folder) {
    return makeFolderRemembered(folder, d->folders);
}

bool ArchiveExpansion::extract(hl_mz_zip_archive* zip, hl_mz_uint index, String name,
                               String target) {
    const uint64_t left = d->limit - d->used;
    auto refuse = [&](uint64_t size) {
        logError("Refused archive '%s': entry '%s' would expand to %llu bytes (limit %llu).",
                 d->archive.buf(), name.buf(), (unsigned long long)size,
                 (unsigned long long)left);
        d->refused = true;
        return false;
    };
    hl_mz_zip_archive_file_stat st;
    if (hl_mz_zip_reader_file_stat(zip, index, &st) && st.m_uncomp_size > left)
        return refuse(st.m_uncomp_size);
    uint64_t written = 0;
    std::string writeError;
    switch (impl::zipExtractToFile(zip, index, target.buf(), left, written, writeError)) {
        case impl::ExtractResult::Done:
            d->used += written;
            d->files.push_back(target);
            return true;
        case impl::ExtractResult::TooLarge:
            return refuse(written);
        case impl::ExtractResult::WriteFailed:
            // Every later entry would fail the same way: the archive is refused whole.
            logError(
                "Refused archive '%s': writing %s failed (%s); it needs %s bytes on the disk "
                "at %s, which had %llu bytes free.",
                d->archive.buf(), target.buf(), writeError.c_str(),
                d->needed ? std::to_string(d->needed).c_str() : "more", d->disk.buf(),
                (unsigned long long)d->free);
            d->refused = true;
            return false;
        case impl::ExtractResult::Failed:
            break;
    }
    return false;
}

void ArchiveExpansion::removeExtracted() {
    for (const String& f : d->files) rmFile(f);
    removeFolders(d->folders);
    d->files.clear();
    d->folders.clear();
    d->used = 0;
}

namespace {

// Where entry `name` goes when extracting into outDir: empty when the name is refused. A
// top-level .ksx entry is the scene and goes to sceneTarget.
String entryTarget(const String& name, const String& outDir, const String& sceneTarget) {
    String target = Path::normalize(Path::join(outDir, name));
    const std::string_view nameView(name.buf(), name.len());
    if (!isSafeEntry(nameView, std::string_view(outDir.buf(), outDir.len()),
                     std::string_view(target.buf(), target.len())))
        return String();
    if (endsWithNoCase(std::string_view(target.buf(), target.len()), ".ksx") &&
        !startsWithNoCase(nameView, "res/") && !startsWithNoCase(nameView, "res\\"))
        target = sceneTarget;
    return target;
}

String entryName(hl_mz_zip_archive* zip, hl_mz_uint i) {
    const hl_mz_uint size = hl_mz_zip_reader_get_filename(zip, i, nullptr, 0);
    std::vector<char> nameBuf(size_t(size) + 1, 0);
    if (size == 0 || hl_mz_zip_reader_get_filename(zip, i, nameBuf.data(), size) != size)
        return String();
    return String(nameBuf.data(), 0);
}

// readZip with the scene's place given: the archive's path with ".ksx" for readZip, inside the
// output folder for an extraction into a folder of its own.
StringVector extractArchive(String archive, String outDir, bool sceneInside,
                            ZipProgressFn progress) {
    StringVector extracted;
    Path archivePath(archive, true);
    if (!archivePath.isFile()) {
        logError("Cannot expand non-existent archive: %s", archivePath.normalized().buf());
        return extracted;
    }
    archive = archivePath.canonical();
    if (outDir.isEmpty()) outDir = Path::normalize(Path(archive, false).dir());
    if (!mkDir(outDir)) {
        logError("Failed to create archive output dir: %s", outDir.buf());
        return extracted;
    }
    const String sceneTarget =
        sceneInside ? Path::normalize(Path::join(outDir, Path(archive, false).file(false) + ".ksx"))
                    : Path::changeExt(archive, ".ksx");

    hl_mz_zip_archive zip;
    hl_mz_zip_zero_struct(&zip);
    if (!hl_mz_zip_reader_init_file(&zip, archive.buf(), 0)) {
        logError("Failed to initialize archive: %s", archive.buf());
        return extracted;
    }

    ArchiveExpansion expansion(archive, outDir);
    expansion.checkRoom(&zip);
    const hl_mz_uint n = hl_mz_zip_reader_get_num_files(&zip);
    for (hl_mz_uint i = 0; i < n && !expansion.refused(); ++i) {
        const String name = entryName(&zip, i);
        if (name.isEmpty()) {
            logError("Failed to extract filename %llu from archive.", (unsigned long long)i);
            continue;
        }
        if (progress)
            progress(ZipProgress{String::format("Unzipping %s", name.buf()), double(i) / n});

        const String target = entryTarget(name, outDir, sceneTarget);
        if (target.isEmpty()) {
            logError("Refused archive entry outside the output folder: %s", name.buf());
            continue;
        }

        if (!hl_mz_zip_reader_is_file_supported(&zip, i)) {
            logWarning("Unaupported file in archive: %s", name.buf());
            continue;
        }
        if (hl_mz_zip_reader_is_file_a_directory(&zip, i)) {
            if (!expansion.makeFolder(target))
                logError("Failed to create archive subdir: %s", target.buf());
            continue;
        }
        if (!expansion.makeFolder(Path(target, false).dir())) {
            logError("Failed to create archive subdir: %s", target.buf());
            continue;
        }

        if (!expansion.extract(&zip, i, name, target)) {
            if (!expansion.refused())
                logError("Failed to extract file %s from archive.", target.buf());
            continue;
        }
        extracted.push_back(target);
    }

    if (!hl_mz_zip_reader_end(&zip)) logError("Failed to close archive: %s", archive.buf());
    if (expansion.refused()) {
        // Nothing of a refused archive stays behind.
        expansion.removeExtracted();
        return StringVector();
    }
    return extracted;
}

}  // namespace

StringVector readZip(String archive, String outDir, ZipProgressFn progress) {
    return extractArchive(archive, outDir, false, progress);
}

StringVector readKszInto(String archive, String folder, KszProgressFn progress) {
    ZipProgressFn adapter;
    if (progress)
        adapter = [&progress](ZipProgress p) { progress(KszProgress{p.message, p.progress}); };
    return extractArchive(archive, folder, true, adapter);
}

bool placeKszBeside(String archive, String folder, StringVector files) {
    const String besideFolder = Path::normalize(Path(Path::canonical(archive), false).dir());
    const String base = Path::normalize(folder);
    const String prefix = base.endsWith("/") ? base : base + "/";
    struct Placed {
        String from, target, kept;  // kept: a second name of the file it replaces, if any
    };
    std::vector<Placed> placed;
    std::vector<String> made;
    // Before anything is replaced: every target checked, its folder made, and each file that
    // will be replaced given a second name in the process's folder, so that a failure below
    // can put it back. Nothing is staged beside the archive: the files are renamed straight
    // from the folder, which lies on the archive's disk.
    for (size_t i = 0; i < files.size(); ++i) {
        const String from = Path::normalize(files[i]);
        if (!from.startsWith(prefix) || from.len() == prefix.len()) {
            logError("Not a file of the expanded archive: %s", files[i].buf());
            removeFolders(made);
            return false;
        }
        const String target =
            Path::normalize(Path::join(besideFolder, from.substring(prefix.len())));
        String kept;
        if (isFile(target)) kept = prefix + ".korvel-replaced." + String::format("%zu", i);
        if (isDir(target) || !makeFolderRemembered(Path(target, false).dir(), made) ||
            (!kept.isEmpty() &&
             !platform::linkPath(pathtext::toStd(target), pathtext::toStd(kept)))) {
            logError("Failed to place %s beside the archive %s.", target.buf(), archive.buf());
            removeFolders(made);
            return false;
        }
        placed.push_back({from, target, kept});
    }
    for (size_t i = 0; i < placed.size(); ++i) {
        bool crossDevice = false;
        if (platform::renamePath(pathtext::toStd(placed[i].from), pathtext::toStd(placed[i].target),
                                 crossDevice))
            continue;
        logError("Failed to replace %s with the archive's copy%s.", placed[i].target.buf(),
                 crossDevice ? " (the archive's folder spans disks)" : "");
        // Back to the files as they were: each replaced one gets its old content again, each
        // new one goes.
        for (size_t j = i; j-- > 0;) {
            const Placed& p = placed[j];
            const bool undone = p.kept.isEmpty()
                                    ? rmFile(p.target)
                                    : platform::renamePath(pathtext::toStd(p.kept),
                                                           pathtext::toStd(p.target), crossDevice);
            if (!undone) logError("Failed to restore %s as it was.", p.target.buf());
        }
        removeFolders(made);
        return false;
    }
    return true;
}

String kszReplacedFile(String archive) {
    if (!Path::isFile(archive, true)) return String();
    archive = Path::canonical(archive);
    const String folder = Path::normalize(Path(archive, false).dir());
    const String sceneTarget = Path::changeExt(archive, ".ksx");
    hl_mz_zip_archive zip;
    hl_mz_zip_zero_struct(&zip);
    if (!hl_mz_zip_reader_init_file(&zip, archive.buf(), 0)) return String();
    String found;
    const hl_mz_uint n = hl_mz_zip_reader_get_num_files(&zip);
    for (hl_mz_uint i = 0; i < n && found.isEmpty(); ++i) {
        const String name = entryName(&zip, i);
        if (name.isEmpty() || hl_mz_zip_reader_is_file_a_directory(&zip, i)) continue;
        // A file that already holds the archive's bytes loses nothing: a read that stopped
        // while placing left such files, and the next read completes the set over them.
        const String target = entryTarget(name, folder, sceneTarget);
        if (!target.isEmpty() && exists(target) &&
            !(isFile(target) && impl::zipEntryEqualsFile(&zip, i, target.buf())))
            found = target;
    }
    hl_mz_zip_reader_end(&zip);
    return found;
}

bool writeZip(String archive, StringVector files, ZipProgressFn progress) {
    archive = Path::normalize(archive);
    hl_mz_zip_archive zip;
    hl_mz_zip_zero_struct(&zip);
    if (!hl_mz_zip_writer_init_file(&zip, archive.buf(), 0)) {
        logError("Failed to initialize archive: %s", archive.buf());
        return false;
    }
    const String sceneName = Path(archive, false).file(false) + ".ksx";
    const uint64_t n = files.size();
    for (uint64_t i = 0; i < n; ++i) {
        Path file(files[i], true);
        if (!file.isFile()) {
            logError("Cannot add non-existent file to archive: %s", file.normalized().buf());
            continue;
        }
        const double at = double(i) / double(n);
        const String fileName = file.file(true);
        if (progress) progress(ZipProgress{String::format("Zipping %s", fileName.buf()), at});
        // Entry names use '/', as the zip format requires (readers accept '\' too). Only the
        // scene itself sits at the top level: a resource merely sharing the archive's stem
        // (scene.png in scene.ksz) would otherwise land beside the archive instead of in "res".
        String entry = fileName;
        if (fileName.compareNoCase(sceneName) != 0) entry = String("res/", 0) + fileName;
        const String source = file.canonical();
        if (!impl::zipWriterAddFile(&zip, entry.buf(), source.buf(), 1)) {
            logError("Failed to add file to archive: %s", source.buf());
            hl_mz_zip_writer_end(&zip);
            return false;
        }
        if (progress) progress(ZipProgress{entry, at});
    }
    if (!hl_mz_zip_writer_finalize_archive(&zip)) {
        const std::string why = impl::zipWriterError(&zip);
        logError("Failed to finalize archive: %s (%s)", archive.buf(), why.c_str());
        hl_mz_zip_writer_end(&zip);
        return false;
    }
    if (!hl_mz_zip_end(&zip)) {
        logError("Failed to close archive: %s", archive.buf());
        return false;
    }
    return true;
}

bool readKsz(String archive, KszProgressFn progress) {
    // Expanded apart first: an archive that does not expand replaces nothing beside it.
    const String folder = makeOwnFolderIn(Path(Path::canonical(archive), false).dir(),
                                          Path(archive, false).file(true));
    if (folder.isEmpty()) return false;
    const StringVector files = readKszInto(archive, folder, progress);
    const bool placed = !files.empty() && placeKszBeside(archive, folder, files);
    removeOwnTempFolder(folder);
    return placed;
}

bool writeKsz(String archive, StringVector files, KszProgressFn progress) {
    ZipProgressFn adapter;
    if (progress)
        adapter = [&progress](ZipProgress p) { progress(KszProgress{p.message, p.progress}); };
    return writeZip(archive, files, adapter);
}

}  // namespace hl::fs
