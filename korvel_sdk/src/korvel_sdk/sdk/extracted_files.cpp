/*
 * Has the file-system layer remove its own temporary folders, using its signal variant.
 */
#include "korvel_sdk/extracted_files.h"

#include "hl/fs_own_folders.h"

namespace hl::korvel_sdk {

void removeExtractedFoldersNow() { hl::fs::removeOwnTempFoldersInSignal(); }

}  // namespace hl::korvel_sdk
