#pragma once

#include <cstdint>

#include "hl/hashmap.h"
#include "hl/string.h"
#include "hl/vector.h"
#include "korvel_cli/viewer/texture.h"
#include "korvel_sdk/node.h"

namespace hl::korvel_gui {

/// Icon textures by pixel size and name, for the rest of the run (GUI thread only, no lock).
/// The outer table has 256 buckets chosen by the low byte of the size's FNV-1a hash; entries
/// match on that hash alone.
class IconCache {
public:
    using Icons = hl::ds::HashMap<hl::String, Texture*>;
    struct SizeEntry {
        uint64_t hash = 0;
        int32_t size = 0;
        Icons icons;
    };

    /// FNV-1a 64 over the size's four bytes, lowest first.
    static uint64_t hashOf(int32_t size);
    /// The icons of a size, or null.
    Icons* find(int32_t size);
    /// The icons of a size, inserted empty when missing.
    Icons& findOrInsert(int32_t size);
    /// Every size present, bucket by bucket.
    hl::ds::Vector<int32_t> sizes() const;
    /// Releases and deletes every texture and empties every bucket.
    void clear();
    /// How many textures are cached.
    uint64_t count() const;

private:
    hl::ds::Vector<SizeEntry> m_buckets[256];
};

/// The process's icon cache.
IconCache& iconCache();
/// Set by the applications when the GUI scale changes; the Vulkan frame clears the cache.
extern bool iconCacheDirty;

/// Renders the SVG text at size x size over a transparent background into a new texture;
/// false (and a null `out`) when the text is empty, does not parse or does not render.
bool rasterizeSvg(const hl::String& svg, int size, Texture** out);
/// The node type's icon at the size, cached under its type ("missing" for an empty one).
bool nodeIconTexture(const hl::korvel_sdk::Node& node, int size, Texture** out);
/// The named icon of the program's icon table at the size, cached under its name.
bool iconTexture(const hl::String& name, int size, Texture** out);
/// Releases and deletes every cached texture.
void clearIconCache();
/// Points the image widgets at the cache.
void installIconLookups();

}  // namespace hl::korvel_gui
