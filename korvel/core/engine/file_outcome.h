#pragma once

#include <cstdint>

#include "hl/string.h"

namespace hl::korvel {

/// What became of a file a render was to write: saved, skipped or failed, with the path tried
/// (empty when a skip came before any path) and, unless saved, why.
struct FileOutcome {
    enum class Kind : uint8_t { Saved, Skipped, Failed };

    Kind kind = Kind::Failed;
    String path;
    String why;

    static FileOutcome saved(const String& path) { return {Kind::Saved, path, String()}; }
    static FileOutcome skipped(const String& why) { return {Kind::Skipped, String(), why}; }
    static FileOutcome failedAt(const String& path, const String& why) {
        return {Kind::Failed, path, why};
    }

    bool wasSaved() const { return kind == Kind::Saved; }
    bool wasSkipped() const { return kind == Kind::Skipped; }
    bool hasFailed() const { return kind == Kind::Failed; }
};

}  // namespace hl::korvel
