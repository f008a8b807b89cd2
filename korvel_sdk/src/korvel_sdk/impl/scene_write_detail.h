#pragma once

#include <map>
#include <vector>

#include "hl/export.h"
#include "hl/path.h"
#include "hl/string.h"
#include "hl/string_vector.h"

namespace hl::korvel_sdk::impl {

class Input;
class Node;
class Scene;

/// A new, empty folder in the temporary folder; empty (logged) on failure.
hl::String uniqueTempFolder(const hl::String& prefix);

/// What packing a ksz changes in the scene for the time of the write, and what it adds.
struct KszPack {
    hl::String tempFolder;
    /// Each input-path node with the folder it held.
    std::vector<std::pair<Node*, hl::String>> dirs;
    /// Each input-path node renamed in the archive, with the file name it held.
    std::vector<std::pair<Node*, hl::String>> files;
    /// Each texture-set override pointed at an archive name, with the text it held.
    std::vector<std::pair<Input*, hl::String>> overrides;
    /// Source file (canonical) to what the archive takes for it: the file itself, or copies
    /// under other names (in tempFolder) where its name was taken by another file.
    std::map<std::string, std::vector<hl::String>> entries;
};

/// Empties the folders of the scene's input paths (the archive holds every file flat) and gives
/// files that share a name with another file distinct names, with copies in pack.tempFolder;
/// a texture set is renamed as a whole, its node's file and overrides following.
void packInputPaths(Scene* scene, KszPack& pack);
/// Puts the folders and file names back.
void restoreInputPaths(const KszPack& pack);
/// The files to pack, each replaced by its archive entries.
hl::StringVector packedResources(Scene* scene, bool minimal, const KszPack& pack);
/// Removes every file directly in pack.tempFolder, then the folder.
void removeTempFolder(const KszPack& pack);

}  // namespace hl::korvel_sdk::impl
