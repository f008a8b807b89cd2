/*
 * Tracks which media a path is inside when objects overlap: the marker holds the instance id of
 * the innermost medium, and an unordered list holds the media around it. A hit is first ranked by
 * priority, where the lower number wins, and the path's state is then moved across the surface.
 * The list index found in the first step is used in the second, so the list must not change in
 * between.
 */
#include "korvel/core/reko/visited_list.h"

#include <cstring>

#include "korvel/core/materials/material.h"
#include "korvel/core/reko/path_records.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel::reko {

bool VisitedList::append(const Instance* instance, const Material* material,
                         const MediumRecord* medium) {
    return entries.push_back(VisitedEntry{instance, material, medium}) != nullptr;
}

void VisitedList::toggle(const Instance* instance, const Material* material) {
    for (uint64_t i = 0; i < entries.size; ++i) {
        // A second crossing of the same pair cancels the first. The last entry fills the gap, so
        // A, B, C without A becomes C, B and earlier indices no longer hold.
        if (entries[i].instance == instance && entries[i].material == material) {
            entries[i] = entries[entries.size - 1];
            --entries.size;
            return;
        }
    }
    append(instance, material);
}

void VisitedList::toggleChain(const Vertex* first) {
    for (const Vertex* v = first; v; v = v->deferredNext) toggle(v->instance, v->material);
}

bool VisitedList::check(Query& query, const Instance& instance) {
    const uint32_t index = static_cast<uint32_t>(instance.id);
    if (index != marker) {
        // With a current priority of 2, a material of 5 is passed through and only its membership
        // flips; an equal priority counts as a real surface.
        if (query.material->priority <= query.priority) return true;
        toggle(&instance, query.material);
        return false;
    }
    // Leaving the innermost medium: the highest-ranking medium around it lies beyond.
    uint32_t best = kNone;
    for (uint64_t i = 0; i < entries.size; ++i) {
        // The strict comparison keeps the first of equals: priorities 3, 1, 1 give index 1.
        if (best == kNone || entries[i].material->priority < entries[best].material->priority)
            best = static_cast<uint32_t>(i);
    }
    if (best == kNone) {
        query.exitInterior = query.baseInterior;
        query.exitExtinction = query.baseExtinction;
        query.exitEta = query.baseEta;
    } else {
        query.material = entries[best].material;
        query.index = best;
    }
    return true;
}

const MediumRecord* VisitedList::update(const Scene& scene, const MediumRecord* previous,
                                        const MediumRecord* base, uint32_t index,
                                        uint32_t hitInstance, const void* interior) {
    if (index != kNone && index < entries.size) {
        // Read the id before the last entry overwrites this slot.
        marker = static_cast<uint32_t>(entries[index].instance->id);
        entries[index] = entries[entries.size - 1];
        --entries.size;
        return nullptr;
    }
    if (hitInstance == marker) {
        marker = kNone;
        return base;
    }
    if (previous && interior == previous->interior) return previous;
    // Without a marker there is no medium to list around the new one.
    if (marker != kNone && marker < scene.instances.size) {
        const Material* m = previous ? previous->material : nullptr;
        if (m && !(m->flags & kStaysOut)) append(scene.instances[marker], m, previous);
    }
    marker = hitInstance;
    return nullptr;
}

const MediumRecord* VisitedList::connectionMedium(uint32_t index, uint32_t instanceIndex,
                                                  const void* lobeInterior,
                                                  const MediumRecord* current,
                                                  const MediumRecord* base) const {
    // Mirrors the cases of update without changing the list, so a connection can be tried from a
    // const state.
    if (index != kNone) return nullptr;
    if (instanceIndex == marker) return base;
    if (current && lobeInterior == current->interior) return current;
    return nullptr;
}

bool VisitedList::assign(const VisitedList& other) {
    marker = other.marker;
    const uint64_t n = other.entries.size;
    // Borrowed storage is replaced even when large enough, so the copy never writes into it.
    if (entries.capacity < n || entries.borrowed) {
        if (!entries.create(n)) return false;
    }
    entries.size = n;
    if (n)
        std::memcpy(static_cast<void*>(entries.data), other.entries.data, n * sizeof(VisitedEntry));
    return true;
}

}  // namespace hl::korvel::reko
