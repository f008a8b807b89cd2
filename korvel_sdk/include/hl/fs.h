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

// ---- Saves ----

/// One save that replaces `target` only once it is complete, the one way every writer of a
/// user's file saves. The content goes to a new temporary file beside the target (same folder,
/// so the final rename is one step on one file system); `commit` checks that every write, the
/// flush and the close succeeded and then renames it over the target. A failed or abandoned
/// save removes the temporary file and leaves the target as it was. Logs nothing: the caller
/// reports a failure with `error()`. One thread at a time.
class HL_API ReplacingWrite {
public:
    /// Creates the temporary file (empty). With keepExtension its name ends with the target's
    /// extension, for writers that choose a format by it.
    explicit ReplacingWrite(String target, bool keepExtension = false);
    /// Abandons the save unless it was committed.
    ~ReplacingWrite();
    ReplacingWrite(const ReplacingWrite&) = delete;
    ReplacingWrite& operator=(const ReplacingWrite&) = delete;

    String target() const;
    /// The temporary file, for a writer that opens it by name; empty when it could not be made.
    String tempPath() const;
    /// The temporary file as a stream the save owns and closes; null (and the save failed) when
    /// it cannot be opened.
    FILE* stream();
    /// Appends to stream(); a short write fails the save.
    bool write(const void* data, uint64_t size);
    /// Fails the save with a reason: a writer that wrote tempPath() itself and saw a failure.
    void fail(String reason);
    bool failed() const;
    /// Why the save failed ("No space left on device", ...); empty while it has not.
    String error() const;
    /// Flushes and closes the stream, then renames the temporary file over the target. False
    /// when any step of the save failed; the target is then unchanged and the temporary file gone.
    bool commit();
    /// Removes the temporary file; the target stays as it is.
    void abandon();

private:
    String m_target, m_temp, m_error;
    FILE* m_stream = nullptr;
    bool m_done = false;
};

/// Replaces `path` with `size` bytes at `data` through a ReplacingWrite. False with `error` set
/// (when given) and the old file untouched when any step fails.
HL_API bool replaceFile(String path, const void* data, uint64_t size, String* error);

/// A random hexadecimal text, different on every call within the process.
HL_API String uniqueSuffix();

// ---- Queries and folders ----

HL_API bool isDir(String path);
/// Any existing object that is not a folder.
HL_API bool isFile(String path);
/// An existing regular file (no folder, device, FIFO or socket): one that reading ends on.
HL_API bool isRegularFile(String path);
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
