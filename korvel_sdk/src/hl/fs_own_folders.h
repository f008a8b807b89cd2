#pragma once

// Folders a process extracts archives into below the temporary folder (a usdz package, a ksz
// that cannot expand beside itself). Each is the process's own: made new under a unique name,
// locked while the process lives, marked with a file naming the process before anything else
// goes in, removed when done with and, through the signal-safe call, on a signal that ends the
// process. Marked folders whose process has ended (and that nobody locks) are swept before each
// new one is made, whatever archive they came from; nothing without the mark is ever touched.
// Unlike the rest of hl::fs this keeps state: the process's folders and their locks.

#include "hl/export.h"
#include "hl/string.h"

namespace hl::fs {

/// A new folder "korvel-<name>.XXXXXX" (six random characters) in the temporary folder, locked
/// and marked before anything goes in; empty, logged, when it cannot be made. Sweeps first. A
/// folder that cannot join the table the signal-safe call reads (64 at once, paths shorter than
/// 4096 bytes) is still made; a warning says so, once per process.
HL_API String makeOwnTempFolder(String name);
/// The same in the folder `parent` (swept first, with the temporary folder): for files that are
/// to be renamed onto that folder's disk.
HL_API String makeOwnFolderIn(String parent, String name);
/// Removes `folder` with everything in it; a folder of makeOwnTempFolder's is also unlocked and
/// forgotten. True when nothing is left.
HL_API bool removeOwnTempFolder(String folder);
/// Removes the folders makeOwnTempFolder made in processes that have ended: of this user's,
/// unlocked, and with a mark naming a process that is gone. Each removal is a warning.
HL_API void removeLeftTempFolders();
/// The same for the folders made in `parent` by makeOwnFolderIn.
HL_API void removeLeftFoldersIn(String parent);
/// Removes every folder makeOwnTempFolder made that is still there, with calls that are safe in
/// a signal handler only.
HL_API void removeOwnTempFoldersInSignal();

}  // namespace hl::fs
