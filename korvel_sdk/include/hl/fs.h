#pragma once

#include <cstdint>
#include <cstdio>

#include "hl/export.h"
#include "hl/path.h"
#include "hl/string.h"
#include "hl/string_vector.h"

/// File-system services on UTF-8 paths. Failures are results (false, an empty String or list)
/// with at most one log line; the operating system's error is left in the current error
/// (hl/os.h) where a function says so. No state of their own: any thread may call them.
namespace hl::fs {

// ---- Streams ----

/// fopen; clears and captures the current error ("Fopen"). Null on failure.
HL_API FILE* Fopen(String path, String mode);
/// freopen; current error as "Freopen".
HL_API FILE* Freopen(String path, String mode, FILE* stream);
HL_API int Fclose(FILE* stream);
HL_API int Fflush(FILE* stream);
HL_API uint64_t Fread(void* buffer, uint64_t size, uint64_t count, FILE* stream);
HL_API uint64_t Fwrite(const void* data, uint64_t size, uint64_t count, FILE* stream);
HL_API int Fseek(FILE* stream, int64_t offset, int origin);
HL_API int64_t Ftell(FILE* stream);
/// Removes a file; true on success. The current error is left alone.
HL_API bool Fremove(String path);
/// rename; 0 on success. The current error is left alone.
HL_API int Frename(String from, String to);

// ---- Queries and folders ----

HL_API bool isDir(String path);
/// Any existing object that is not a folder.
HL_API bool isFile(String path);
HL_API bool exists(String path);
/// Sub-folders, in the system's order, each joined to the folder as given.
HL_API StringVector listDirs(String folder);
/// Files, in the system's order; filters are extensions with or without the dot (not
/// wildcards), matched without regard to case; no filter lists every file.
HL_API StringVector listFiles(String folder, StringVector filters);
/// Creates the folder and its missing parents; true when it exists as a folder afterwards.
HL_API bool mkDir(String path);
/// Removes an empty folder; true when nothing is there.
HL_API bool rmDir(String path);
/// Removes a file; true when nothing is there.
HL_API bool rmFile(String path);
/// Copies through a temporary file beside the target, renamed over it at the end: a failed
/// copy leaves the target as it was.
HL_API bool copyFile(String from, String to);
/// Renames, or copies and removes across file systems. A failed move leaves the target as it
/// was.
HL_API bool moveFile(String from, String to);

HL_API bool getCurrentDir(String& dir);
/// USERPROFILE when set, else HOME, else the account's home folder.
HL_API bool getHomeDir(String& dir);
/// TMPDIR, TMP, TEMP, else /tmp, the first that names a folder.
HL_API bool getTempDir(String& dir);
HL_API String currentDir();
HL_API String homeDir();
HL_API String tempDir();
HL_API String exePath();
HL_API String exeDir();
HL_API String appDir();
HL_API String resDir();
/// Finds a file that may have moved: the path itself, then its name in each search folder
/// (then below it, for a relative path), then the name with each extension appended. A name
/// ending in ".*" tries each extension in its own folder, then in each search folder.
HL_API String resolvePath(String path, StringVector dirs, StringVector exts);

// ---- User folders ----

/// KORVEL_USER_DIR when it names a folder, else "korvel" in the home folder.
HL_API bool getKorvelUserDir(String& dir, bool create);
HL_API bool getKorvelConfigDir(String& dir, bool create);
HL_API bool getKorvelOutputDir(String& dir, bool create);
HL_API bool getKorvelPreviewDir(String& dir, bool create);
/// KORVEL_NODES_DIR when it names a folder, else "nodes" in the user folder.
HL_API bool getKorvelNodesDir(String& dir, bool create);
HL_API String korvelUserDir(bool create);
HL_API String korvelConfigDir(bool create);
HL_API String korvelOutputDir(bool create);
HL_API String korvelPreviewDir(bool create);
HL_API String korvelNodeHelpPath(bool asUrl);

// ---- File dialogs ----

/// Blocking dialogs; a cancelled or unavailable dialog gives an empty result.
HL_API String browseDir(String title, String defaultPath);
HL_API String browseFile(String title, String defaultPath, String filterDescription,
                         StringVector patterns);
HL_API StringVector browseFiles(String title, String defaultPath, String filterDescription,
                                StringVector patterns);
HL_API String saveFile(String title, String defaultPath, String filterDescription,
                       StringVector patterns);

/// The description a file dialog shows: "Images (png, .jpg, *.tif)"; unchanged without patterns.
HL_API String dialogFilterDescription(String description, StringVector patterns);
/// The patterns a file dialog uses: png and .png become *.png, *.png stays.
HL_API StringVector dialogPatterns(StringVector patterns);
/// The paths in a dialog's answer, split at "|", empty parts dropped.
HL_API StringVector dialogPaths(String answer);

}  // namespace hl::fs
