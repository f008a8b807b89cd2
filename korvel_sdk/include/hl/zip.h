#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "hl/export.h"
#include "hl/string.h"
#include "hl/string_vector.h"

namespace hl::fs {

/// One progress report of the zip functions: what is being done and the index of the current
/// entry divided by the number of entries (0 for the first, always below 1).
struct HL_API ZipProgress {
    String message;
    double progress = 0.0;
};

/// The same report for ksz archives.
struct HL_API KszProgress {
    String message;
    double progress = 0.0;
};

/// Progress callables run synchronously on the calling thread, between entries; empty ones
/// are not called.
using ZipProgressFn = std::function<void(ZipProgress)>;
using KszProgressFn = std::function<void(KszProgress)>;

/// Extracts every file of archive into outDir (the archive's folder when empty). Entry names
/// may use '/' or '\'. An entry is refused, with one error line naming it, unless its name is
/// relative, holds no ".." and no part with a blank or tab at either end, and the path it would
/// be written to lies strictly inside outDir. A top-level .ksx entry goes beside the archive
/// under the archive's name; a different existing file beside the archive is never overwritten.
/// Returns the extracted paths in entry order.
HL_API StringVector readZip(String archive, String outDir, ZipProgressFn progress);

/// Packs files into archive: a file named like the archive at the top level, every other
/// under "res/". Deflate level 1. The archive is written to a temporary file that replaces
/// the old archive only when complete; a failed write leaves the old archive untouched.
HL_API bool writeZip(String archive, StringVector files, ZipProgressFn progress);

/// Expands the archive beside itself: into a folder of the process's own beside the archive
/// first (readKszInto; marked, removed on a signal that ends the process, swept by a later read
/// when its process died), then every extracted file over its place beside the archive
/// (placeKszBeside). True when anything was extracted and all of it placed; otherwise nothing
/// beside the archive is replaced.
HL_API bool readKsz(String archive, KszProgressFn progress);
/// Extracts a ksz archive into `folder`, the scene included (as folder/<archive stem>.ksx), so
/// that nothing beside the archive is touched. Returns the extracted paths in entry order.
HL_API StringVector readKszInto(String archive, String folder, KszProgressFn progress);
/// Moves `files`, extracted by readKszInto(archive, folder), to the same places relative to the
/// archive's folder: the scene to the archive's path with ".ksx", "res/wood.png" to "res/wood.png"
/// beside the archive. `folder` must lie on the archive's disk (a folder of makeOwnFolderIn in
/// the archive's folder): each file is renamed from it over its target, so every target holds
/// either its old file or the archive's, whole, at every moment. All or nothing: every target is
/// checked, and every file to be replaced given a second name in `folder`, before the first
/// rename; when a rename fails, the targets renamed so far get their old files back (new ones
/// are removed) before the call returns. What it cannot promise: a process killed during the
/// renames leaves the targets renamed so far replaced (each one whole), and a restore that
/// itself fails is logged with the target it leaves replaced. False, with one error line, on
/// any failure.
HL_API bool placeKszBeside(String archive, String folder, StringVector files);
/// The first existing file that readKsz of archive would replace with other bytes; empty when
/// it replaces none (files that already hold the archive's bytes, as a read stopped while
/// placing leaves them, do not count), or when the archive cannot be opened.
HL_API String kszReplacedFile(String archive);
/// writeZip with ksz progress reports.
HL_API bool writeKsz(String archive, StringVector files, KszProgressFn progress);

}  // namespace hl::fs

// The zip functions under miniz's names and meaning, over libzip. Every function returns
// non-zero for success; paths are UTF-8 and open through hl::fs::Fopen.
extern "C" {

typedef int hl_mz_bool;
typedef unsigned int hl_mz_uint;
typedef uint32_t hl_mz_uint32;
typedef uint64_t hl_mz_uint64;

typedef enum {
    HL_MZ_ZIP_NO_ERROR = 0,
    HL_MZ_ZIP_UNDEFINED_ERROR,
    HL_MZ_ZIP_TOO_MANY_FILES,
    HL_MZ_ZIP_FILE_TOO_LARGE,
    HL_MZ_ZIP_UNSUPPORTED_METHOD,
    HL_MZ_ZIP_UNSUPPORTED_ENCRYPTION,
    HL_MZ_ZIP_UNSUPPORTED_FEATURE,
    HL_MZ_ZIP_FAILED_FINDING_CENTRAL_DIR,
    HL_MZ_ZIP_NOT_AN_ARCHIVE,
    HL_MZ_ZIP_INVALID_HEADER_OR_CORRUPTED,
    HL_MZ_ZIP_UNSUPPORTED_MULTIDISK,
    HL_MZ_ZIP_DECOMPRESSION_FAILED,
    HL_MZ_ZIP_COMPRESSION_FAILED,
    HL_MZ_ZIP_UNEXPECTED_DECOMPRESSED_SIZE,
    HL_MZ_ZIP_CRC_CHECK_FAILED,
    HL_MZ_ZIP_UNSUPPORTED_CDIR_SIZE,
    HL_MZ_ZIP_ALLOC_FAILED,
    HL_MZ_ZIP_FILE_OPEN_FAILED,
    HL_MZ_ZIP_FILE_CREATE_FAILED,
    HL_MZ_ZIP_FILE_WRITE_FAILED,
    HL_MZ_ZIP_FILE_READ_FAILED,
    HL_MZ_ZIP_FILE_CLOSE_FAILED,
    HL_MZ_ZIP_FILE_SEEK_FAILED,
    HL_MZ_ZIP_FILE_STAT_FAILED,
    HL_MZ_ZIP_INVALID_PARAMETER,
    HL_MZ_ZIP_INVALID_FILENAME,
    HL_MZ_ZIP_BUF_TOO_SMALL,
    HL_MZ_ZIP_INTERNAL_ERROR,
    HL_MZ_ZIP_FILE_NOT_FOUND,
    HL_MZ_ZIP_ARCHIVE_TOO_LARGE,
    HL_MZ_ZIP_VALIDATION_FAILED,
    HL_MZ_ZIP_WRITE_CALLBACK_FAILED,
    HL_MZ_ZIP_TOTAL_ERRORS
} hl_mz_zip_error;

typedef enum {
    HL_MZ_ZIP_MODE_INVALID = 0,
    HL_MZ_ZIP_MODE_READING = 1,
    HL_MZ_ZIP_MODE_WRITING = 2,
    HL_MZ_ZIP_MODE_WRITING_HAS_BEEN_FINALIZED = 3
} hl_mz_zip_mode;

/// Zero it with hl_mz_zip_zero_struct before use; one reader or writer per struct.
typedef struct hl_mz_zip_archive {
    hl_mz_uint64 m_archive_size;
    hl_mz_uint32 m_total_files;
    hl_mz_zip_mode m_zip_mode;
    hl_mz_zip_error m_last_error;
    void* m_pState;
} hl_mz_zip_archive;

HL_API void hl_mz_zip_zero_struct(hl_mz_zip_archive* pZip);
HL_API hl_mz_bool hl_mz_zip_reader_init_file(hl_mz_zip_archive* pZip, const char* pFilename,
                                             hl_mz_uint32 flags);
HL_API hl_mz_uint hl_mz_zip_reader_get_num_files(hl_mz_zip_archive* pZip);
/// With no buffer: the name's length plus one. With one: copies at most size - 1 bytes and a
/// NUL, and returns the bytes copied plus one.
HL_API hl_mz_uint hl_mz_zip_reader_get_filename(hl_mz_zip_archive* pZip, hl_mz_uint file_index,
                                                char* pFilename, hl_mz_uint filename_buf_size);
HL_API hl_mz_bool hl_mz_zip_reader_is_file_supported(hl_mz_zip_archive* pZip,
                                                     hl_mz_uint file_index);
HL_API hl_mz_bool hl_mz_zip_reader_is_file_a_directory(hl_mz_zip_archive* pZip,
                                                       hl_mz_uint file_index);
/// Creates or replaces pDst_filename; a failed extraction leaves no partial file behind.
HL_API hl_mz_bool hl_mz_zip_reader_extract_to_file(hl_mz_zip_archive* pZip, hl_mz_uint file_index,
                                                   const char* pDst_filename, hl_mz_uint flags);
/// Sizes of one entry as the central directory states them.
typedef struct hl_mz_zip_archive_file_stat {
    hl_mz_uint32 m_file_index;
    hl_mz_uint64 m_comp_size;
    hl_mz_uint64 m_uncomp_size;
    hl_mz_bool m_is_directory;
} hl_mz_zip_archive_file_stat;

HL_API hl_mz_bool hl_mz_zip_reader_file_stat(hl_mz_zip_archive* pZip, hl_mz_uint file_index,
                                             hl_mz_zip_archive_file_stat* pStat);
/// Decompresses an entry into pBuf; fails unless the entry holds exactly buf_size bytes, so a
/// caller that allocated the stated size never reads past it.
HL_API hl_mz_bool hl_mz_zip_reader_extract_to_mem(hl_mz_zip_archive* pZip, hl_mz_uint file_index,
                                                  void* pBuf, size_t buf_size, hl_mz_uint flags);
HL_API hl_mz_bool hl_mz_zip_reader_end(hl_mz_zip_archive* pZip);
/// Starts a new archive; nothing reaches pFilename before hl_mz_zip_writer_finalize_archive.
HL_API hl_mz_bool hl_mz_zip_writer_init_file(hl_mz_zip_archive* pZip, const char* pFilename,
                                             hl_mz_uint64 size_to_reserve_at_beginning);
HL_API hl_mz_bool hl_mz_zip_writer_finalize_archive(hl_mz_zip_archive* pZip);
HL_API hl_mz_bool hl_mz_zip_writer_end(hl_mz_zip_archive* pZip);
HL_API hl_mz_bool hl_mz_zip_end(hl_mz_zip_archive* pZip);
HL_API const char* hl_mz_zip_get_error_string(hl_mz_zip_error mz_err);
HL_API hl_mz_zip_error hl_mz_zip_get_last_error(hl_mz_zip_archive* pZip);

}  // extern "C"

namespace hl::fs {

/// The limits that keep an archive from filling a disk, one set for every extraction (ksz,
/// usdz, texture-set zips). One extraction call writes at most the smaller of
/// kMaxExpansionRatio times the archive's size and kMaxExpansionBytes, and only what fits on the
/// target folder's disk with a margin left free: kFreeSpaceMargin or kFreeSpaceMarginPercent of
/// the expansion, whichever is more.
inline constexpr uint64_t kMaxExpansionRatio = 64;
inline constexpr uint64_t kMaxExpansionBytes = uint64_t(8) << 30;
inline constexpr uint64_t kFreeSpaceMargin = uint64_t(1) << 20;
inline constexpr uint64_t kFreeSpaceMarginPercent = 1;

/// The bytes one extraction call may still write, and the files it wrote. Each entry is checked
/// by its declared size before it is inflated and by its inflated bytes while it is; the first
/// entry beyond the limit is refused with the error "Refused archive '<archive>': entry
/// '<name>' would expand to N bytes (limit M).", and every file the call extracted is removed
/// again. An archive that does not fit on the disk, checked whole before the first entry
/// (checkRoom) or found when a write fails part way, is refused with one line that names the
/// disk, the space the archive needs and the space that was free. One thread at a time.
class HL_API ArchiveExpansion {
public:
    ArchiveExpansion(String archive, String outDir);
    ~ArchiveExpansion();
    ArchiveExpansion(const ArchiveExpansion&) = delete;
    ArchiveExpansion& operator=(const ArchiveExpansion&) = delete;

    /// The bytes the call may write in all.
    uint64_t limit() const;
    /// Whether every file entry of the open reader, by its declared size in whole blocks of the
    /// disk, fits in the output folder's free space with the margin left. False (refused, the
    /// line logged) when it does not; true when the free space cannot be read.
    bool checkRoom(hl_mz_zip_archive* zip);
    /// Extracts entry `index` (named `name`) of the open reader to `target`. False when the
    /// extraction failed (with no line logged: the caller says why) or was refused (then
    /// refused() is true and the line logged); a write that the disk refuses is a refusal.
    bool extract(hl_mz_zip_archive* zip, hl_mz_uint index, String name, String target);
    bool refused() const;
    /// Removes every file extracted so far and the folders made for them.
    void removeExtracted();
    /// mkDir, remembering the levels it made so that removeExtracted takes them away too.
    bool makeFolder(String folder);

private:
    struct Data;
    Data* d;
};

}  // namespace hl::fs
