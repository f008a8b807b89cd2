#include "korvel_sdk/pbr_texture_set.h"

namespace hl::korvel_sdk {

using hl::String;
using hl::StringVector;

PbrTextureSet::PbrTextureSet() : RefersTo(impl_createTextureSet()) {}

uint64_t PbrTextureSet::resolve(String input, Node node) {
    return m_ptr ? m_ptr->resolve(input, node.impl()) : 0;
}
String PbrTextureSet::summary() const { return m_ptr ? m_ptr->summary() : String(); }
void PbrTextureSet::addMatch(String map, String keyword) {
    if (m_ptr) m_ptr->addMatch(map, keyword);
}
void PbrTextureSet::setMatches(String map, StringVector keywords) {
    if (m_ptr) m_ptr->setMatches(map, keywords);
}
StringVector PbrTextureSet::getMatches(String map) const {
    return m_ptr ? m_ptr->getMatches(map) : StringVector();
}
String PbrTextureSet::inputPath() const { return m_ptr ? m_ptr->inputPath() : String(); }
StringVector PbrTextureSet::resolvedPaths() const {
    return m_ptr ? m_ptr->resolvedPaths() : StringVector();
}
uint64_t PbrTextureSet::numResolvedPaths() const { return m_ptr ? m_ptr->numResolvedPaths() : 0; }
bool PbrTextureSet::applyTo(Node material, bool updatePath) const {
    return m_ptr && m_ptr->applyTo(material.impl(), updatePath);
}

#define HL_PBR_ACCESSOR(name) \
    String PbrTextureSet::name() const { return m_ptr ? m_ptr->name() : String(); }
HL_PBR_ACCESSOR(opacity)
HL_PBR_ACCESSOR(color)
HL_PBR_ACCESSOR(metallic)
HL_PBR_ACCESSOR(roughness)
HL_PBR_ACCESSOR(specular)
HL_PBR_ACCESSOR(glossiness)
HL_PBR_ACCESSOR(aniso)
HL_PBR_ACCESSOR(anisoRotation)
HL_PBR_ACCESSOR(bump)
HL_PBR_ACCESSOR(normal)
HL_PBR_ACCESSOR(displacement)
HL_PBR_ACCESSOR(emission)
HL_PBR_ACCESSOR(scattering)
HL_PBR_ACCESSOR(ao)
#undef HL_PBR_ACCESSOR

}  // namespace hl::korvel_sdk
