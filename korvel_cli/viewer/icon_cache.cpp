/*
 * Rasterizes an icon's SVG text on its first request and hands out the same texture afterwards. A
 * lookup goes from the pixel size to that size's map and then by key; a miss renders the SVG,
 * creates a texture and stores it in the process-wide cache, which owns it until it is cleared.
 * The widgets reach this through two installed callbacks that reduce a texture to its id and
 * dimensions.
 */
#include "korvel_cli/viewer/icon_cache.h"

#include "hl/icons.h"
#include "korvel_cli/viewer/widgets.h"
#include "korvel_sdk/svg.h"

namespace hl::korvel_gui {

bool iconCacheDirty = false;

// Unsigned arithmetic wraps, as the hash needs. For size 22 the low byte of the hash ends as 0xe3,
// so its entry goes to bucket 227.
uint64_t IconCache::hashOf(int32_t size) {
    const uint32_t v = uint32_t(size);
    uint64_t h = 0xcbf29ce484222325ull;
    for (int i = 0; i < 4; ++i) {
        h ^= (v >> (8 * i)) & 0xffu;
        h *= 0x100000001b3ull;
    }
    return h;
}

// The result points into a bucket's vector, so inserting another size into that bucket may
// invalidate it.
IconCache::Icons* IconCache::find(int32_t size) {
    const uint64_t h = hashOf(size);
    for (SizeEntry& e : m_buckets[h & 0xffu])
        if (e.hash == h) return &e.icons;
    return nullptr;
}

IconCache::Icons& IconCache::findOrInsert(int32_t size) {
    if (Icons* icons = find(size)) return *icons;
    const uint64_t h = hashOf(size);
    hl::ds::Vector<SizeEntry>& bucket = m_buckets[h & 0xffu];
    bucket.push_back(SizeEntry{h, size, Icons()});
    return bucket.back().icons;
}

hl::ds::Vector<int32_t> IconCache::sizes() const {
    hl::ds::Vector<int32_t> out;
    for (const hl::ds::Vector<SizeEntry>& bucket : m_buckets)
        for (const SizeEntry& e : bucket) out.push_back(e.size);
    return out;
}

// The maps hold raw pointers, so the textures are deleted before the buckets are emptied. An
// `IconImage` filled earlier still carries the id of a released texture and has to be looked up
// again.
void IconCache::clear() {
    for (int32_t size : sizes()) {
        Icons* icons = find(size);
        for (const hl::String& key : icons->keys()) {
            Texture* texture = (*icons)[key];
            if (texture) {
                texture->release();
                delete texture;
            }
        }
    }
    for (hl::ds::Vector<SizeEntry>& bucket : m_buckets) bucket.clear();
}

// An icon held at two sizes counts twice.
uint64_t IconCache::count() const {
    uint64_t n = 0;
    for (const hl::ds::Vector<SizeEntry>& bucket : m_buckets)
        for (const SizeEntry& e : bucket) n += e.icons.size();
    return n;
}

IconCache& iconCache() {
    static IconCache cache;
    return cache;
}

// The caller owns the texture on success; `out` is nulled first so that every failure leaves it
// null.
bool rasterizeSvg(const hl::String& svg, int size, Texture** out) {
    *out = nullptr;
    if (svg.isEmpty()) return false;
    hl::korvel_sdk::Svg image;
    // Red, green, blue, alpha bytes over a transparent background.
    if (!image.render(size, size, svg, 0, true)) return false;
    const hl::BufRef pixels = image.buf();
    if (!pixels.ptr || image.xres() <= 0 || image.yres() <= 0) return false;
    auto* texture = new Texture;
    if (!texture->create(static_cast<const unsigned char*>(pixels.ptr) + pixels.offset,
                         image.xres(), image.yres(), 4)) {
        delete texture;
        return false;
    }
    *out = texture;
    return true;
}

namespace {

bool cached(const hl::String& key, int size, Texture** out) {
    *out = nullptr;
    if (IconCache::Icons* icons = iconCache().find(size)) {
        if (const auto* entry = icons->find(key)) {
            *out = entry->value;
            return true;
        }
    }
    return false;
}

// Nothing is stored for an icon that fails, so that it is tried again.
bool rasterizeAndStore(const hl::String& key, int size, const hl::String& svg, Texture** out) {
    // Reached only after a miss, so `set` replaces no texture that the cache still owns.
    if (!rasterizeSvg(svg, size, out)) return false;
    iconCache().findOrInsert(size).set(key, *out);
    return true;
}

// On failure `image` keeps what the caller put in it.
bool toImage(bool found, Texture* texture, IconImage& image) {
    if (!found || !texture) return false;
    image = {texture->guiId(), texture->width, texture->height};
    return true;
}

}  // namespace

// The `||` stops at a hit, so the node's SVG is fetched only on a miss.
bool nodeIconTexture(const hl::korvel_sdk::Node& node, int size, Texture** out) {
    const hl::String type = node.type();
    const hl::String key = type.isEmpty() ? hl::String("missing") : type;
    return cached(key, size, out) || rasterizeAndStore(key, size, node.svgIcon(false), out);
}

bool iconTexture(const hl::String& name, int size, Texture** out) {
    return cached(name, size, out) ||
           rasterizeAndStore(name, size, hl::icons::svgIcon(name), out);
}

void clearIconCache() { iconCache().clear(); }

void installIconLookups() {
    IconLookups lookups;
    lookups.named = [](const hl::String& name, int size, IconImage& image) {
        Texture* texture = nullptr;
        const bool found = iconTexture(name, size, &texture);
        return toImage(found, texture, image);
    };
    lookups.node = [](const hl::korvel_sdk::Node& node, int size, IconImage& image) {
        Texture* texture = nullptr;
        const bool found = nodeIconTexture(node, size, &texture);
        return toImage(found, texture, image);
    };
    setIconLookups(lookups);
}

}  // namespace hl::korvel_gui
