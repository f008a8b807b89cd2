#include "korvel/core/materials/material_substrate.h"

#include <algorithm>

#include "hl/string.h"

namespace hl::korvel {

SubstrateKind substrateKindOf(const korvel_sdk::Node& node) {
    const bool conductor = node.isTypeOf(hl::String("conductor"));
    const bool dielectric = node.isTypeOf(hl::String("dielectric"));
    const bool complex = node.isTypeOf(hl::String("complexMaterial"));
    if (node.isTypeOf(hl::String("subsurface"))) return SubstrateKind::kSubsurface;
    if (node.isTypeOf(hl::String("orenNayar"))) return SubstrateKind::kOrenNayar;
    if (conductor || dielectric || complex) return SubstrateKind::kMicrofacet;
    return SubstrateKind::kNone;
}

void readBareSubstrate(Material& m, SubstrateKind kind, BssdfRW& bssdf, BsdfMSA& bsdf,
                       BsdfOrenNayar& orenNayar) {
    const korvel_sdk::Node& node = m.node;
    switch (kind) {
        case SubstrateKind::kSubsurface:
            bssdf.setup(node);
            m.minSmoothness = m.maxSmoothness = 0;
            m.sides = Material::kTransmits;
            break;
        case SubstrateKind::kOrenNayar:
            orenNayar.setup(node);
            m.minSmoothness = m.maxSmoothness = 0;
            m.sides = Material::kReflects;
            break;
        default:
            bsdf.setup(node, 3);
            m.minSmoothness = bsdf.minSmoothness();
            m.maxSmoothness = bsdf.maxSmoothness();
            // A conductor only reflects.
            m.sides = node.isTypeOf(hl::String("conductor"))
                          ? Material::kReflects
                          : Material::kReflects | Material::kTransmits | Material::kBothLayered;
            break;
    }
    m.priority =
        int32_t(std::clamp<int64_t>(node.input("priority").asInt(false), -1000000, 1000000));
    m.componentCount = 1;
}

MaterialSubstrate::MaterialSubstrate(const korvel_sdk::Node& materialNode)
    : Material(materialNode) {
    update();
}

bool MaterialSubstrate::update() {
    const SubstrateKind kind = substrateKindOf(node);
    if (kind == SubstrateKind::kNone) return false;
    updateBase(node);
    readBareSubstrate(*this, kind, bssdf, bsdf, orenNayar);
    return true;
}

void MaterialSubstrate::prepare() {
    switch (substrateKindOf(node)) {
        case SubstrateKind::kSubsurface:
            activeBsdf = &bssdf;
            break;
        case SubstrateKind::kOrenNayar:
            activeBsdf = &orenNayar;
            break;
        default:
            activeBsdf = &bsdf;
            break;
    }
    shadingPointSize = uint32_t(ShadingPoint::kHeaderSize + activeBsdf->lobeRecordSize());
    flags |= kPrepared;
}

}  // namespace hl::korvel
