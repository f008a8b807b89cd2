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

const hl::StringVector& layeredTypes() {
    static const hl::StringVector layered{"conductor",   "dielectric", "orenNayar",
                                          "subsurface",  "sheet",      "complexMaterial",
                                          "complexSheet"};
    return layered;
}

Kind kindOf(const Node& node) {
    if (isType(node, "smart") && isType(node, "material")) return Kind::Smart;
    if (node.isTypeOf(layeredTypes())) return Kind::Layered;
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

// Gives a new object its index, lists it and records it under its node; null (the object
// deleted) when the list cannot grow.
Material* listMaterial(Scene& scene, const Node& node, Material* made) {
    if (!made) return nullptr;
    made->tableIndex = static_cast<int32_t>(scene.materials.size);
    if (!scene.materials.push_back(made)) {
        delete made;
        return nullptr;
    }
    scene.materialsByNode.set(node, made);
    return made;
}

// Runs the update of class T, whose update reports nothing; false for an object of another class.
template <class T, class... Args>
bool runUpdate(Material* object, const Args&... args) {
    auto* typed = dynamic_cast<T*>(object);
    if (!typed) return false;
    typed->update(args...);
    return true;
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
        if (object) {
            materialsByNode.set(node, object);
            object->smartNode = node;
        }
        return object;
    }
    if (const auto* entry = materialsByNode.find(node)) {
        if (entry->value) return entry->value;
    }
    switch (kind) {
        case Kind::Layered:
            if (vantorSolver)
                return listMaterial(*this, node, new (std::nothrow) MaterialStd(node));
            return listMaterial(*this, node, new (std::nothrow) MaterialLayer(node));
        case Kind::Area:
            return listMaterial(*this, node, new (std::nothrow) EmitterArea(node));
        case Kind::Point:
            return listMaterial(*this, node, new (std::nothrow) EmitterPoint(node));
        case Kind::Cone:
            return listMaterial(*this, node, new (std::nothrow) EmitterCone(node));
        case Kind::Directional:
            return listMaterial(*this, node, new (std::nothrow) EmitterDirectional(node));
        case Kind::Ies:
            return listMaterial(*this, node, new (std::nothrow) EmitterIES(node));
        case Kind::Volumetric:
            return listMaterial(*this, node, new (std::nothrow) MaterialVolumetric(node));
        case Kind::Composition:
            return listMaterial(*this, node, new (std::nothrow) MaterialComposition(node));
        case Kind::Unknown:
            logUnrecognized(node);
            return lambertFor(node);
        case Kind::Lambert:
        case Kind::Smart:
            break;
    }
    return lambertFor(node);
}

bool Scene::nodesMayReadBsdfTables(korvel_sdk::Scene& scene) {
    // A smart node's generated node may not exist yet: any smart node counts.
    // A list of its own: a copy of the handle would share (and grow) the layered list.
    hl::StringVector types;
    for (uint64_t k = 0; k < layeredTypes().size(); ++k) types.push_back(layeredTypes()[k]);
    types.push_back(hl::String("blendMaterial"));
    types.push_back(hl::String("smart"));
    return scene.nodes(types, false).size() != 0;
}

Material* Scene::lambertFor(const Node& node) {
    if (node.isNull()) return nullptr;
    if (const auto* entry = materialsByNode.find(node)) {
        if (entry->value) return entry->value;
    }
    return listMaterial(*this, node, new (std::nothrow) MaterialLambert(node));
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
            if (auto* standard = dynamic_cast<MaterialStd*>(object)) return standard->update();
            if (auto* layer = dynamic_cast<MaterialLayer*>(object)) return layer->update();
            return false;
        case Kind::Area:
            return runUpdate<EmitterArea>(object);
        case Kind::Point:
            return runUpdate<EmitterPoint>(object);
        case Kind::Cone:
            return runUpdate<EmitterCone>(object);
        case Kind::Directional:
            return runUpdate<EmitterDirectional>(object, node);
        case Kind::Ies:
            return runUpdate<EmitterIES>(object);
        case Kind::Volumetric:
            return runUpdate<MaterialVolumetric>(object);
        case Kind::Composition:
            return runUpdate<MaterialComposition>(object, materialsByNode);
        case Kind::Unknown:
            logUnrecognized(node);
            break;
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
