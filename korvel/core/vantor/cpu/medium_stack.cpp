/*
 * Tracks which medium a path is in while objects overlap. At a hit, resolveNestedHit weighs the
 * surface's priority against the current entry: it accepts the surface and picks the material to
 * shade, or rejects it and may note the hidden object in an entry of its own. After a
 * transmission, update moves current and previous and loads coefficients. Leaving an object clears
 * kActive instead of shifting entries, so stored indices stay valid.
 */
#include "korvel/core/vantor/cpu/medium_stack.h"

#include <algorithm>

#include "korvel/core/materials/material.h"

namespace hl::korvel::vantor::cpu {

namespace {

constexpr int32_t kNoMedium = MediumStack::kNoMediumPriority;

const Instance* objectOf(const MediumEntry& e) { return static_cast<const Instance*>(e.path); }

// A fresh entry for the inside of `object`.
void openEntry(MediumEntry& e, const Instance* object, const Material* material,
               const uint32_t hitWords[2], uint16_t flags) {
    e = MediumEntry{};
    e.path = const_cast<Instance*>(object);
    e.material = material;
    e.solverWords[0] = hitWords[0];
    e.solverWords[1] = hitWords[1];
    e.flags = flags;
}

}  // namespace

void MediumStack::setWorld() {
    MediumEntry& world = entries[0];
    world = MediumEntry{};
    world.eta = Spectral8::splat(1);
    // With kEtaSet on from the start, update returns early when a path comes back out to entry 0,
    // so the index of 1 is not overwritten.
    world.flags = kActive | kEtaSet;
    worldSet = true;
}

void MediumStack::copyFrom(const MediumStack& other) {
    used = other.used;
    current = other.current;
    previous = other.previous;
    interfaceEntry = other.interfaceEntry;
    outsideEta = other.outsideEta;
    defaultMedium = other.defaultMedium;
    pending = other.pending;
    worldSet = other.worldSet;
    std::copy(other.entries, other.entries + other.used, entries);
}

int32_t MediumStack::priorityOf(uint8_t i) const {
    const Material* m = entries[i].material;
    return m ? m->priority : kNoMedium;
}

uint8_t MediumStack::allocate() {
    if (used < kCapacity) return used++;
    for (uint8_t i = 1; i < kCapacity; ++i)
        if (!(entries[i].flags & kActive)) return i;
    return kNone;
}

uint8_t MediumStack::find(const Instance* object) const {
    for (uint8_t i = 1; i < used; ++i)
        if ((entries[i].flags & kActive) && objectOf(entries[i]) == object) return i;
    return kNone;
}

uint8_t MediumStack::highestPriority() const {
    if (used < 2) return 0;
    uint8_t best = 0;
    int32_t bestPriority = kNoMedium;
    for (uint8_t i = 1; i < used; ++i) {
        // Leaving out the current entry makes the result the medium next in line once the current
        // one is left.
        if (i == current || !(entries[i].flags & kActive)) continue;
        const int32_t p = priorityOf(i);
        if (best == 0 || p <= bestPriority) {
            best = i;
            bestPriority = p;
        }
    }
    return best;
}

bool MediumStack::resolveNestedHit(const Instance* object, uint32_t objectFlags,
                                   const Material*& material, const uint32_t hitWords[2]) {
    interfaceEntry = kNone;
    // Stored by update for a material that is shaded again: the next hit takes it without a
    // priority test, once.
    if (pending) {
        material = pending;
        pending = nullptr;
        outsideEta = nullptr;
        return true;
    }
    const MediumEntry& s = entries[current];
    const MediumEntry& v = entries[previous];
    const bool booleanObject = (objectFlags & (kObjectRemove | kObjectSubtract)) != 0;

    if (current != 0 && objectOf(s) == object) {
        // Leaving the current medium: the surface shows the medium outside it.
        if (booleanObject) {
            if ((objectFlags & kObjectRemove) || !v.material) {
                material = defaultMedium;
            } else if (objectFlags & kObjectOwnMaterial) {
                if (objectFlags & kObjectCut) material = v.material;
            } else {
                material = v.material;
                interfaceEntry = previous;
            }
        } else if (v.material) {
            // The surface is shaded twice: now with its own material, then with the outer
            // medium's, which update leaves in pending.
            if (material && (material->flags & kShadeAgain)) {
                outsideEta = &entries[0].eta;
                return true;
            }
            // The hit's own material stays when the outer medium takes no part in nesting but the
            // current one does, as with 90000000 outside and 10 inside.
            if (v.material->priority < kNoNesting || priorityOf(current) >= kNoNesting)
                material = v.material;
        }
        // An entry noted behind a hidden surface has no index yet, so null stands for it.
        outsideEta = (v.flags & kEtaSet) ? &v.eta : nullptr;
        return true;
    }
    if (booleanObject) {
        material = defaultMedium;
        outsideEta = nullptr;
        return true;
    }

    const int32_t b = priorityOf(current);
    const int32_t q = material ? material->priority : kNoMedium;
    // Smaller numbers win: inside a medium of priority 5, an object of 8 is hidden and one of 3 is
    // crossed.
    if (q >= b) {
        // The surface does not outrank the medium the path is in.
        const uint8_t existing = find(object);
        if (existing != kNone) {
            // Meeting a noted object again means leaving it. If it was previous, a new one is
            // chosen, or previous would name an inactive entry.
            entries[existing].flags &= ~kActive;
            if (existing == previous) previous = highestPriority();
            return false;
        }
        if (s.flags & kRemoving) return false;
        if ((s.flags & kSubtracting) && v.material && !(v.flags & kEtaSet)) return false;
        if (q > b) {
            // Remember that the path is inside the object without crossing its surface.
            const uint8_t n = allocate();
            if (n == kNone) return false;
            openEntry(entries[n], object, material, hitWords,
                      kActive | ((objectFlags & kObjectRemove) ? kRemoving : 0) |
                          ((objectFlags & kObjectSubtract) ? kSubtracting : 0));
            // The new entry becomes the next outside if it wins or ties: where previous has 7, a
            // hidden 5 takes over and a hidden 9 does not.
            if (priorityOf(previous) >= q) previous = n;
            return false;
        }
    }
    outsideEta = nullptr;
    return true;
}

void MediumStack::update(const Instance* object, const Material* material,
                         const Spectral8* enteredEta, const ShadingPoint& closure,
                         const uint32_t hitWords[2]) {
    if (current != 0 && objectOf(entries[current]) == object) {
        // Leaving the current medium.
        const uint8_t oldCurrent = current, oldPrevious = previous;
        // The old entry must be inactive and current moved before highestPriority runs, since both
        // decide which entries it considers.
        entries[oldCurrent].flags &= ~kActive;
        current = oldPrevious;
        previous = current != 0 ? highestPriority() : 0;
        MediumEntry& now = entries[current];
        // This medium was entered earlier, so its index and coefficients still hold and the
        // closure is ignored.
        if (now.flags & kEtaSet) {
            pending = nullptr;
            return;
        }
        if (material && (material->flags & kShadeAgain)) {
            // Undoes the step out: the path counts as inside until the surface has been shaded a
            // second time.
            entries[oldCurrent].flags |= kActive;
            current = oldCurrent;
            previous = oldPrevious;
            pending = now.material;
            return;
        }
        // First real arrival in a medium that resolveNestedHit had only noted: the index is set
        // here, the coefficients below.
        now.flags |= kEtaSet;
        if (enteredEta) now.eta = *enteredEta;
    } else {
        if (enteredEta == &entries[current].eta) return;
        const uint8_t n = allocate();
        if (n == kNone) return;
        openEntry(entries[n], object, material, hitWords, kActive | kEtaSet);
        // Without a far-side index the surrounding one carries over, which is why this reads the
        // current entry before current changes.
        entries[n].eta = enteredEta ? *enteredEta : entries[current].eta;
        previous = current;
        current = n;
    }
    setCoefficients(closure);
}

void MediumStack::setCoefficients(const ShadingPoint& closure) {
    MediumEntry& e = entries[current];
    // Old flags go first: without interiorA the medium ends up clear, without interiorB absorbing
    // but not scattering.
    e.flags &= ~(kAbsorbing | kParticipating | kSubsurface);
    if (!closure.interiorA) return;
    e.flags |= kAbsorbing;
    e.coefficientA = *closure.interiorA;
    if (!closure.interiorB) return;
    e.flags |= kParticipating;
    if (closure.interiorKind == 1) e.flags |= kSubsurface;
    e.coefficientB = *closure.interiorB;
    for (int i = 0; i < 8; ++i) {
        const float t = e.coefficientA[i];
        e.albedo.set(i, t > 1e-24f ? e.coefficientB[i] / t : 0.0f);
    }
    e.anisotropy = closure.interiorParam;
}

}  // namespace hl::korvel::vantor::cpu
