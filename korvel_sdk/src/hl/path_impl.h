#pragma once

// The record behind hl::Path, shared by the files that implement it.

#include <string>
#include <vector>

#include "hl/os.h"
#include "hl/path.h"
#include "hl/string_vector.h"

namespace hl {

namespace impl {

class Path : public RefCounted {
public:
    Path(const hl::String& text, bool stat);

    PathType type = PathType::None;
    bool stat = false;
    hl::String input;
    hl::String normalized;
    hl::String canonical;
    hl::StringVector components;
    hl::String root;
    hl::String dir;
    hl::String file;
    hl::String ext;
    bool isUnc = false;
    bool isRoot = false;
    bool hasRoot = false;
    hl::String server;
    hl::String share;
    bool statOK = false;
    uint64_t size = 0;
    uint64_t mtime = 0;
    uint64_t ctime = 0;
    uint64_t atime = 0;
    hl::os::ErrorInfo info;
};

}  // namespace impl

}  // namespace hl
