// The miniz-style zip functions over libzip. Archives and extracted files open through
// hl::fs::Fopen; a written archive reaches its name only by a rename once it is complete.
#include <zip.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "hl/fs.h"
#include "hl/zip.h"
#include "zip_mz_internal.h"

namespace {

// Writes the archive through a save that replaces <name> on commit.
struct WriteTarget {
    // Created by hl_mz_zip_writer_init_file and owned by the libzip source from then on; the
    // ZIP_SOURCE_FREE command deletes it.
    std::string path;
    // Non-null just while libzip is writing: set by BEGIN_WRITE and dropped by COMMIT_WRITE,
    // ROLLBACK_WRITE or FREE.
    std::unique_ptr<hl::fs::ReplacingWrite> save;
    // Holds the reason for the latest failed command. It needs zip_error_init before the source is
    // created, since any command may set it.
    zip_error_t error;

    // The end-of-central-directory record alone: a valid zip without entries.
    bool writeEmptyArchive() {
        static const unsigned char kEnd[22] = {0x50, 0x4b, 0x05, 0x06};
        return hl::fs::replaceFile(hl::String(path.c_str(), 0), kEnd, sizeof(kEnd), nullptr);
    }
};

// Called by libzip for each operation on the output. A failing command records its reason in
// t->error and returns -1, and libzip then sends ZIP_SOURCE_ERROR to fetch that reason, so a new
// branch must set the error before it returns -1.
zip_int64_t writeTargetCallback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* t = static_cast<WriteTarget*>(user);
    // Null outside a write, so that the seek and tell commands fail cleanly instead of using a
    // missing stream.
    FILE* fp = t->save ? t->save->stream() : nullptr;
    switch (cmd) {
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE |
                   ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ACCEPT_EMPTY);
        case ZIP_SOURCE_STAT:
            // Always a new archive: whatever is at the path now is not read.
            zip_error_set(&t->error, ZIP_ER_READ, ENOENT);
            // libzip reads this exact pair, ZIP_ER_READ with ENOENT, as "no such file" and goes on
            // to create an archive. Another error code here would make the open fail.
            return -1;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&t->error, data, len);
        case ZIP_SOURCE_ACCEPT_EMPTY:
            return 1;
        case ZIP_SOURCE_BEGIN_WRITE:
            // The temporary output starts here, which libzip reaches from zip_close, not from the
            // open. A path that can't be written therefore shows up when the archive is finalized.
            t->save = std::make_unique<hl::fs::ReplacingWrite>(hl::String(t->path.c_str(), 0));
            if (!t->save->stream()) {
                zip_error_set(&t->error, ZIP_ER_OPEN, errno);
                t->save.reset();
                return -1;
            }
            return 0;
        case ZIP_SOURCE_WRITE:
            if (!t->save || !t->save->write(data, len)) {
                zip_error_set(&t->error, ZIP_ER_WRITE, errno);
                return -1;
            }
            // A write is all or nothing: either the full len is reported or the command has
            // already failed.
            return zip_int64_t(len);
        case ZIP_SOURCE_SEEK_WRITE: {
            // Checks that len fits the argument struct; on a mismatch it sets t->error itself and
            // gives null, hence the bare return below.
            auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &t->error);
            if (!args) return -1;
            // libzip seeks back to fill in an entry's local header once its sizes and CRC are
            // known, so the output stream has to be seekable.
            if (!fp || hl::fs::Fseek(fp, args->offset, args->whence) != 0) {
                zip_error_set(&t->error, ZIP_ER_SEEK, errno);
                return -1;
            }
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE: {
            const int64_t at = fp ? hl::fs::Ftell(fp) : -1;
            if (at < 0) {
                zip_error_set(&t->error, ZIP_ER_TELL, errno);
                return -1;
            }
            return at;
        }
        case ZIP_SOURCE_COMMIT_WRITE: {
            const bool ok = t->save && t->save->commit();
            // The save is finished whether or not the commit worked, so a rollback that follows
            // finds nothing left to undo.
            t->save.reset();
            if (!ok) {
                zip_error_set(&t->error, ZIP_ER_WRITE, errno);
                return -1;
            }
            return 0;
        }
        case ZIP_SOURCE_ROLLBACK_WRITE:
            t->save.reset();  // removes the temporary file
            return 0;
        case ZIP_SOURCE_REMOVE:
            // libzip removes archives that have no entries; an empty archive is still written.
            if (!t->writeEmptyArchive()) {
                zip_error_set(&t->error, ZIP_ER_WRITE, errno);
                return -1;
            }
            return 0;
        case ZIP_SOURCE_FREE:
            t->save.reset();
            zip_error_fini(&t->error);
            delete t;
            return 0;
        // Commands that would open or read an existing archive end up here; STAT has already told
        // libzip that there is none.
        default:
            zip_error_set(&t->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

// What m_pState points to while an archive is open, for reading and writing alike; m_zip_mode
// tells which of the two it is.
struct State {
    // Null once the writer has been finalized, because a successful zip_close frees the handle.
    zip_t* za = nullptr;
    std::string writeError;  // why the last finalize failed
};

State* stateOf(hl_mz_zip_archive* z) { return z ? static_cast<State*>(z->m_pState) : nullptr; }

// The gate for all reading functions: null for a null archive, one that is not open, or one opened
// for writing, so callers need a single check.
zip_t* readerOf(hl_mz_zip_archive* z) {
    State* s = stateOf(z);
    return (s && z->m_zip_mode == HL_MZ_ZIP_MODE_READING) ? s->za : nullptr;
}

// Records the error and returns 0, so callers can write "return fail(...)". Success does not reset
// m_last_error, so its value is only meaningful right after a call that failed.
hl_mz_bool fail(hl_mz_zip_archive* z, hl_mz_zip_error e) {
    if (z) z->m_last_error = e;
    return 0;
}

// Shared end of readers and writers. Clearing m_pState lets the same struct be initialized again,
// as both init functions refuse one that still has a state.
hl_mz_bool release(hl_mz_zip_archive* z) {
    State* s = stateOf(z);
    if (!s) return 0;
    // Closes the handle without writing anything. It also drops the libzip source, and with it the
    // input file or the WriteTarget.
    if (s->za) zip_discard(s->za);
    delete s;
    z->m_pState = nullptr;
    z->m_zip_mode = HL_MZ_ZIP_MODE_INVALID;
    return 1;
}

}  // namespace

extern "C" {

// Needed before the first init, which tests m_pState. On an open archive it would lose the only
// pointer to the state, so end the archive first.
void hl_mz_zip_zero_struct(hl_mz_zip_archive* pZip) {
    if (pZip) std::memset(pZip, 0, sizeof(*pZip));
}

hl_mz_bool hl_mz_zip_reader_init_file(hl_mz_zip_archive* pZip, const char* pFilename,
                                      hl_mz_uint32 flags) {
    (void)flags;
    if (!pZip || !pFilename || pZip->m_pState) return fail(pZip, HL_MZ_ZIP_INVALID_PARAMETER);
    FILE* fp = hl::fs::Fopen(hl::String(pFilename, 0), "rb");
    if (!fp) return fail(pZip, HL_MZ_ZIP_FILE_OPEN_FAILED);
    zip_error_t error;
    zip_error_init(&error);
    // Covers the whole file, from offset 0 to the end (-1). On success the source owns fp; on
    // failure fp is still the caller's to close.
    zip_source_t* src = zip_source_filep_create(fp, 0, -1, &error);
    if (!src) {
        hl::fs::Fclose(fp);
        zip_error_fini(&error);
        return fail(pZip, HL_MZ_ZIP_FILE_OPEN_FAILED);
    }
    // The archive takes over src only if this succeeds, which is why the failure path below frees
    // it.
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!za) {
        zip_source_free(src);  // closes fp
        return fail(pZip, HL_MZ_ZIP_NOT_AN_ARCHIVE);
    }
    auto* s = new State;
    s->za = za;
    pZip->m_pState = s;
    pZip->m_zip_mode = HL_MZ_ZIP_MODE_READING;
    // The count is taken once and kept in m_total_files, where hl_mz_zip_reader_get_num_files
    // finds it; a negative result becomes 0.
    zip_int64_t n = zip_get_num_entries(za, 0);
    pZip->m_total_files = n > 0 ? hl_mz_uint32(n) : 0;
    pZip->m_archive_size = 0;
    return 1;
}

hl_mz_uint hl_mz_zip_reader_get_num_files(hl_mz_zip_archive* pZip) {
    return readerOf(pZip) ? pZip->m_total_files : 0;
}

// Returns the bytes needed or stored, including the terminator, and 0 on failure. For "a/b.txt" a
// null buffer gives 8, while a buffer of 4 receives "a/b" and gives 4, so a cut name is not
// reported as an error.
hl_mz_uint hl_mz_zip_reader_get_filename(hl_mz_zip_archive* pZip, hl_mz_uint file_index,
                                         char* pFilename, hl_mz_uint filename_buf_size) {
    zip_t* za = readerOf(pZip);
    const char* name = za ? zip_get_name(za, file_index, ZIP_FL_ENC_GUESS) : nullptr;
    if (!name) {
        if (filename_buf_size && pFilename) pFilename[0] = 0;
        fail(pZip, HL_MZ_ZIP_INVALID_PARAMETER);
        return 0;
    }
    hl_mz_uint n = hl_mz_uint(std::strlen(name));
    if (pFilename && filename_buf_size) {
        if (n > filename_buf_size - 1) n = filename_buf_size - 1;
        std::memcpy(pFilename, name, n);
        pFilename[n] = 0;
    }
    return n + 1;
}

// Accepts only unencrypted entries that are stored or deflated, even if the libzip in use could
// read more. A missing archive or bad index returns 0 without touching the last error.
hl_mz_bool hl_mz_zip_reader_is_file_supported(hl_mz_zip_archive* pZip, hl_mz_uint file_index) {
    zip_t* za = readerOf(pZip);
    zip_stat_t st;
    if (!za || zip_stat_index(za, file_index, 0, &st) != 0) return 0;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        return fail(pZip, HL_MZ_ZIP_UNSUPPORTED_ENCRYPTION);
    if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE &&
        st.comp_method != ZIP_CM_DEFLATE)
        return fail(pZip, HL_MZ_ZIP_UNSUPPORTED_METHOD);
    return 1;
}

// Goes by the name alone: "docs/" and "docs\" are directories, "docs" is not. A missing or empty
// name counts as a file.
hl_mz_bool hl_mz_zip_reader_is_file_a_directory(hl_mz_zip_archive* pZip, hl_mz_uint file_index) {
    zip_t* za = readerOf(pZip);
    const char* name = za ? zip_get_name(za, file_index, ZIP_FL_ENC_GUESS) : nullptr;
    if (!name || !*name) return 0;
    char last = name[std::strlen(name) - 1];
    return last == '/' || last == '\\';
}

hl_mz_bool hl_mz_zip_reader_extract_to_file(hl_mz_zip_archive* pZip, hl_mz_uint file_index,
                                            const char* pDst_filename, hl_mz_uint flags) {
    (void)flags;
    // UINT64_MAX means no size limit. The count and the error text are dropped here; the cause
    // remains available as the last error.
    uint64_t written = 0;
    std::string writeError;
    return hl::impl::zipExtractToFile(pZip, file_index, pDst_filename, UINT64_MAX, written,
                                      writeError) == hl::impl::ExtractResult::Done;
}

hl_mz_bool hl_mz_zip_reader_file_stat(hl_mz_zip_archive* pZip, hl_mz_uint file_index,
                                      hl_mz_zip_archive_file_stat* pStat) {
    zip_t* za = readerOf(pZip);
    zip_stat_t st;
    if (!za || !pStat || zip_stat_index(za, file_index, 0, &st) != 0)
        return fail(pZip, HL_MZ_ZIP_INVALID_PARAMETER);
    // libzip marks which fields it could fill in; both sizes must be known before pStat is
    // touched.
    if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE))
        return fail(pZip, HL_MZ_ZIP_INVALID_HEADER_OR_CORRUPTED);
    pStat->m_file_index = file_index;
    pStat->m_comp_size = st.comp_size;
    pStat->m_uncomp_size = st.size;
    pStat->m_is_directory = hl_mz_zip_reader_is_file_a_directory(pZip, file_index);
    return 1;
}

// Succeeds only when the entry is exactly buf_size bytes long. On failure the buffer may already
// hold part of the data. A null pBuf is allowed if buf_size is 0.
hl_mz_bool hl_mz_zip_reader_extract_to_mem(hl_mz_zip_archive* pZip, hl_mz_uint file_index,
                                           void* pBuf, size_t buf_size, hl_mz_uint flags) {
    (void)flags;
    zip_t* za = readerOf(pZip);
    if (!za || (!pBuf && buf_size)) return fail(pZip, HL_MZ_ZIP_INVALID_PARAMETER);
    zip_file_t* in = zip_fopen_index(za, file_index, 0);
    if (!in) return fail(pZip, HL_MZ_ZIP_DECOMPRESSION_FAILED);
    hl_mz_zip_error err = HL_MZ_ZIP_NO_ERROR;
    size_t filled = 0;
    // zip_fread may return less than asked for, so reading goes on until the buffer is full, the
    // entry ends or an error occurs.
    while (filled < buf_size) {
        const zip_int64_t got = zip_fread(in, static_cast<char*>(pBuf) + filled, buf_size - filled);
        if (got < 0) {
            err = HL_MZ_ZIP_DECOMPRESSION_FAILED;
            break;
        }
        if (got == 0) break;
        filled += size_t(got);
    }
    if (err == HL_MZ_ZIP_NO_ERROR) {
        char extra;
        // The one-byte probe detects an entry longer than the buffer. With 10 bytes of data, a
        // buffer of 8 fills up and the probe still reads a byte, and a buffer of 12 stops at
        // filled = 10; both are size errors.
        if (filled != buf_size || zip_fread(in, &extra, 1) != 0)
            err = HL_MZ_ZIP_UNEXPECTED_DECOMPRESSED_SIZE;
    }
    // The close status counts only if nothing failed earlier, so the first cause is the one
    // reported.
    if (zip_fclose(in) != 0 && err == HL_MZ_ZIP_NO_ERROR) err = HL_MZ_ZIP_CRC_CHECK_FAILED;
    return err == HL_MZ_ZIP_NO_ERROR ? 1 : fail(pZip, err);
}

// Refuses an archive opened for writing; hl_mz_zip_end takes either kind.
hl_mz_bool hl_mz_zip_reader_end(hl_mz_zip_archive* pZip) {
    if (!readerOf(pZip)) return fail(pZip, HL_MZ_ZIP_INVALID_PARAMETER);
    return release(pZip);
}

hl_mz_bool hl_mz_zip_writer_init_file(hl_mz_zip_archive* pZip, const char* pFilename,
                                      hl_mz_uint64 size_to_reserve_at_beginning) {
    if (!pZip || !pFilename || pZip->m_pState || size_to_reserve_at_beginning != 0)
        return fail(pZip, HL_MZ_ZIP_INVALID_PARAMETER);
    // Ownership moves in steps: t is deleted by hand until the source exists, then freed through
    // the source, which in turn belongs to the archive once the open succeeds.
    auto* t = new WriteTarget;
    t->path = pFilename;
    zip_error_init(&t->error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_function_create(writeTargetCallback, t, &error);
    if (!src) {
        zip_error_fini(&t->error);
        delete t;
        zip_error_fini(&error);
        return fail(pZip, HL_MZ_ZIP_ALLOC_FAILED);
    }
    zip_t* za = zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!za) {
        zip_source_free(src);  // frees t
        return fail(pZip, HL_MZ_ZIP_FILE_CREATE_FAILED);
    }
    auto* s = new State;
    s->za = za;
    pZip->m_pState = s;
    pZip->m_zip_mode = HL_MZ_ZIP_MODE_WRITING;
    pZip->m_total_files = 0;
    return 1;
}

// All the real work happens here: zip_close reads the added files, compresses them and drives
// writeTargetCallback up to the commit.
hl_mz_bool hl_mz_zip_writer_finalize_archive(hl_mz_zip_archive* pZip) {
    State* s = stateOf(pZip);
    if (!s || !s->za || pZip->m_zip_mode != HL_MZ_ZIP_MODE_WRITING)
        return fail(pZip, HL_MZ_ZIP_INVALID_PARAMETER);
    if (zip_close(s->za) != 0) {
        // A failed zip_close leaves the handle valid, so its message can be read. It is copied
        // because the text belongs to the handle. The mode stays at writing, and
        // hl_mz_zip_writer_end then discards the archive.
        s->writeError = zip_strerror(s->za);
        return fail(pZip, HL_MZ_ZIP_FILE_WRITE_FAILED);
    }
    // zip_close has freed the handle; leaving the pointer set would make release discard it a
    // second time.
    s->za = nullptr;
    pZip->m_zip_mode = HL_MZ_ZIP_MODE_WRITING_HAS_BEEN_FINALIZED;
    return 1;
}

hl_mz_bool hl_mz_zip_writer_end(hl_mz_zip_archive* pZip) {
    if (!stateOf(pZip) || (pZip->m_zip_mode != HL_MZ_ZIP_MODE_WRITING &&
                           pZip->m_zip_mode != HL_MZ_ZIP_MODE_WRITING_HAS_BEEN_FINALIZED))
        return fail(pZip, HL_MZ_ZIP_INVALID_PARAMETER);
    // An archive that was not finalized is discarded; the old file at its name stays.
    return release(pZip);
}

hl_mz_bool hl_mz_zip_end(hl_mz_zip_archive* pZip) {
    if (!stateOf(pZip)) return fail(pZip, HL_MZ_ZIP_INVALID_PARAMETER);
    return release(pZip);
}

// Returns string literals, which the caller must not free. A code without its own case gives
// "unknown error".
const char* hl_mz_zip_get_error_string(hl_mz_zip_error mz_err) {
    switch (mz_err) {
        case HL_MZ_ZIP_NO_ERROR:
            return "no error";
        case HL_MZ_ZIP_UNSUPPORTED_METHOD:
            return "unsupported method";
        case HL_MZ_ZIP_UNSUPPORTED_ENCRYPTION:
            return "unsupported encryption";
        case HL_MZ_ZIP_NOT_AN_ARCHIVE:
            return "not a ZIP archive";
        case HL_MZ_ZIP_DECOMPRESSION_FAILED:
            return "decompression failed or archive is corrupted";
        case HL_MZ_ZIP_CRC_CHECK_FAILED:
            return "CRC-32 check failed";
        case HL_MZ_ZIP_ALLOC_FAILED:
            return "allocation failed";
        case HL_MZ_ZIP_FILE_OPEN_FAILED:
            return "file open failed";
        case HL_MZ_ZIP_FILE_CREATE_FAILED:
            return "file create failed";
        case HL_MZ_ZIP_FILE_WRITE_FAILED:
            return "file write failed";
        case HL_MZ_ZIP_FILE_READ_FAILED:
            return "file read failed";
        case HL_MZ_ZIP_FILE_CLOSE_FAILED:
            return "file close failed";
        case HL_MZ_ZIP_INVALID_PARAMETER:
            return "invalid parameter";
        case HL_MZ_ZIP_INVALID_FILENAME:
            return "invalid filename";
        case HL_MZ_ZIP_FILE_NOT_FOUND:
            return "file not found";
        default:
            return "unknown error";
    }
}

hl_mz_zip_error hl_mz_zip_get_last_error(hl_mz_zip_archive* pZip) {
    return pZip ? pZip->m_last_error : HL_MZ_ZIP_INVALID_PARAMETER;
}

}  // extern "C"

namespace hl::impl {

// Results come back on three paths: the return value, the archive's last error, and writeError,
// which is assigned only for WriteFailed and otherwise left as the caller passed it.
ExtractResult zipExtractToFile(hl_mz_zip_archive* pZip, hl_mz_uint index, const char* target,
                               uint64_t maxBytes, uint64_t& written, std::string& writeError) {
    written = 0;
    zip_t* za = readerOf(pZip);
    if (!za || !target) {
        fail(pZip, HL_MZ_ZIP_INVALID_PARAMETER);
        return ExtractResult::Failed;
    }
    // The entry is opened before the save, so a bad index or unreadable entry fails before any
    // output is begun.
    zip_file_t* in = zip_fopen_index(za, index, 0);
    if (!in) {
        fail(pZip, HL_MZ_ZIP_DECOMPRESSION_FAILED);
        return ExtractResult::Failed;
    }
    // Extract beside the target and rename, so a failure leaves no partial file.
    hl::fs::ReplacingWrite save(hl::String(target, 0));
    if (!save.stream()) {
        zip_fclose(in);
        fail(pZip, HL_MZ_ZIP_FILE_CREATE_FAILED);
        writeError = save.error().buf();
        return ExtractResult::WriteFailed;
    }
    hl_mz_zip_error err = HL_MZ_ZIP_NO_ERROR;
    bool tooLarge = false;
    char chunk[1 << 16];
    for (;;) {
        const zip_int64_t got = zip_fread(in, chunk, sizeof(chunk));
        if (got < 0) {
            err = HL_MZ_ZIP_DECOMPRESSION_FAILED;
            break;
        }
        if (got == 0) break;
        // The inflated bytes are counted, not the header's size, which may lie.
        written += uint64_t(got);
        // Checked before the write, so the chunk that crosses the limit is counted but not stored.
        // With maxBytes 100000 and full chunks of 65536, the second one brings written to 131072
        // and ends in TooLarge. Exactly maxBytes is still accepted.
        if (written > maxBytes) {
            tooLarge = true;
            err = HL_MZ_ZIP_UNEXPECTED_DECOMPRESSED_SIZE;
            break;
        }
        if (!save.write(chunk, uint64_t(got))) {
            err = HL_MZ_ZIP_FILE_WRITE_FAILED;
            break;
        }
    }
    // The entry is closed before the commit, so an error reported at the close still keeps the
    // target from being replaced.
    if (zip_fclose(in) != 0 && err == HL_MZ_ZIP_NO_ERROR) err = HL_MZ_ZIP_CRC_CHECK_FAILED;
    if (err != HL_MZ_ZIP_NO_ERROR) {
        if (err == HL_MZ_ZIP_FILE_WRITE_FAILED) writeError = save.error().buf();
        save.abandon();
        fail(pZip, err);
        return tooLarge                              ? ExtractResult::TooLarge
               : err == HL_MZ_ZIP_FILE_WRITE_FAILED ? ExtractResult::WriteFailed
                                                    : ExtractResult::Failed;
    }
    // The target is replaced only at this point, and this step can fail too even though each write
    // succeeded.
    if (!save.commit()) {
        fail(pZip, HL_MZ_ZIP_FILE_WRITE_FAILED);
        writeError = save.error().buf();
        return ExtractResult::WriteFailed;
    }
    return ExtractResult::Done;
}

// False means either different or not comparable, for example a missing file or a damaged entry.
// The last error is not set, so the two can't be told apart afterwards.
bool zipEntryEqualsFile(hl_mz_zip_archive* pZip, hl_mz_uint index, const char* path) {
    zip_t* za = readerOf(pZip);
    zip_stat_t st;
    if (!za || !path || zip_stat_index(za, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return false;
    FILE* fp = hl::fs::Fopen(hl::String(path, 0), "rb");
    if (!fp) return false;
    zip_file_t* in = zip_fopen_index(za, index, 0);
    bool same = in != nullptr;
    char fromEntry[1 << 15], fromFile[1 << 15];
    uint64_t total = 0;
    while (same) {
        const zip_int64_t got = zip_fread(in, fromEntry, sizeof(fromEntry));
        if (got < 0) {
            same = false;
            break;
        }
        // Asking the file for as many bytes as the entry just gave keeps both in step. At the
        // entry's end one more byte is requested: an entry of 5 bytes against a file of 7 matches
        // at first, then this extra read finds a byte and the result is false.
        const size_t want = size_t(got) > 0 ? size_t(got) : 1;  // at the end: the file's too
        const size_t read = std::fread(fromFile, 1, want, fp);
        if (got == 0) {
            same = read == 0;
            break;
        }
        total += uint64_t(got);
        same = read == size_t(got) && std::memcmp(fromEntry, fromFile, read) == 0;
    }
    // An error at the close overrides a match, since the entry's bytes can't be relied on then.
    if (in && zip_fclose(in) != 0) same = false;
    hl::fs::Fclose(fp);
    // The bytes read must also add up to the size the archive states for the entry.
    return same && total == st.size;
}

// Call it before hl_mz_zip_writer_end, which deletes the state holding the text; after that the
// result is empty.
std::string zipWriterError(hl_mz_zip_archive* pZip) {
    State* s = stateOf(pZip);
    return s ? s->writeError : std::string();
}

bool zipWriterAddFile(hl_mz_zip_archive* pZip, const char* entryName, const char* srcPath,
                      unsigned level) {
    State* s = stateOf(pZip);
    if (!s || !s->za || pZip->m_zip_mode != HL_MZ_ZIP_MODE_WRITING || !entryName || !srcPath)
        return fail(pZip, HL_MZ_ZIP_INVALID_PARAMETER);
    // The file is only registered here; its contents are read at finalize. It stays open until
    // then, so each added file holds a handle and must not be changed in the meantime.
    FILE* fp = hl::fs::Fopen(hl::String(srcPath, 0), "rb");
    if (!fp) return fail(pZip, HL_MZ_ZIP_FILE_OPEN_FAILED);
    zip_error_t error;
    zip_error_init(&error);
    // The source stats the open file, so the entry carries its modification time.
    zip_source_t* src = zip_source_filep_create(fp, 0, -1, &error);
    zip_error_fini(&error);
    if (!src) {
        hl::fs::Fclose(fp);
        return fail(pZip, HL_MZ_ZIP_FILE_OPEN_FAILED);
    }
    // A repeated name replaces the earlier entry: zip names are unique here.
    zip_int64_t idx = zip_file_add(s->za, entryName, src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
        // The archive takes the source only when the add succeeds. Here it is still ours, and
        // freeing it also closes fp.
        zip_source_free(src);
        return fail(pZip, HL_MZ_ZIP_INVALID_FILENAME);
    }
    if (zip_set_file_compression(s->za, zip_uint64_t(idx), ZIP_CM_DEFLATE, level) != 0)
        return fail(pZip, HL_MZ_ZIP_UNSUPPORTED_METHOD);
    // Counted anew instead of incremented, because a replaced name adds no entry: adding "a", "b"
    // and "a" again gives 2.
    zip_int64_t n = zip_get_num_entries(s->za, 0);
    pZip->m_total_files = n > 0 ? hl_mz_uint32(n) : 0;
    return true;
}

}  // namespace hl::impl
