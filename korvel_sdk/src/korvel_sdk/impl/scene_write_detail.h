#pragma once

#include <map>
#include <vector>

#include "hl/string.h"
#include "hl/string_vector.h"

namespace hl::korvel_sdk::impl {

class Node;
class Scene;

/// A random hexadecimal text, different on every call within the process.
hl::String uniqueSuffix();
/// A new, empty folder in the temporary folder; empty (logged) on failure.
hl::String uniqueTempFolder(const hl::String& prefix);

/// What packing a ksz changes in the scene for the time of the write, and what it adds.
struct KszPack {
    hl::String tempFolder;
    /// Each input-path node with the folder it held.
    std::vector<std::pair<Node*, hl::String>> dirs;
    /// Each input-path node renamed in the archive, with the file name it held.
    std::vector<std::pair<Node*, hl::String>> files;
    /// Source file (canonical) to the copy under its archive name, for files whose name was
    /// taken by another file of the archive.
    std::map<std::string, hl::String> renamed;
};

/// Empties the folders of the scene's input paths (the archive holds every file flat) and gives
/// files that share a name with another file distinct names, with copies in pack.tempFolder.
void packInputPaths(Scene* scene, KszPack& pack);
/// Puts the folders and file names back.
void restoreInputPaths(const KszPack& pack);
/// The files to pack, with renamed files replaced by their copies.
hl::StringVector packedResources(Scene* scene, bool minimal, const KszPack& pack);
/// Removes every file directly in pack.tempFolder, then the folder.
void removeTempFolder(const KszPack& pack);

}  // namespace hl::korvel_sdk::impl
