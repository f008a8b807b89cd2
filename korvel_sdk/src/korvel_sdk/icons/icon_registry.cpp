/*
 * Finds SVG text by icon name in two sources, the interface icons of hl::icons and the packed icon
 * table, with the interface icons asked first. The packed table is copied once into a map with
 * lower-case keys, and findSvg searches that map and caches the text it gets. renderSvg and
 * findSvgOf both go through findSvg and treat empty text as no icon. The shared tables are static
 * and built on first use.
 */
#include "icon_registry.h"

#include <string>
#include <algorithm>
#include <mutex>
#include <vector>

#include "hl/icons.h"
#include "korvel_sdk/svg.h"

namespace hl::korvel_sdk::impl {

const hl::ds::HashMap<hl::String, IconAccessor>& svgIconRegistry() {
    static const hl::ds::HashMap<hl::String, IconAccessor> table = [] {
        hl::ds::HashMap<hl::String, IconAccessor> t;
        for (uint64_t i = 0; i < kPackedIconCount; ++i)
            t.set(hl::String(kPackedIcons[i].key), kPackedIcons[i].accessor);
        return t;
    }();
    return table;
}

namespace {

// Function-local statics, each built once under its own lock.
const hl::ds::HashMap<hl::String, IconAccessor>& lowerCaseTable() {
    // After built is set, nothing writes to the table, so callers can read the returned reference
    // without the lock. Keys that differ only in case would share one entry here.
    static std::mutex lock;
    static hl::ds::HashMap<hl::String, IconAccessor> table;
    static bool built = false;
    std::lock_guard<std::mutex> guard(lock);
    if (!built) {
        for (const auto& entry : svgIconRegistry()) table.set(entry.key.toLower(true), entry.value);
        built = true;
    }
    return table;
}

const hl::StringVector& lowerCaseKeys() {
    static std::mutex lock;
    static hl::StringVector keys;
    static bool built = false;
    // The nested call takes the lock of lowerCaseTable while this one is held. That function never
    // calls back here, so the order is one-way.
    std::lock_guard<std::mutex> guard(lock);
    if (!built) {
        for (const auto& key : lowerCaseTable().keys()) keys.push_back(key);
        built = true;
    }
    return keys;
}

}  // namespace

hl::String findSvg(hl::String name) {
    static const hl::StringVector interfaceNames = hl::icons::svgIconNames();
    // The name must be checked first, because hl::icons::svgIcon answers an unknown name with the
    // fallback icon, which would hide the packed icons.
    if (interfaceNames.contains(name)) return hl::icons::svgIcon(name);

    hl::String key = name.toSimpleCID("unnamed").toLower(true);
    // If toSimpleCID leaves a name as Mix, the key becomes mix_svg. A name that already ends in
    // _svg does not get the suffix twice.
    if (!key.endsWith("_svg", true)) key = key + hl::String("_svg");
    if (!lowerCaseKeys().contains(key, true)) return hl::String();

    static std::mutex cacheLock;
    static hl::ds::HashMap<hl::String, hl::String> cache;
    // Held through the lookup and the inflation, so threads asking for the same icon do not fill
    // the cache entry twice.
    std::lock_guard<std::mutex> guard(cacheLock);
    if (const auto* hit = cache.find(key)) return hit->value;
    hl::String text;
    if (const auto* entry = lowerCaseTable().find(key)) {
        const IconBytes& bytes = entry->value();
        std::string buffer(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        text = hl::String(buffer.c_str()).removeUtf8Bom();
    }
    cache.set(key, text);
    return text;
}

hl::StringVector svgIconNames() {
    static std::mutex lock;
    static hl::StringVector names;
    std::lock_guard<std::mutex> guard(lock);
    if (names.size() == 0) {
        // Sorted by String's own less-than, in which letter case counts.
        std::vector<hl::String> keys;
        for (const auto& key : svgIconRegistry().keys()) keys.push_back(key);
        std::sort(keys.begin(), keys.end());
        std::vector<hl::String> stems;
        for (const hl::String& key : keys) {
            const int at = key.rfind(hl::String("_svg"));
            stems.push_back(at >= 0 ? key.left(static_cast<uint64_t>(at)) : key);
        }
        // Cutting the suffix can change the order, hence the second sort: by character code a1_svg
        // comes before a_svg, but a comes before a1.
        std::sort(stems.begin(), stems.end());
        for (const hl::String& stem : stems) names.push_back(stem);
        const hl::StringVector interfaceNames = hl::icons::svgIconNames();
        for (uint64_t i = 0; i < interfaceNames.size(); ++i) names.push_back(interfaceNames[i]);
    }
    // The caller gets a duplicate, not the shared static list.
    return names.dup();
}

interfaces::ISvg* renderSvg(hl::String name, int width, int height, unsigned int bg, bool bgr) {
    interfaces::ISvg* image = impl_createSvg();
    const hl::String text = findSvg(name);
    // Without an icon nothing is rendered, but the caller still receives the image object.
    if (!text.isEmpty()) image->render(width, height, text, bg, bgr);
    return image;
}

hl::String findSvgOf(const hl::StringVector& names) {
    // The order of names is the priority, and the search stops at the first hit.
    for (uint64_t i = 0; i < names.size(); ++i) {
        hl::String text = findSvg(names[i]);
        if (!text.isEmpty()) return text;
    }
    return hl::String();
}

}  // namespace hl::korvel_sdk::impl
