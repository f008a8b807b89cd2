#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "korvel/core/color/spectral8.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/materials/shading_records.h"

namespace hl::korvel {
class Instance;
}  // namespace hl::korvel

namespace hl::korvel::vantor::cpu {

/// The nested media a path is inside, with priorities: smaller priority values win, and a
/// material at `kNoNesting` or above takes no part in nesting. Entry 0 is the space around
/// everything (no object, no medium). Lives inside the path state; allocates nothing.
///
/// Entry fields as used here: `path` is the object (render-scene instance) whose inside the entry
/// describes, `material` its medium, `eta` the refractive indices the path entered with,
/// `coefficientA` σt, `coefficientB` σs, `solverWords` the two values of the entering hit.
struct MediumStack {
    static constexpr uint8_t kCapacity = 8;
    static constexpr uint8_t kNone = 255;
    static constexpr int32_t kNoNesting = 90000000;
    /// The priority of an entry without a medium.
    static constexpr int32_t kNoMediumPriority = std::numeric_limits<int32_t>::max();

    /// Entry flags.
    enum : uint16_t {
        kActive = 0x1,
        kEtaSet = 0x2,
        kRemoving = 0x4,     // the object removes what it overlaps
        kSubtracting = 0x8,  // the object subtracts from what it overlaps
        kAbsorbing = 0x80,
        kParticipating = 0x100,
        kSubsurface = 0x200,  // counted as a scattering bounce at entry
    };

    /// Instance render flags read by the priority rules.
    enum : uint32_t {
        kObjectRemove = 0x400,
        kObjectSubtract = 0x800,
        kObjectCut = 0x1000,
        kObjectOwnMaterial = 0x2000,
    };

    /// Material flag: shaded again at the same hit.
    static constexpr uint8_t kShadeAgain = 0x80;

    // The header comes first, so that it shares its cache line with entry 0's object, material
    // and flags: the stages ask these of every path.
    uint8_t used = 1;
    uint8_t current = 0;
    uint8_t previous = 0;
    /// The entry whose medium is the interface's outside for the hit being shaded (kNone: none).
    uint8_t interfaceEntry = kNone;
    /// Entry 0 holds the space around everything. Only `reset` writes it (every other write
    /// goes to an allocated entry past it), so it is written once per stack.
    bool worldSet = false;
    /// The outside's refractive indices for the next interface, or null.
    const Spectral8* outsideEta = nullptr;
    /// The scene's default medium material.
    const Material* defaultMedium = nullptr;
    /// A material to shade at the same hit, or null.
    const Material* pending = nullptr;
    MediumEntry entries[kCapacity];

    /// The empty stack: only entry 0, current and previous. A new path touches the header alone.
    /// Inline: every new path resets its stack.
    void reset(const Material* defaultMediumMaterial) {
        if (!worldSet) setWorld();
        used = 1;
        current = 0;
        previous = 0;
        interfaceEntry = kNone;
        outsideEta = nullptr;
        defaultMedium = defaultMediumMaterial;
        pending = nullptr;
    }
    /// Becomes a copy of `other`. Only the entries in use are copied: the others are written
    /// before they are read.
    void copyFrom(const MediumStack& other);

    MediumEntry& top() { return entries[current]; }
    const MediumEntry& top() const { return entries[current]; }
    bool absorbing() const { return (entries[current].flags & kAbsorbing) != 0; }
    bool participating() const { return (entries[current].flags & kParticipating) != 0; }

    /// The priority of entry i's medium; the largest int without one.
    int32_t priorityOf(uint8_t i) const;
    /// The next never-used entry while fewer than 8 are used, else the first inactive one, else
    /// kNone.
    uint8_t allocate();
    /// The active entry of `object`, or kNone.
    uint8_t find(const Instance* object) const;
    /// Among the active entries 1 .. used - 1 other than the current one, the one whose medium
    /// wins (ties: the later one); entry 0 when fewer than two are used or none qualifies.
    uint8_t highestPriority() const;

    /// Decides whether the surface of `object` (render flags `objectFlags`) is really crossed.
    /// `material` holds the hit's material on entry and the one to shade on return. False
    /// rejects the hit: the ray passes through as if the surface were not there.
    bool resolveHit(const Instance* object, uint32_t objectFlags, const Material*& material,
                    const uint32_t hitWords[2]) {
        // Nothing entered since the reset: a plain surface that outranks the empty space is
        // crossed as it is, which is what the rules below answer too. Most hits end here.
        if (used == 1 && current == 0 && !pending && !entries[0].material && material &&
            material->priority < kNoMediumPriority &&
            !(objectFlags & (kObjectRemove | kObjectSubtract))) {
            interfaceEntry = kNone;
            outsideEta = nullptr;
            return true;
        }
        return resolveNestedHit(object, objectFlags, material, hitWords);
    }
    /// `resolveHit` by the full rules.
    bool resolveNestedHit(const Instance* object, uint32_t objectFlags, const Material*& material,
                          const uint32_t hitWords[2]);

    /// Follows a transmission through `object` with material `material`: leaving the current
    /// entry or entering a new one, then the new current entry takes the medium described by
    /// `closure` (its interior coefficients). `enteredEta` is the sampled lobe's far-side index.
    void update(const Instance* object, const Material* material, const Spectral8* enteredEta,
                const ShadingPoint& closure, const uint32_t hitWords[2]);

    /// Sets the current entry's absorption, scattering and anisotropy from a closure's interior.
    void setCoefficients(const ShadingPoint& closure);

private:
    // Writes entry 0, the space around everything, once per stack.
    void setWorld();
};

// Every hit asks the header and entry 0 (the empty space) together: one cache line.
static_assert(offsetof(MediumStack, entries) + offsetof(MediumEntry, flags) + sizeof(uint16_t) <=
              64);

}  // namespace hl::korvel::vantor::cpu
