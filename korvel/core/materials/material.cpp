#include "korvel/core/materials/material.h"

#include <algorithm>
#include <climits>

namespace hl::korvel {

Material::Material(const korvel_sdk::Node& materialNode) : node(materialNode) {
    if (node.isTypeOf(hl::String("material"))) {
        const korvel_sdk::Rgba id = node.input("id").asRgba();
        idColor[0] = static_cast<float>(std::min(id.r, 1.0));
        idColor[1] = static_cast<float>(std::min(id.g, 1.0));
        idColor[2] = static_cast<float>(std::min(id.b, 1.0));
        idColor[3] = static_cast<float>(id.a);
    }
}

Material::~Material() = default;

MaterialLambert::MaterialLambert(const korvel_sdk::Node& materialNode) : Material(materialNode) {
    update(0, 0, 0);
}

void MaterialLambert::update(float r, float g, float b) {
    reflectanceInput = node.input("reflectance");
    reflectanceColor[0] = r;
    reflectanceColor[1] = g;
    reflectanceColor[2] = b;
    minSmoothness = maxSmoothness = 0;
    sides = 1;
    componentCount = 1;
}

MaterialBoolean::MaterialBoolean(const korvel_sdk::Node& materialNode) : Material(materialNode) {
    priority = INT_MIN + 1;
    minSmoothness = maxSmoothness = 1;
    flags = static_cast<uint8_t>((flags | kPartialCoverage) & ~kSpecularPass);
    componentCount = 1;
}

MaterialShadow::MaterialShadow() : Material(korvel_sdk::Node()) {
    priority = -999999;
    opacity = 0;
    flags = static_cast<uint8_t>((flags | kPartialCoverage) & ~kSpecularPass);
    uvChannel = 0;
    sides = 1;
    dirty = true;
}

}  // namespace hl::korvel
