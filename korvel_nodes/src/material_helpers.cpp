// What the material node types share: copying inputs onto their hidden helper nodes, finding or
// creating those helpers, quick-material presets, the pbr record's texture set and the scale of a
// transform.
#include <algorithm>
#include <cmath>

#include "korvel_nodes.h"
#include "korvel_sdk/impl/material_convert.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/scene.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/output.h"

namespace hl::korvel_nodes {

void copyInputValue(Input target, Input source) {
    // Copying an input onto itself would at best do nothing, and could link it to its own source
    // again.
    if (target.impl() == source.impl()) return;
    switch (source.type()) {
// The source's type picks both getter and setter: Real becomes target.setReal(source.asReal(true,
// nullptr)). The target therefore has to accept the source's type.
#define KORVEL_COPY_VALUE(Name) \
    case AttrType::Name:        \
        target.set##Name(source.as##Name(true, nullptr)); \
        break;
        KORVEL_COPY_VALUE(Bool)
        KORVEL_COPY_VALUE(Int)
        KORVEL_COPY_VALUE(UInt)
        KORVEL_COPY_VALUE(Real)
        KORVEL_COPY_VALUE(Vec2)
        KORVEL_COPY_VALUE(Vec3)
        KORVEL_COPY_VALUE(Vec4)
        KORVEL_COPY_VALUE(Pos2)
        KORVEL_COPY_VALUE(Pos3)
        KORVEL_COPY_VALUE(Quat)
        KORVEL_COPY_VALUE(Rgba)
        KORVEL_COPY_VALUE(Mat3)
        KORVEL_COPY_VALUE(Mat4)
        KORVEL_COPY_VALUE(String)
        KORVEL_COPY_VALUE(Node)
        KORVEL_COPY_VALUE(Buffer)
#undef KORVEL_COPY_VALUE
        case AttrType::Null:
        // These types have no single value to copy, yet the connection below is still carried
        // over.
        case AttrType::Array:
        case AttrType::Object:
            break;
    }
    // A null output disconnects, so the target ends with the source's connection state.
    target |= source.output();
}

void copyMatchingInputs(Node source, Node target) {
    if (source.impl() == target.impl()) return;
    const InputVector inputs = source.inputs();
    for (uint64_t k = 0; k < inputs.size(); ++k) {
        const Input from = inputs[k];
        const hl::String name = from.name();
        // Name and type must both match, which gives copyInputValue a setter that suits the
        // target.
        if (!target.hasInput(name, from.type())) continue;
        Input to = target.input(name);
        // Arrays and objects are passed over entirely, connection included.
        if (to.impl() == from.impl() || to.isArray(AttrType::Null) || to.isObject()) continue;
        copyInputValue(to, from);
    }
}

Node findOrCreateNode(Scene scene, hl::String name, hl::String type) {
    auto* model = static_cast<korvel_sdk::impl::Scene*>(scene.impl());
    return Node(korvel_sdk::impl::findOrCreateNode(model, name, type));
}

const QuickMaterialType* quickMaterialType(const QuickMaterialTable& table,
                                           const hl::String& name) {
    // The fallback is static, so the returned pointer stays valid and is never null. A found entry
    // points into the table and lives only as long as that entry does.
    static const QuickMaterialType kDefault{};
    if (const auto* entry = table.find(name)) return &entry->value;
    return &kDefault;
}

// Divides the upper 3 by 3 part by its longest row, so the proportions between the axes remain.
// Row lengths 2, 2 and 4 give a factor of 0.25 and become 0.5, 0.5 and 1. The remaining elements,
// outside that part, are kept.
Mat4 removeUniformScale(const Mat4& m) {
    double longest = 0;
    for (int i = 0; i < 3; ++i)
        longest = std::max(longest, std::sqrt(m(i, 0) * m(i, 0) + m(i, 1) * m(i, 1) +
                                              m(i, 2) * m(i, 2)));
    // An all-zero 3 by 3 part has no length to divide by and is returned unchanged.
    const double k = longest != 0 ? 1 / longest : 1;
    Mat4 r = m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) *= k;
    return r;
}

void PbrNodeInfo::resetTextureSet(bool makeNew) {
    outNodeName = hl::String();
    folder = hl::Path();
    for (hl::String& path : texturePaths) path = hl::String();
    // With makeNew false the handle wraps a null pointer, so the record holds no texture set until
    // one is assigned.
    textureSet = makeNew ? PbrTextureSet() : PbrTextureSet(nullptr);
}

}  // namespace hl::korvel_nodes
