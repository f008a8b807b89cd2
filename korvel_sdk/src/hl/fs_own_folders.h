#pragma once

// Folders a process extracts archives into below the temporary folder (a usdz package, a ksz
// that cannot expand beside itself). Each is the process's own: made new under a unique name,
// locked while the process lives, removed when done with and, through the signal-safe call, on
// a signal that ends the process. Folders of this kind that an ended process left (unlocked)
// are swept before each new one is made, whatever archive they came from.
// Unlike the rest of hl::fs this keeps state: the process's folders and their locks.

#include "hl/string.h"

namespace hl::fs {

/// A new folder "korvel-<name>.XXXXXX" (six random characters) in the temporary folder, locked
/// before anything goes in; empty, logged, when it cannot be made. Sweeps first.
String makeOwnTempFolder(String name);
/// Removes `folder` with everything in it; a folder of makeOwnTempFolder's is also unlocked and
/// forgotten. True when nothing is left.
bool removeOwnTempFolder(String folder);
/// Removes the folders of makeOwnTempFolder's kind that no live process holds: unlocked and
/// not empty (an empty one may be one whose owner is about to lock it).
void removeLeftTempFolders();
/// Removes every folder makeOwnTempFolder made that is still there, with calls that are safe in
/// a signal handler only.
void removeOwnTempFoldersInSignal();

}  // namespace hl::fs
