#pragma once

#include <cstdint>
#include <string>

#include "hl/zip.h"

namespace hl::impl {

enum class ExtractResult { Done, Failed, TooLarge, WriteFailed };

// Extracts entry `index` to `target` through a replacing save, stopping once more than
// `maxBytes` have been inflated (TooLarge; nothing is left at the target). `written` is the
// count of inflated bytes when it ended. WriteFailed: the target's disk refused the bytes (why
// in `writeError`, "No space left on device"), where Failed is the archive's own fault.
ExtractResult zipExtractToFile(hl_mz_zip_archive* pZip, hl_mz_uint index, const char* target,
                               uint64_t maxBytes, uint64_t& written, std::string& writeError);

// Whether the file at `path` holds exactly the bytes of entry `index`: read and compared piece
// by piece, so that neither is ever held whole.
bool zipEntryEqualsFile(hl_mz_zip_archive* pZip, hl_mz_uint index, const char* path);

// Adds the file at srcPath under entryName, deflated at level (0 to 9); a repeated name
// replaces the earlier entry.
bool zipWriterAddFile(hl_mz_zip_archive* pZip, const char* entryName, const char* srcPath,
                      unsigned level);

// Why the last hl_mz_zip_writer_finalize_archive failed ("Write error: No space left on
// device"); empty when it did not.
std::string zipWriterError(hl_mz_zip_archive* pZip);

}  // namespace hl::impl
