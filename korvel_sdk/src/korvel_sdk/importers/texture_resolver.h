#pragma once

// Texture files as model files name them: written on other systems, with another letter case,
// with backslashes and climbs out of the model's folder, or with the author's own folders.

#include <map>
#include <string>
#include <vector>

#include "hl/export.h"
#include "hl/string.h"
#include "hl/string_vector.h"

namespace hl::korvel_sdk::importers {

/// The answer for one texture name.
struct TextureLookup {
    hl::String path;          ///< the file found (canonical); empty when none was
    bool byFallback = false;  ///< found in another place or letter case than written
    hl::StringVector tried;   ///< every place looked at, in order, when none was found
    bool repeated = false;    ///< the same name was asked for before: reported already
};

/// Finds the files that one import's textures name. Tried in order until a file exists: the
/// path as written (relative to the model's folder); with backslashes read as separators (a
/// leading one read as the model's folder); the file name alone in the model's folder, its
/// sub-folders "textures", "Textures", "maps", "images", "res", then "../textures" and the parent
/// folder; last the written path's last folder and file name in the parent folder. Each path element that does not exist as written matches an entry that differs in
/// letter case only. Folder listings and answers are kept for the life of the resolver (one
/// import); not thread-safe.
class HL_API TextureResolver {
public:
    explicit TextureResolver(hl::String modelFolder);

    TextureLookup find(const hl::String& written);

    /// The found file as a user reads it beside the model: relative to the model's folder when
    /// it lies below it, else the whole path.
    hl::String shown(const hl::String& found) const;

private:
    /// The existing file at `path` ('/'-separated, absolute), each element matched exactly or
    /// else ignoring case; empty when none.
    std::string walk(const std::string& path);
    /// The entry of that name in the folder, exactly or else ignoring case; empty when none.
    std::string entry(const std::string& folder, const std::string& name, bool wantDir);
    const std::vector<std::string>& listing(const std::string& folder, bool dirs);

    std::string modelFolder_;
    std::map<std::string, std::vector<std::string>> files_;
    std::map<std::string, std::vector<std::string>> dirs_;
    std::map<std::string, TextureLookup> answers_;
};

}  // namespace hl::korvel_sdk::importers
