#pragma once

#include <cstdint>

#include "korvel/core/color/spectral8.h"
#include "korvel/core/runtime/core_vector.h"

namespace hl::korvel {
class Instance;
class Material;
class Scene;
}  // namespace hl::korvel

namespace hl::korvel::reko {

struct MediumRecord;
struct Vertex;

/// One medium the path is inside: the object that bounds it and its material.
struct VisitedEntry {
    const Instance* instance;
    const Material* material;
};

/// The probe of a boundary hit: what `check` reads and what it hands back.
struct VisitedQuery {
    const Material* hitMaterial = nullptr;
    /// Priority value of the medium the path is in (a smaller value ranks higher).
    int32_t currentPriority = 0;
    /// The medium of the path's first segment.
    const MediumRecord* defaultMedium = nullptr;

    const Material* material = nullptr;      ///< the material that shades the boundary
    uint32_t entryIndex = 0xFFFFFFFFu;       ///< the entry the hit was matched to, or none
    const Spectral8* mediumOwner = nullptr;  ///< the medium beyond the boundary
};

/// The nested media a path is inside. The innermost medium's instance is the pending one and is
/// not listed; the entries are the media around it. Keeps its capacity between paths.
class VisitedList {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    /// Material flag: the material's medium is never listed (emitters carry it).
    static constexpr uint8_t kStaysOut = 0x10;
    /// The priority an emissive medium counts with on light paths.
    static constexpr int32_t kEmissivePriority = 2147483646;

    void clear() {
        entries.size = 0;
        pending = kNone;
    }
    /// False when the list cannot grow (it is then unchanged).
    bool append(const Instance* instance, const Material* material);
    /// Removes the pair when listed (the last entry takes its place), else appends it.
    void toggle(const Instance* instance, const Material* material);
    /// Toggles the pair of every vertex of a deferred chain, in chain order.
    void toggleChain(const Vertex* first);
    /// True when the hit on `instance` is a real boundary; false when a higher-priority medium
    /// overrides it, and its pair has been toggled.
    bool check(VisitedQuery& query, const Instance& instance);
    /// The medium a sample that crosses the surface of instance `hitInstance` runs in next; null
    /// for the sample's own medium.
    const MediumRecord* update(const Scene& scene, const MediumRecord* current,
                               const MediumRecord* outside, uint32_t entryIndex,
                               uint32_t hitInstance, const Spectral8* interiorChange);
    /// The medium of a connection leaving a vertex through its back side: the outside medium
    /// on the pending instance, the current one when the lobe's medium is the current one, else
    /// null (the lobe's own medium stays, as it does for a vertex matched to an entry).
    const MediumRecord* connectionMedium(uint32_t entryIndex, uint32_t instanceIndex,
                                         const Spectral8* lobeOwner, const MediumRecord* current,
                                         const MediumRecord* outside) const;
    /// A copy of `other` in this list's own storage; false when it cannot be had.
    bool assign(const VisitedList& other);

    Vector<VisitedEntry> entries;
    uint32_t pending = kNone;
};

}  // namespace hl::korvel::reko
