/*
 * Finds the materials assigned to a shape and writes them to the engine node of its transform.
 * shapeMaterials turns shading groups into engine materials, along with a per-polygon index list
 * for meshes. exportMaterials then writes one material for the whole object, or sorts the polygons
 * into groups by material and stores the remaining groups as material and index-buffer pairs. The
 * transform's node has to exist beforehand, and polygon numbers have to follow the engine's
 * geometry, which may hold a smoothed or partly triangulated mesh.
 */
#include "exporter/exporter.h"
#include "hl/log.h"
#include "node/status_check.h"
#include "rara/MFnSet.h"
#include "rara/MGlobal.h"
#include "util/graph_lookups.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::NodeVector;

namespace {

/// The polygons of one engine material, in the order the walk met them.
struct MaterialGroup {
    Node material;
    hl::ds::Vector<uint32_t> polygons;
};

/// The first renderable set (shading group) of a NURBS or subdivision-surface path.
MObject renderableSet(const MDagPath& shape) {
    MSelectionList list;
    list.add(shape);
    MObjectArray sets;
    MGlobal::getAssociatedSets(list, sets);
    for (unsigned int i = 0; i < sets.length(); ++i) {
        MFnSet set(sets[i]);
        // Sets that are not restricted to renderables, such as plain selection sets, assign no
        // material and are passed over.
        if (set.restriction() == MFnSet::kRenderableOnly) return sets[i];
    }
    return MObject();
}

hl::BufRef uint32Buffer(const hl::ds::Vector<uint32_t>& values) {
    hl::BufRef ref;
    // The buffer only points at the vector's storage, so the vector has to stay alive and
    // unchanged while it is used. An empty vector gives a null pointer and a count of 0.
    ref.ptr = values.empty() ? nullptr : const_cast<uint32_t*>(values.data());
    ref.type = hl::DataType::UInt32;
    ref.count = values.size();
    ref.stride = sizeof(uint32_t);
    return ref;
}

}  // namespace

MObjectHandle shadingGroupMaterial(const MObjectHandle& group) {
    if (!group.isValid()) return MObjectHandle();
    MFnDependencyNode fn(group.object());
    // "surfaceShader" takes precedence; "miMaterialShader" counts only when nothing valid is
    // connected there.
    const MObjectHandle surface = getConnectedNode(fn, MString("surfaceShader"));
    if (surface.isValid()) return surface;
    return getConnectedNode(fn, MString("miMaterialShader"));
}

NodeVector Exporter::shapeMaterials(const MDagPath& shape, MIntArray& indices) {
    NodeVector materials;
    if (!shape.isValid()) return materials;
    if (shape.hasFn(MFn::kNurbsSurface) || shape.hasFn(MFn::kSubdiv)) {
        // These shapes get a single material and no index list. A missing set or shader ends as an
        // empty node, which leaves the result empty.
        const Node material = exportShadingNode(shadingGroupMaterial(renderableSet(shape)));
        if (material) materials.push_back(material);
    } else if (shape.hasFn(MFn::kMesh)) {
        // Shader assignments belong to an instance, so two instances of one mesh can return
        // different groups.
        const unsigned int instance = shape.isInstanced() ? shape.instanceNumber() : 0;
        MObjectArray groups;
        MFnMesh(shape).getConnectedShaders(instance, groups, indices);
        // Null entries stay, so that positions match the per-polygon indices.
        for (unsigned int i = 0; i < groups.length(); ++i)
            materials.push_back(exportShadingNode(shadingGroupMaterial(groups[i])));
    }
    return materials;
}

MStatus Exporter::exportMaterials(const MDagPath& transform, const MDagPath& shape,
                                  const DagRecord* record) {
    Node xform = pathNode(transform);
    if (!xform) {
        hl::logError("Transform '%s' not yet exported.", transform.fullPathName().asUTF8());
        return MStatus(MS::kFailure);
    }
    MIntArray indices;
    const NodeVector materials = shapeMaterials(shape, indices);
    // Cleared first, so a shape that no longer has a material does not keep its previous one.
    xform.input("material").setNode(Node());
    if (materials.empty()) return MStatus(MS::kSuccess);
    // A caller may leave out the record; it is then looked up by the shape's node.
    if (!record && shape.isValid()) {
        const auto* entry = dagRecords.find(MObjectHandle(shape.node()));
        record = entry ? &entry->value : nullptr;
    }
    // Without a record there is no polygon numbering to split by, and with a single material there
    // is nothing to split. The first material then covers the whole object.
    if (!record || materials.size() == 1) {
        if (materials[0]) xform.input("material").setNode(materials[0]);
        return MStatus(MS::kSuccess);
    }

    // One group per distinct material, in order of first appearance; entries of the list
    // that name one material share its group.
    hl::ds::Vector<MaterialGroup> groups;
    // Remembers the group of each list entry, -1 meaning not yet resolved. For materials A, B, A
    // met in that order the entries map to groups 0, 1, 0, and the search through the groups runs
    // once per entry.
    hl::ds::Vector<int> groupOf(materials.size(), true, -1);
    auto groupFor = [&](uint64_t entry) {
        if (groupOf[entry] >= 0) return groupOf[entry];
        int found = -1;
        for (uint64_t g = 0; g < groups.size() && found < 0; ++g)
            if (groups[g].material == materials[entry]) found = static_cast<int>(g);
        if (found < 0) {
            groups.push_back(MaterialGroup{materials[entry], {}});
            found = static_cast<int>(groups.size() - 1);
        }
        groupOf[entry] = found;
        return found;
    };

    const bool smoothed = record->smoothedMesh.isValid() && record->smoothLevel > 0;
    // Walks the mesh whose polygons the engine received: the smoothed one if smoothing is active,
    // else the record's own.
    const MObjectHandle walked = smoothed ? record->smoothedMesh : record->mesh;
    if (shape.hasFn(MFn::kMesh) && walked.isValid()) {
        MStatus status;
        MItMeshPolygon it(walked.object(), &status);
        if (!status) {
            hl::logError("Skipping mesh '%s': MItMeshPolygon ctor failed.",
                         transform.fullPathName().asUTF8());
            KORVEL_RARA_REPORT(status);
            return MStatus(MS::kFailure);
        }
        // The engine reads the indices as its own polygons: a host polygon of other than 3 or
        // 4 corners became the host's triangles in the geometry record.
        MIntArray triangleCounts, triangleVertices;
        MFnMesh(walked.object()).getTriangles(triangleCounts, triangleVertices);
        const hl::ds::Vector<int32_t>& faceMap = record->smoothedFaceMap;
        uint32_t engine = 0;  // the walked polygon's first engine polygon
        for (; !it.isDone(); it.next()) {
            const unsigned int f = it.index();
            const unsigned int n = it.polygonVertexCount();
            uint32_t span = 1;
            // Example: a quad, a pentagon and a triangle have spans 1, 3 and 1, so their first
            // engine polygons are 0, 1 and 4. A polygon for which the host reports no triangles
            // takes up no engine polygon.
            if (n != 3 && n != 4)
                span = f < triangleCounts.length() && triangleCounts[f] > 0
                           ? static_cast<uint32_t>(triangleCounts[f])
                           : 0;
            const uint32_t first = engine;
            // Advanced before any of the skips below: a polygon without a material still occupies
            // its engine numbers, and leaving it out would shift every later index.
            engine += span;
            int64_t source = f;
            // Material indices refer to the unsmoothed mesh, so a smoothed polygon is first mapped
            // to the face it came from. A polygon without an entry in the map gets -1 and is
            // skipped.
            if (smoothed)
                source = uint64_t(source) < faceMap.size() ? faceMap[uint64_t(source)] : -1;
            if (source < 0 || source >= int64_t(indices.length())) continue;
            const int s = indices[static_cast<unsigned int>(source)];
            // Rara reports -1 for a polygon without a shading group, so the sign is tested before
            // the index is used.
            if (s < 0 || uint64_t(s) >= materials.size()) continue;
            hl::ds::Vector<uint32_t>& polygons = groups[uint64_t(groupFor(uint64_t(s)))].polygons;
            for (uint32_t k = 0; k < span; ++k) polygons.push_back(first + k);
        }
    }

    // The largest group is the object's material; ties go to the group met first.
    int base = -1;
    for (uint64_t g = 0; g < groups.size(); ++g)
        if (base < 0 || groups[g].polygons.size() > groups[uint64_t(base)].polygons.size())
            base = static_cast<int>(g);
    const Node baseMaterial = base >= 0 ? groups[uint64_t(base)].material : Node();
    // Taken out so that its polygons are not listed again as an exception. If the largest group
    // has no material it stays in the list and is skipped when the elements are written.
    if (baseMaterial) groups.erase_at(uint64_t(base));

    if (groups.empty()) {
        if (materials[0]) xform.input("material").setNode(materials[0]);
        return MStatus(MS::kSuccess);
    }
    xform.input("material").setNode(baseMaterial);
    // Cuts the array down to one element and empties that, so results of an earlier export do not
    // survive. The loop below then refills element 0 and appends more as needed.
    Input array = xform.input("materials");
    while (array.inputCount() > 1) array.removeLastInput();
    if (array.inputCount() == 0) array.appendElement();
    array.input(uint64_t(0)).input("material").setNode(Node());
    array.input(uint64_t(0)).input("indices").setBuffer(uint32Buffer({}));
    uint64_t i = 0;
    for (const MaterialGroup& group : groups) {
        // Skipped groups do not advance i, so the written elements follow each other without gaps.
        if (!group.material || group.polygons.empty()) continue;
        while (array.inputCount() <= i) array.appendElement();
        const Input element = array.input(i);
        element.input("material").setNode(group.material);
        element.input("indices").setBuffer(uint32Buffer(group.polygons));
        ++i;
    }
    return MStatus(MS::kSuccess);
}

}  // namespace hl::korvel_rara
