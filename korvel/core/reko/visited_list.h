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

/// One medium the path is inside: the object that bounds it and its material, and the record
/// of the medium the path ran in when it left it for the one inside (null when not known).
struct VisitedEntry {
    const Instance* instance;
    const Material* material;
    const MediumRecord* medium = nullptr;
};

/// The nested media a path is inside. The innermost medium's instance is the marker and is not
/// listed; the entries are the media around it. Keeps its capacity between paths.
class VisitedList {
public:
    /// The probe of a boundary hit: what `check` reads and what it hands back.
    struct Query {
        /// In: the hit material; out: the material that shades the boundary.
        const Material* material = nullptr;
        /// In: the priority value of the medium the path is in (smaller ranks higher).
        int32_t priority = 0;
        /// In: the medium of the path's first segment.
        const void* baseInterior = nullptr;
        const Spectral8* baseExtinction = nullptr;
        const Spectral8* baseEta = nullptr;
        /// Out: the medium beyond the boundary, when the path leaves into the base medium.
        const void* exitInterior = nullptr;
        const Spectral8* exitExtinction = nullptr;
        const Spectral8* exitEta = nullptr;
        /// Out: the entry the hit was matched to; all ones for none.
        uint32_t index = 0xFFFFFFFFu;
    };

    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    /// Material flag: the material's medium is never listed (emitters carry it).
    static constexpr uint8_t kStaysOut = 0x10;
    /// The priority an emissive medium counts with on light paths.
    static constexpr int32_t kEmissivePriority = 2147483646;

    void clear() {
        entries.size = 0;
        marker = kNone;
    }
    /// False when the list cannot grow (it is then unchanged).
    bool append(const Instance* instance, const Material* material,
                const MediumRecord* medium = nullptr);
    /// Removes the pair when listed (the last entry takes its place), else appends it.
    void toggle(const Instance* instance, const Material* material);
    /// Toggles the pair of every vertex of a deferred chain, in chain order.
    void toggleChain(const Vertex* first);
    /// True when the hit on `instance` is a real boundary; false when a higher-priority medium
    /// overrides it, and its pair has been toggled.
    bool check(Query& query, const Instance& instance);
    /// The medium a sample that crosses the surface of instance `hitInstance` runs in next; null
    /// for the sample's own medium.
    const MediumRecord* update(const Scene& scene, const MediumRecord* previous,
                               const MediumRecord* base, uint32_t index, uint32_t hitInstance,
                               const void* interior);
    /// The medium of a connection leaving a vertex through its back side: the outside medium
    /// on the marker instance, the current one when the lobe's medium is the current one, else
    /// null (the lobe's own medium stays, as it does for a vertex matched to an entry).
    const MediumRecord* connectionMedium(uint32_t index, uint32_t instanceIndex,
                                         const void* lobeInterior, const MediumRecord* current,
                                         const MediumRecord* base) const;
    /// A copy of `other` in this list's own storage; false when it cannot be had.
    bool assign(const VisitedList& other);

    Vector<VisitedEntry> entries;
    /// The instance index of the innermost medium the path is in; all ones for none.
    uint32_t marker = kNone;
};

}  // namespace hl::korvel::reko
