#include "korvel/core/reko/visited_list.h"

#include <cstring>

#include "korvel/core/materials/material.h"
#include "korvel/core/reko/path_records.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel::reko {

bool VisitedList::append(const Instance* instance, const Material* material) {
    return entries.push_back(VisitedEntry{instance, material}) != nullptr;
}

void VisitedList::toggle(const Instance* instance, const Material* material) {
    for (uint64_t i = 0; i < entries.size; ++i) {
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

bool VisitedList::check(VisitedQuery& query, const Instance& instance) {
    const uint32_t index = static_cast<uint32_t>(instance.id);
    if (index != pending) {
        if (query.hitMaterial->priority <= query.currentPriority) {
            query.material = query.hitMaterial;
            query.entryIndex = kNone;
            query.mediumOwner = nullptr;
            return true;
        }
        toggle(&instance, query.hitMaterial);
        return false;
    }
    // Leaving the innermost medium: the highest-ranking medium around it lies beyond.
    uint32_t best = kNone;
    for (uint64_t i = 0; i < entries.size; ++i) {
        if (best == kNone || entries[i].material->priority < entries[best].material->priority)
            best = static_cast<uint32_t>(i);
    }
    if (best == kNone) {
        query.material = query.hitMaterial;
        query.entryIndex = kNone;
        query.mediumOwner = query.defaultMedium ? query.defaultMedium->owner : nullptr;
    } else {
        query.material = entries[best].material;
        query.entryIndex = best;
        query.mediumOwner = nullptr;
    }
    return true;
}

const MediumRecord* VisitedList::update(const Scene& scene, const MediumRecord* current,
                                        const MediumRecord* outside, uint32_t entryIndex,
                                        uint32_t hitInstance, const Spectral8* interiorChange) {
    if (entryIndex != kNone && entryIndex < entries.size) {
        pending = static_cast<uint32_t>(entries[entryIndex].instance->id);
        entries[entryIndex] = entries[entries.size - 1];
        --entries.size;
        return nullptr;
    }
    if (hitInstance == pending) {
        pending = kNone;
        return outside;
    }
    if (current && interiorChange == current->owner) return current;
    if (pending != kNone && pending < scene.instances.size) {
        const Material* m = current ? current->material : nullptr;
        if (m && !(m->flags & kStaysOut)) append(scene.instances[pending], m);
    }
    pending = hitInstance;
    return nullptr;
}

const MediumRecord* VisitedList::connectionMedium(uint32_t entryIndex, uint32_t instanceIndex,
                                                  const Spectral8* lobeOwner,
                                                  const MediumRecord* current,
                                                  const MediumRecord* outside) const {
    if (entryIndex != kNone) return nullptr;
    if (instanceIndex == pending) return outside;
    if (current && lobeOwner == current->owner) return current;
    return nullptr;
}

bool VisitedList::assign(const VisitedList& other) {
    pending = other.pending;
    const uint64_t n = other.entries.size;
    if (entries.capacity < n || entries.borrowed) {
        if (!entries.create(n)) return false;
    }
    entries.size = n;
    if (n)
        std::memcpy(static_cast<void*>(entries.data), other.entries.data, n * sizeof(VisitedEntry));
    return true;
}

}  // namespace hl::korvel::reko
