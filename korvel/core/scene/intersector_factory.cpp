/*
 * Finds or makes the intersector that stands for a geometry or light node. A mesh that was already
 * built is turned away first, then the scene's map from node to intersector is consulted, and only
 * then does the node's type choose a new shape. Area lights are the exception to plain reuse,
 * since their shape input can change while the node stays the same. New shapes go into the map, so
 * later calls for the same node return the same object.
 */
#include "hl/log.h"
#include "korvel/core/geometry/bevel_box_surface.h"
#include "korvel/core/geometry/clip_plane.h"
#include "korvel/core/geometry/curve_set.h"
#include "korvel/core/geometry/cylinder_surface.h"
#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/geometry/fractal_surface.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/point_surface.h"
#include "korvel/core/geometry/polygonal_surface.h"
#include "korvel/core/geometry/quad_surface.h"
#include "korvel/core/geometry/sphere_surface.h"
#include "korvel/core/geometry/spheres.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/input.h"

namespace hl::korvel {

using korvel_sdk::Node;

// Uses the address of the node's implementation, so two handles to one node compare equal. The
// value means something only while that node exists.
uint64_t nodeIdentity(const Node& node) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node.impl()));
}

namespace {

bool isType(const Node& node, const char* type) { return node.isTypeOf(hl::String(type)); }

// The list an area light's shape needs: "disk", "polygon" (any case) or else a quad.
ShapeList areaLightShape(const Node& node) {
    const hl::String shape = node.input("shape").asString();
    if (shape.compareNoCase(hl::String("disk")) == 0) return ShapeList::DiskSurfaces;
    if (shape.compareNoCase(hl::String("polygon")) == 0) return ShapeList::PolygonalSurfaces;
    return ShapeList::QuadSurfaces;
}

bool listHolds(Vector<Intersector*>& list, const Intersector* shape) {
    for (const Intersector* s : list) {
        if (s == shape) return true;
    }
    return false;
}

}  // namespace

// Sets ok to false for an unsupported type and never to true, so the caller must initialise it. A
// null result alone is not an error.
Intersector* Scene::createIntersector(const Node& node, const hl::ds::Vector<uint64_t>& builtMeshes,
                                      bool& ok) {
    if (Mesh::buildsAsMesh(node)) {
        const uint64_t id = nodeIdentity(node);
        // Runs before the map lookup, so a mesh listed here yields null even when the map holds
        // its intersector.
        for (uint64_t built : builtMeshes) {
            if (built == id) return nullptr;
        }
    }

    if (auto* entry = intersectorsByNode.find(node)) {
        Intersector* existing = entry->value;
        if (!isType(node, "areaLight")) return existing;
        // The list that holds a shape tells its kind. A light made as a quad whose input now says
        // "disk" is missing from DiskSurfaces, so it is remade.
        if (listHolds(list(areaLightShape(node)), existing)) return existing;
        // The light changed its shape: its old intersector goes.
        removeIntersector(existing);
        delete existing;
        // Without this the entry would still hold the deleted pointer, which the final lookup
        // could return.
        entry->value = nullptr;
    }

    Intersector* made = nullptr;
    bool known = true;
    if (Mesh::buildsAsMesh(node)) {
        made = newMesh();
    } else if (isType(node, "spheres")) {
        made = newSpheres();
    } else if (isType(node, "disk")) {
        made = newDiskSurface();
    } else if (isType(node, "polygon")) {
        made = newPolygonalSurface();
    } else if (isType(node, "cylinder")) {
        made = newCylinderSurface();
    } else if (isType(node, "sphere")) {
        made = newSphereSurface();
    } else if (isType(node, "box")) {
        made = newBevelBoxSurface();
    } else if (isType(node, "plane")) {
        made = newQuadSurface();
    } else if (isType(node, "fractal")) {
        made = newFractalSurface();
    } else if (isType(node, "clipPlane")) {
        made = newClipPlane();
    } else if (isType(node, "areaLight")) {
        switch (areaLightShape(node)) {
            case ShapeList::DiskSurfaces:
                made = newDiskSurface();
                break;
            case ShapeList::PolygonalSurfaces:
                made = newPolygonalSurface();
                break;
            default:
                made = newQuadSurface();
                break;
        }
    } else if (isType(node, "pointLight")) {
        made = newPointSurface();
    } else if (isType(node, "spotLight")) {
        made = newDiskSurface();
    } else if (isType(node, "directionalLight")) {
        // A sun gets no intersector, yet counts as known, so no warning follows.
        if (!isType(node, "sun")) made = newDiskSurface();
    } else if (isType(node, "iesLight")) {
        made = newPointSurface();
    } else if (isType(node, "blobSystem")) {
        // Blob systems are drawn by other means: no intersector and no message.
    } else {
        known = false;
    }

    if (!known) {
        hl::logWarning("Unsupported %s (geometry) node: %s", node.type().buf(), node.name().buf());
        ok = false;
    }
    if (made) intersectorsByNode.set(node, made);
    // Types that make nothing have no entry, so they return null and are examined again on the
    // next call.
    const auto* entry = intersectorsByNode.find(node);
    return entry ? entry->value : nullptr;
}

}  // namespace hl::korvel
