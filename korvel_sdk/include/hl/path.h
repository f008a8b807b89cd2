#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/refcounted.h"
#include "hl/string.h"
#include "hl/string_vector.h"

namespace hl {

namespace os {
struct ErrorInfo;
}

namespace impl {
class Path;
}

/// What a file-system query found at a path.
enum class PathType : int32_t { None = 0, File = 1, Dir = 2 };

/// An immutable, parsed file-system path. Both '/' and '\' are read as separators and '/' is
/// written; drive letters, UNC paths ("//server/share") and long-path prefixes ("//?/") are
/// recognised in the text. Built with the query, it also holds its canonical form and a snapshot
/// of what the file system reported. Copies share one record; safe to read from any thread.
class HL_API Path : public RefersTo<IRefCounted> {
public:
    /// The empty path, built with the query.
    Path();
    /// Parses text; with stat set, also takes the canonical form and queries the file system.
    Path(String text, bool stat);

    String input() const;
    bool isEmpty() const;
    String normalized() const;
    /// Empty unless built with the query.
    String canonical() const;
    StringVector components() const;
    String root() const;
    String server() const;
    String share() const;
    bool isUnc() const;
    bool isRoot() const;
    bool hasRoot() const;
    /// The folder; for a UNC path it starts with "//server/share".
    String dir() const;
    /// The stem, or with withExt the stem followed by "." and the extension.
    String file(bool withExt = false) const;
    String ext(bool withDot = false) const;
    /// Case-insensitive match of the extension; "png" and ".PNG" both match "x.png".
    bool hasExt(String ext) const;
    String stripExt() const;

    PathType type() const;
    bool statOK() const;
    uint64_t size() const;
    uint64_t mtime() const;
    uint64_t ctime() const;
    uint64_t atime() const;
    /// The current error as it stood right after the query.
    os::ErrorInfo info() const;
    bool isDir() const;
    bool isFile() const;
    bool exists() const;
    bool dirExists() const;
    /// The normalised form equals the canonical form.
    bool isAbs() const;
    bool isRel() const;
    String toPosix() const;
    String toWin32() const;

    static String normalize(String path);
    /// realpath when the path exists, else an absolute, lexically normalised path; empty when
    /// the current folder cannot be read. Windows forms (drive, UNC) are only normalised.
    static String canonical(String path);
    static bool isUnc(String path);
    static bool hasRoot(String path);
    static bool isRoot(String path);
    static String root(String path);
    /// By the text: not blank and without a root.
    static bool isRel(String path);
    static bool isAbs(String path);
    static String join(StringVector parts);
    static String join(String a, String b);
    static String join(String a, const char* b);
    static String quote(String path, bool force = false);
    static String unquote(String path);
    static String changeExt(String path, String ext);
    static uint64_t atime(String path);
    static uint64_t ctime(String path);
    static uint64_t mtime(String path);
    static uint64_t size(String path);
    static bool exists(String path);
    static String dir(String path, bool stat);
    static bool isDir(String path, bool stat);
    static bool isFile(String path, bool stat);
    static String file(String path, bool stat, bool withExt);
    static String ext(String path, bool withDot);
    static String stripExt(String path);

private:
    const impl::Path* rec() const;
};

}  // namespace hl
