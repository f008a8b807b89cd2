#pragma once

#include "hl/zip.h"

namespace hl::impl {

// Adds the file at srcPath under entryName, deflated at level (0 to 9); a repeated name
// replaces the earlier entry.
bool zipWriterAddFile(hl_mz_zip_archive* pZip, const char* entryName, const char* srcPath,
                      unsigned level);

}  // namespace hl::impl
