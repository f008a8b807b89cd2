#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/handle.h"
#include "korvel_sdk/interfaces/i_pbr_texture_set.h"
#include "korvel_sdk/node.h"

namespace hl::korvel_sdk {

/// A PBR texture set: the map files of one material, found from one member file or a zip
/// archive. The default constructor makes a new, empty set; a null handle (from a null pointer)
/// answers 0, an empty text, an empty vector or false.
class HL_API PbrTextureSet : public hl::RefersTo<interfaces::IPbrTextureSet> {
public:
    PbrTextureSet();
    HL_KORVEL_HANDLE_BASICS(PbrTextureSet, interfaces::IPbrTextureSet)

    /// Finds the set of input (a map file or a .zip); node's "overrides" apply when given.
    /// The number of maps resolved.
    uint64_t resolve(hl::String input, Node node = Node());
    hl::String summary() const;
    void addMatch(hl::String map, hl::String keyword);
    void setMatches(hl::String map, hl::StringVector keywords);
    hl::StringVector getMatches(hl::String map) const;
    hl::String inputPath() const;
    hl::StringVector resolvedPaths() const;
    uint64_t numResolvedPaths() const;
    /// Writes the set into a pbr, uber or principled material as one undo step.
    bool applyTo(Node material, bool updatePath = false) const;

    hl::String opacity() const;
    hl::String color() const;
    hl::String metallic() const;
    hl::String roughness() const;
    hl::String specular() const;
    hl::String glossiness() const;
    hl::String aniso() const;
    hl::String anisoRotation() const;
    hl::String bump() const;
    hl::String normal() const;
    hl::String displacement() const;
    hl::String emission() const;
    hl::String scattering() const;
    hl::String ao() const;

    bool hasOpacity() const { return !opacity().isEmpty(); }
    bool hasColor() const { return !color().isEmpty(); }
    bool hasMetallic() const { return !metallic().isEmpty(); }
    bool hasRoughness() const { return !roughness().isEmpty(); }
    bool hasSpecular() const { return !specular().isEmpty(); }
    bool hasGlossiness() const { return !glossiness().isEmpty(); }
    bool hasAniso() const { return !aniso().isEmpty(); }
    bool hasAnisoRotation() const { return !anisoRotation().isEmpty(); }
    bool hasBump() const { return !bump().isEmpty(); }
    bool hasNormal() const { return !normal().isEmpty(); }
    bool hasDisplacement() const { return !displacement().isEmpty(); }
    bool hasEmission() const { return !emission().isEmpty(); }
    bool hasScattering() const { return !scattering().isEmpty(); }
    bool hasAO() const { return !ao().isEmpty(); }
};

}  // namespace hl::korvel_sdk
