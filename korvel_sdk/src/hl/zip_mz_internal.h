#pragma once

#include <string>

#include "hl/zip.h"

namespace hl::impl {

// Adds the file at srcPath under entryName, deflated at level (0 to 9); a repeated name
// replaces the earlier entry.
bool zipWriterAddFile(hl_mz_zip_archive* pZip, const char* entryName, const char* srcPath,
                      unsigned level);

// Why the last hl_mz_zip_writer_finalize_archive failed ("Write error: No space left on
// device"); empty when it did not.
std::string zipWriterError(hl_mz_zip_archive* pZip);

}  // namespace hl::impl
