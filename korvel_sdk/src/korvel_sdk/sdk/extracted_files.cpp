#include "korvel_sdk/extracted_files.h"

#include "korvel_sdk/impl/temp_folders.h"

namespace hl::korvel_sdk {

void removeExtractedFoldersNow() { impl::removeTempFoldersInSignal(); }

}  // namespace hl::korvel_sdk
