#pragma once

#include <cstdint>

#include "hl/refcounted.h"
#include "hl/string.h"
#include "hl/string_vector.h"

namespace hl::korvel_sdk::interfaces {

class INode;

/// The map files of one physically based material, found from one member file or a zip archive.
class HL_API IPbrTextureSet : public hl::IRefCounted {
public:
    /// Finds the set that input (a map file or a .zip) belongs to, with the per-map overrides of
    /// node when given; the number of maps resolved (0 when none).
    virtual uint64_t resolve(hl::String input, INode* node) = 0;
    /// One line per resolved map, "map:\t\tpath", joined with "\n".
    virtual hl::String summary() const = 0;
    virtual void addMatch(hl::String map, hl::String keyword) = 0;
    /// The set keeps the given list object itself.
    virtual void setMatches(hl::String map, hl::StringVector keywords) = 0;
    /// The map's own keyword list; an empty new list for an unknown map name.
    virtual hl::StringVector getMatches(hl::String map) const = 0;
    virtual hl::String inputPath() const = 0;
    virtual hl::StringVector resolvedPaths() const = 0;
    virtual uint64_t numResolvedPaths() const = 0;
    /// Writes the set into a pbr, uber or principled material, as one undo step.
    virtual bool applyTo(INode* material, bool updatePath) const = 0;
    virtual hl::String opacity() const = 0;
    virtual hl::String color() const = 0;
    virtual hl::String metallic() const = 0;
    virtual hl::String roughness() const = 0;
    virtual hl::String specular() const = 0;
    virtual hl::String glossiness() const = 0;
    virtual hl::String aniso() const = 0;
    virtual hl::String anisoRotation() const = 0;
    virtual hl::String bump() const = 0;
    virtual hl::String normal() const = 0;
    virtual hl::String displacement() const = 0;
    virtual hl::String emission() const = 0;
    virtual hl::String scattering() const = 0;
    virtual hl::String ao() const = 0;
};

}  // namespace hl::korvel_sdk::interfaces

/// A new texture set with a count of 0 (the receiving handle takes the first reference).
HL_C_API hl::korvel_sdk::interfaces::IPbrTextureSet* impl_createTextureSet();
