#include "hl/zip.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "hl/path_rules.h"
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

StringVector readZip(String archive, String outDir, ZipProgressFn progress) {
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

    hl_mz_zip_archive zip;
    hl_mz_zip_zero_struct(&zip);
    if (!hl_mz_zip_reader_init_file(&zip, archive.buf(), 0)) {
        logError("Failed to initialize archive: %s", archive.buf());
        return extracted;
    }

    const hl_mz_uint n = hl_mz_zip_reader_get_num_files(&zip);
    for (hl_mz_uint i = 0; i < n; ++i) {
        const hl_mz_uint size = hl_mz_zip_reader_get_filename(&zip, i, nullptr, 0);
        std::vector<char> nameBuf(size_t(size) + 1, 0);
        if (size == 0 || hl_mz_zip_reader_get_filename(&zip, i, nameBuf.data(), size) != size) {
            logError("Failed to extract filename %llu from archive.", (unsigned long long)i);
            continue;
        }
        const String name(nameBuf.data(), 0);
        if (progress)
            progress(ZipProgress{String::format("Unzipping %s", name.buf()), double(i) / n});

        String target = Path::normalize(Path::join(outDir, name));
        const std::string_view nameView(name.buf(), name.len());
        if (!isSafeEntry(nameView, std::string_view(outDir.buf(), outDir.len()),
                         std::string_view(target.buf(), target.len()))) {
            logError("Refused archive entry outside the output folder: %s", name.buf());
            continue;
        }
        if (endsWithNoCase(std::string_view(target.buf(), target.len()), ".ksx") &&
            !startsWithNoCase(nameView, "res/") && !startsWithNoCase(nameView, "res\\")) {
            // The scene goes beside the archive under the archive's name.
            target = Path::changeExt(archive, ".ksx");
        }

        if (!hl_mz_zip_reader_is_file_supported(&zip, i)) {
            logWarning("Unaupported file in archive: %s", name.buf());
            continue;
        }
        if (hl_mz_zip_reader_is_file_a_directory(&zip, i)) {
            if (!mkDir(target)) logError("Failed to create archive subdir: %s", target.buf());
            continue;
        }
        if (!mkDir(Path(target, false).dir())) {
            logError("Failed to create archive subdir: %s", target.buf());
            continue;
        }

        if (!hl_mz_zip_reader_extract_to_file(&zip, i, target.buf(), 0)) {
            logError("Failed to extract file %s from archive.", target.buf());
            continue;
        }
        extracted.push_back(target);
    }

    if (!hl_mz_zip_reader_end(&zip)) logError("Failed to close archive: %s", archive.buf());
    return extracted;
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
        // Entry names keep the archive format's "res\" form on every platform. Only the scene
        // itself sits at the top level: a resource merely sharing the archive's stem (scene.png
        // in scene.ksz) would otherwise land beside the archive instead of in "res".
        String entry = fileName;
        if (fileName.compareNoCase(sceneName) != 0) entry = String("res\\", 0) + fileName;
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
    ZipProgressFn adapter;
    if (progress)
        adapter = [&progress](ZipProgress p) { progress(KszProgress{p.message, p.progress}); };
    return !readZip(archive, String(), adapter).empty();
}

bool writeKsz(String archive, StringVector files, KszProgressFn progress) {
    ZipProgressFn adapter;
    if (progress)
        adapter = [&progress](ZipProgress p) { progress(KszProgress{p.message, p.progress}); };
    return writeZip(archive, files, adapter);
}

}  // namespace hl::fs
