/*
 * Copies the inputs of a geometry or light node into the intersector that was made for it.
 * updateGeometry finds the intersector by leaf node and picks the update by node type, with meshes
 * and area lights handed to methods of their own. Lights also replace the caller's material
 * through the reference they get, so this has to run before the instances of the path are placed.
 * The intersector must already exist, since nothing here creates one except the grass that grows
 * on a mesh.
 */
#include <algorithm>

#include "hl/log.h"
#include "korvel/core/geometry/bevel_box_surface.h"
#include "korvel/core/geometry/clip_plane.h"
#include "korvel/core/geometry/curve_set.h"
#include "korvel/core/geometry/cylinder_surface.h"
#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/geometry/fractal_surface.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/polygonal_surface.h"
#include "korvel/core/geometry/quad_surface.h"
#include "korvel/core/geometry/sphere_surface.h"
#include "korvel/core/geometry/spheres.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/output.h"

namespace hl::korvel {

using korvel_sdk::Node;

namespace {

bool isType(const Node& node, const char* type) { return node.isTypeOf(hl::String(type)); }

bool equalsNoCase(const hl::String& text, const char* value) {
    return text.compareNoCase(hl::String(value)) == 0;
}

float readFloat(const Node& node, const char* input) {
    return static_cast<float>(node.input(input).asReal());
}

// A polygon of `sides` sides: the angle between its corners, none below three sides.
void setPolygon(PolygonalSurface& polygon, uint64_t sides, float radius) {
    // Clamped before the cast, which would otherwise wrap: 4294967299 sides would turn into 3.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(sides, 0xFFFFFFFFu));
    polygon.set(n, radius);
    // Four sides give about 1.5708 radians.
    polygon.angleStep = n >= 3 ? 6.2831855f / static_cast<float>(n) : 0.0f;
}

}  // namespace

// Finds or creates the emitter node that belongs to an area light. The name is derived from the
// light's name, so later updates come back to the same node: a light "lamp" gets "lamp_e", or
// "lamp_e1" when "lamp_e" is taken by a node of another type.
Node Scene::areaLightEmitter(const Node& light) {
    const hl::String base = light.name() + "_e";
    Node found = renderScene.findNode(base);
    if (found.isNull()) return renderScene.createNode("emitter", base, "");
    if (found.type() == hl::String("emitter")) return found;
    // A node of the user's holds the name: the emitter takes the first free "_e<k>" name (or
    // the emitter made there before), so that the user's node is never rewritten.
    for (uint32_t k = 1;; ++k) {
        // The number is appended to the base name, and the search ends at the first name that is
        // free or already an emitter, so the warning appears when the node is created and not on
        // later updates.
        const hl::String name = base + hl::String::format(k);
        found = renderScene.findNode(name);
        if (found.isNull()) {
            hl::logWarning("Node %s is not an emitter: the emitter of area light %s is %s.",
                           base.buf(), light.name().buf(), name.buf());
            return renderScene.createNode("emitter", name, "");
        }
        if (found.type() == hl::String("emitter")) return found;
    }
}

// Sizes the light's shape first, then settles its material. The size is set even when the user's
// own emitter is kept, because the early return comes after it.
void Scene::updateAreaLight(const Node& leaf, Intersector* shape, Material*& material) {
    // The lower bound keeps a zero or negative size from giving an empty shape.
    const float sizeX = std::max(readFloat(leaf, "sizeX"), 0.001f);
    const float sizeY = std::max(readFloat(leaf, "sizeY"), 0.001f);
    const uint64_t sides = leaf.input("sides").asUInt();
    const hl::String form = leaf.input("shape").asString();
    if (equalsNoCase(form, "disk")) {
        // The disk and polygon fit inside the smaller side: sizes 2 and 1 give a radius of 0.5. A
        // shape of another class fails the cast and is left unchanged.
        if (auto* disk = dynamic_cast<DiskSurface*>(shape))
            disk->setRadius(std::min(sizeX, sizeY) * 0.5f);
    } else if (equalsNoCase(form, "polygon")) {
        if (auto* polygon = dynamic_cast<PolygonalSurface*>(shape))
            setPolygon(*polygon, sides, std::min(sizeX, sizeY) * 0.5f);
    } else if (auto* quad = dynamic_cast<QuadSurface*>(shape)) {
        quad->setSize(sizeX, sizeY);
    }

    // The user's emitter material lights the shape itself.
    if (material && material->node && isType(material->node, "emitter")) return;

    Node emitter = areaLightEmitter(leaf);
    if (emitter.isNull()) return;
    const korvel_sdk::Input color = leaf.input("color");
    emitter.input("color").setRgba(color.asRgba());
    emitter.input("falloff").setString(leaf.input("falloff").asString());
    // The emitter node is reused between updates, so a connection made earlier has to be undone
    // once the light's color is a plain value again.
    if (color.connected())
        emitter.input("color").connect(color.output());
    else
        emitter.input("color").disconnect();
    const bool perArea = equalsNoCase(leaf.input("output").asString(), "scaleByArea");
    emitter.input("unit").setString(perArea ? "lux" : "lumen");
    emitter.input("energy").setReal(leaf.input("multiplier").asReal() *
                                    leaf.input("intensity").asReal() * 8.0);
    // The inputs above are written first, so that the material is made and updated from the
    // current values. The new pointer goes back to the caller through the reference.
    material = createMaterial(emitter);
    updateMaterial(emitter);
}

void Scene::updateMeshNode(const korvel_sdk::Path& path, Mesh& mesh,
                           hl::ds::Vector<uint64_t>& builtMeshes) {
    const Node leaf = path.leaf();
    const uint64_t id = nodeIdentity(leaf);
    // Several paths can lead to the same mesh node. Its identity is noted in builtMeshes, so the
    // mesh is updated for the first of them and not again in this pass.
    if (!builtMeshes.contains(id)) {
        builtMeshes.push_back(id);
        mesh.update(path, interactive != 0);
    }
    // Without a valid mesh there is nothing to scatter on, and existing grass is left as it is.
    if (!mesh.valid) return;

    const Node grassNode =
        leaf.hasInput(hl::String("grass")) ? leaf.input("grass").asNode() : Node();
    if (mesh.settings.rendersAsMesh()) {
        if (grassNode.isNull()) return;
        // Random nodes the mesh depends on are prepared before the roots are scattered.
        for (Node dependency : leaf.dependencies(false, false)) {
            if (isType(dependency, "random")) dependency.nodePrep();
        }
        ScatterOutput roots;
        mesh.scatterElements(roots, grassNode.input("density"), grassNode.input("maxBlades"));
        // The Grass made for this leaf earlier is reused; a new one is registered under the leaf
        // so that the next update finds it.
        Grass* grass = nullptr;
        if (const auto* entry = grassByNode.find(leaf)) grass = entry->value;
        if (!grass) {
            grass = newGrass();
            if (!grass) return;
            grassByNode.set(leaf, grass);
        }
        grass->createOrUpdate(path, grassNode, roots);
        return;
    }
    // A delegate shape grows no grass: the blades made before go.
    if (const auto* entry = grassByNode.find(leaf)) {
        Vector<Intersector*> gone;
        // The pointer is copied out before the erase, because entry refers to the map's own
        // element.
        if (entry->value) gone.push_back(entry->value);
        grassByNode.erase(leaf);
        removeIntersectors(gone);
    }
}

// Returns false when the leaf has no intersector, and updatePath then places no instances for it.
// An unknown type sets ok to false but still returns true.
bool Scene::updateGeometry(const korvel_sdk::Path& path, hl::ds::Vector<uint64_t>& builtMeshes,
                           Material*& material, bool& ok) {
    const Node leaf = path.leaf();
    const auto* entry = intersectorsByNode.find(leaf);
    if (!entry || !entry->value) {
        hl::logError("Intersector for node %s not found.", leaf.name().buf());
        return false;
    }
    Intersector* shape = entry->value;
    shape->node = leaf;

    // Height grids ("terrain") are planes too: the mesh row comes first.
    if (Mesh::buildsAsMesh(leaf)) {
        // In this chain an intersector whose class does not match the node type is skipped without
        // an error.
        if (auto* mesh = dynamic_cast<Mesh*>(shape)) updateMeshNode(path, *mesh, builtMeshes);
    } else if (isType(leaf, "spheres")) {
        if (auto* spheres = dynamic_cast<Spheres*>(shape)) spheres->update(leaf);
    } else if (isType(leaf, "disk")) {
        if (auto* disk = dynamic_cast<DiskSurface*>(shape))
            disk->setRadius(readFloat(leaf, "radius"));
    } else if (isType(leaf, "polygon")) {
        if (auto* polygon = dynamic_cast<PolygonalSurface*>(shape))
            setPolygon(*polygon, leaf.input("sides").asUInt(), readFloat(leaf, "radius"));
    } else if (isType(leaf, "cylinder")) {
        if (auto* cylinder = dynamic_cast<CylinderSurface*>(shape))
            cylinder->set(readFloat(leaf, "radius"), readFloat(leaf, "height"));
    } else if (isType(leaf, "sphere")) {
        if (auto* sphere = dynamic_cast<SphereSurface*>(shape))
            sphere->set(float3{0, 0, 0}, readFloat(leaf, "radius"));
    } else if (isType(leaf, "box")) {
        if (auto* box = dynamic_cast<BevelBoxSurface*>(shape)) {
            const float size[3] = {readFloat(leaf, "sizeX"), readFloat(leaf, "sizeY"),
                                   readFloat(leaf, "sizeZ")};
            const hl::String topFace = leaf.input("topFace").asString();
            // A value other than these two, an empty one included, gives mode 0. Case does not
            // matter.
            const int32_t mode = equalsNoCase(topFace, "roundingOnly") ? 1
                                 : equalsNoCase(topFace, "off")        ? 2
                                                                       : 0;
            const bool relative = equalsNoCase(leaf.input("rounding").asString(), "relative");
            box->setShape(size, readFloat(leaf, "radius"), relative, mode);
        }
    } else if (isType(leaf, "plane")) {
        if (auto* quad = dynamic_cast<QuadSurface*>(shape))
            quad->setSize(std::max(readFloat(leaf, "sizeX"), 0.001f),
                          std::max(readFloat(leaf, "sizeY"), 0.001f));
    } else if (isType(leaf, "fractal")) {
        if (auto* fractal = dynamic_cast<FractalSurface*>(shape)) fractal->update(leaf);
    } else if (isType(leaf, "clipPlane")) {
        if (auto* clip = dynamic_cast<ClipPlane*>(shape)) clip->update(leaf);
    } else if (isType(leaf, "areaLight")) {
        updateAreaLight(leaf, shape, material);
    } else if (isType(leaf, "pointLight") || isType(leaf, "iesLight")) {
        material = createMaterial(leaf);
    } else if (isType(leaf, "spotLight")) {
        // The radius is given in scene units.
        const double s = renderScene.scale().z;
        // A scale of 0.01 turns a radius of 0.05 into 5. The test avoids a division by zero: with
        // a scale of 0 the factor is 0 and the radius ends at the lower bound of 0.000001.
        const double f = s > 0 ? 1.0 / s : s;
        if (auto* disk = dynamic_cast<DiskSurface*>(shape))
            disk->setRadius(
                std::max(static_cast<float>(leaf.input("radius").asReal() * f), 0.000001f));
        material = createMaterial(leaf);
    } else if (isType(leaf, "directionalLight")) {
        if (auto* disk = dynamic_cast<DiskSurface*>(shape)) disk->setRadius(1.0f);
        // The light node itself serves as the material's node, so no separate emitter is created
        // as it is for area lights.
        material = createMaterial(leaf);
    } else {
        hl::logError("Unknown procedural type: %s", leaf.type().buf());
        ok = false;
    }
    return true;
}

}  // namespace hl::korvel
