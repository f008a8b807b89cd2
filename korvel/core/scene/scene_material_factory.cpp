#include <new>

#include "hl/log.h"
#include "korvel/core/lights/emitter_area.h"
#include "korvel/core/lights/emitter_cone.h"
#include "korvel/core/lights/emitter_directional.h"
#include "korvel/core/lights/emitter_ies.h"
#include "korvel/core/lights/emitter_point.h"
#include "korvel/core/materials/material_composition.h"
#include "korvel/core/materials/material_layer.h"
#include "korvel/core/materials/material_std.h"
#include "korvel/core/materials/material_volumetric.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/output.h"

namespace hl::korvel {

using korvel_sdk::Node;

namespace {

// The core class of a node, tested in this order.
enum class Kind {
    Smart,
    Layered,  // MaterialStd for the CPU core, MaterialLayer otherwise
    Area,
    Point,
    Cone,
    Directional,
    Ies,
    Lambert,
    Volumetric,
    Composition,
    Unknown,
};

bool isType(const Node& node, const char* type) { return node.isTypeOf(hl::String(type)); }

bool hasType(const Node& node, const char* type) { return node.type() == hl::String(type); }

Kind kindOf(const Node& node) {
    if (isType(node, "smart") && isType(node, "material")) return Kind::Smart;
    static const hl::StringVector layered{"conductor",       "dielectric", "orenNayar",
                                          "subsurface",      "sheet",      "complexMaterial",
                                          "complexSheet"};
    if (node.isTypeOf(layered)) return Kind::Layered;
    if (hasType(node, "emitter") || hasType(node, "areaLight")) return Kind::Area;
    if (hasType(node, "pointLight")) return Kind::Point;
    if (hasType(node, "spotLight")) return Kind::Cone;
    if (isType(node, "directionalLight")) return Kind::Directional;
    if (hasType(node, "iesLight")) return Kind::Ies;
    if (hasType(node, "lambert")) return Kind::Lambert;
    if (hasType(node, "volumetricMaterial")) return Kind::Volumetric;
    if (hasType(node, "blendMaterial")) return Kind::Composition;
    return Kind::Unknown;
}

void logUnrecognized(const Node& node) {
    hl::logError("Unrecognized material type: %s", node.type().buf());
}

// The node that a smart node generates, found by the name its "outNode" gives.
Node generatedNode(const Node& smart) {
    const hl::String name = smart.output("outNode").asString();
    if (name.isEmpty()) return Node();
    return smart.scene(true).findNode(name);
}

}  // namespace

Material* Scene::createMaterial(const Node& node) {
    if (node.isNull()) return nullptr;
    const Kind kind = kindOf(node);
    if (kind == Kind::Smart) {
        const Node generated = generatedNode(node);
        // A smart node that generates itself (or nothing) has no object of its own.
        if (generated.isNull() || generated.impl() == node.impl()) return nullptr;
        Material* object = createMaterial(generated);
        // The object keeps its generated node: its update reads its inputs from it.
        if (object) materialsByNode.set(node, object);
        return object;
    }
    if (const auto* entry = materialsByNode.find(node)) {
        if (entry->value) return entry->value;
    }

    Material* made = nullptr;
    switch (kind) {
        case Kind::Layered:
            if (vantorSolver)
                made = new (std::nothrow) MaterialStd(node);
            else
                made = new (std::nothrow) MaterialLayer(node);
            break;
        case Kind::Area:
            made = new (std::nothrow) EmitterArea(node);
            break;
        case Kind::Point:
            made = new (std::nothrow) EmitterPoint(node);
            break;
        case Kind::Cone:
            made = new (std::nothrow) EmitterCone(node);
            break;
        case Kind::Directional:
            made = new (std::nothrow) EmitterDirectional(node);
            break;
        case Kind::Ies:
            made = new (std::nothrow) EmitterIES(node);
            break;
        case Kind::Volumetric:
            made = new (std::nothrow) MaterialVolumetric(node);
            break;
        case Kind::Composition:
            made = new (std::nothrow) MaterialComposition(node);
            break;
        case Kind::Unknown:
            logUnrecognized(node);
            return lambertFor(node);
        case Kind::Lambert:
        case Kind::Smart:
            return lambertFor(node);
    }
    if (!made) return nullptr;
    made->tableIndex = static_cast<int32_t>(materials.size);
    if (!materials.push_back(made)) {
        delete made;
        return nullptr;
    }
    materialsByNode.set(node, made);
    return made;
}

Material* Scene::lambertFor(const Node& node) {
    if (node.isNull()) return nullptr;
    if (const auto* entry = materialsByNode.find(node)) {
        if (entry->value) return entry->value;
    }
    auto* made = new (std::nothrow) MaterialLambert(node);
    if (!made) return nullptr;
    made->tableIndex = static_cast<int32_t>(materials.size);
    if (!materials.push_back(made)) {
        delete made;
        return nullptr;
    }
    materialsByNode.set(node, made);
    return made;
}

bool Scene::updateLambert(const Node& node) {
    const auto* entry = materialsByNode.find(node);
    if (!entry || !entry->value) return false;
    auto* lambert = dynamic_cast<MaterialLambert*>(entry->value);
    if (!lambert) return false;
    // A node without a reflectance of its own renders in the default grey.
    korvel_sdk::Rgba c{0.5, 0.5, 0.5, 1};
    if (node.hasInput(hl::String("reflectance"))) c = node.input("reflectance").asRgba();
    lambert->update(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b));
    return true;
}

bool Scene::updateMaterial(const Node& node) {
    const Kind kind = kindOf(node);
    // The generated node of a smart material is updated on its own.
    if (kind == Kind::Smart) return true;
    const auto* entry = materialsByNode.find(node);
    if (!entry || !entry->value) return false;
    Material* object = entry->value;
    switch (kind) {
        case Kind::Layered:
            if (auto* std = dynamic_cast<MaterialStd*>(object)) return std->update();
            if (auto* layer = dynamic_cast<MaterialLayer*>(object)) return layer->update();
            return false;
        case Kind::Area:
            if (auto* area = dynamic_cast<EmitterArea*>(object)) {
                area->update();
                return true;
            }
            return false;
        case Kind::Point:
            if (auto* point = dynamic_cast<EmitterPoint*>(object)) {
                point->update();
                return true;
            }
            return false;
        case Kind::Cone:
            if (auto* cone = dynamic_cast<EmitterCone*>(object)) {
                cone->update();
                return true;
            }
            return false;
        case Kind::Directional:
            if (auto* directional = dynamic_cast<EmitterDirectional*>(object)) {
                directional->update(node);
                return true;
            }
            return false;
        case Kind::Ies:
            if (auto* ies = dynamic_cast<EmitterIES*>(object)) {
                ies->update();
                return true;
            }
            return false;
        case Kind::Volumetric:
            if (auto* volumetric = dynamic_cast<MaterialVolumetric*>(object)) {
                volumetric->update();
                return true;
            }
            return false;
        case Kind::Composition:
            if (auto* blend = dynamic_cast<MaterialComposition*>(object)) {
                blend->update(materialsByNode);
                return true;
            }
            return false;
        case Kind::Unknown:
            logUnrecognized(node);
            return updateLambert(node);
        case Kind::Lambert:
        case Kind::Smart:
            break;
    }
    return updateLambert(node);
}

bool Scene::updateMaterials() {
    static const hl::StringVector kTypes{"material", "spotLight", "pointLight", "directionalLight",
                                         "iesLight"};
    korvel_sdk::NodeVector nodes = renderScene.nodes(kTypes, true);
    for (const auto& entry : referenceScenes) {
        korvel_sdk::Scene referenced = entry.value;
        for (const Node& n : referenced.nodes(kTypes, true)) nodes.push_back(n);
    }

    korvel_sdk::NodeVector pending;
    hl::ds::HashMap<NodeKey, bool> listed;
    for (const Node& n : nodes) {
        if (isType(n, "sun")) continue;  // the environment step owns the sun
        if (!createMaterial(n)) {
            hl::logError("Failed to find/add material '%s'.", n.name().buf());
            return false;
        }
        if (listed.find(n)) continue;
        listed.set(n, true);
        pending.push_back(n);
    }
    for (const Node& n : pending) {
        if (!updateMaterial(n)) {
            hl::logError("Failed to update material '%s'.", n.name().buf());
            return false;
        }
    }

    // Slot 0 stays the built-in default unless the scene's default material has an object:
    // paths without a material fall back to it, so it is never left null.
    const Node fallback = renderScene.defaultMaterial();
    if (!fallback.isNull() && materials.size) {
        const auto* entry = materialsByNode.find(fallback);
        if (entry && entry->value) materials[0] = entry->value;
    }
    return true;
}

}  // namespace hl::korvel
