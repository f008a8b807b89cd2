/*
 * Turns NURBS and subdivision surfaces into engine "mesh" nodes by tessellating them in Rara and
 * exporting the result like a polygon mesh. Both public entry points lead to exportSurface, which
 * checks the shape, finds or creates its node and tessellates into a temporary mesh data object.
 * exportMeshGeo reads that temporary mesh into the shape's record in dagRecords, and copyGeometry
 * then brings the record to the node. The order matters, since each step uses what the one before
 * it produced.
 */
#include "exporter/exporter.h"
#include "hl/log.h"
#include "korvel_sdk/engine.h"
#include "node/status_check.h"
#include "rara/MFnSurfaces.h"
#include "util/plug_readers.h"
#include "util/scene_queries.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::Node;

namespace {

// The settings come from attributes on the shape itself, each with a fallback when it can't be
// read. The mesh is built in owner, the data object that exportSurface creates first.
MObject tessellateNurbs(const MObject& shape, const MObject& owner, MStatus& status) {
    MFnNurbsSurface surface(shape);
    const bool edgeSwap = getValue(surface, MString("edgeSwap"), false);
    const bool smoothEdge = getValue(surface, MString("smoothEdge"), false);
    const int numberU = getValue(surface, MString("numberU"), 3);
    const int numberV = getValue(surface, MString("numberV"), 3);

    MTesselationParams params(MTesselationParams::kStandardFitFormat,
                              MTesselationParams::kTriangles);
    // These two calls replace the format and polygon type given to the constructor, so the result
    // is quads in the general format.
    params.setOutputType(MTesselationParams::kQuads);
    params.setFormatType(MTesselationParams::kGeneralFormat);
    params.setUIsoparmType(3);
    params.setVIsoparmType(3);
    params.setUNumber(numberU);
    params.setVNumber(numberV);
    params.setSubdivisionFlag(8, edgeSwap);
    params.setSubdivisionFlag(10, smoothEdge);
    if (smoothEdge) params.setEdgeSmoothFactor(getValue(surface, MString("smoothEdgeRatio"), 0.99));
    // Flags 8 and 10 are left out of this list on purpose: they follow the shape's attributes
    // above, and listing them here would switch them off again.
    for (int flag : {0, 1, 2, 3, 4, 5, 6, 7, 9}) params.setSubdivisionFlag(flag, false);
    return surface.tesselate(params, owner, &status);
}

/// The base cage; the engine subdivides it.
MObject tessellateSubdiv(const MObject& shape, const MObject& owner, MStatus& status) {
    MFnSubd surface(shape);
    return surface.tesselate(true, 0, 0, owner, &status);
}

}  // namespace

MStatus Exporter::exportNurbs(const MObjectHandle& shape) { return exportSurface(shape, false); }

MStatus Exporter::exportSubdiv(const MObjectHandle& shape) { return exportSurface(shape, true); }

// A wrong or dead handle is an error to the caller. Once the shape is accepted, a failed
// tessellation is only logged.
MStatus Exporter::exportSurface(const MObjectHandle& shape, bool subdiv) {
    if (!shape.isValid()) return MStatus(MS::kInvalidParameter);
    if (!shape.object().hasFn(subdiv ? MFn::kSubdiv : MFn::kNurbsSurface)) {
        hl::logError(subdiv ? "Cannot update non-subdiv object in exportSubdiv."
                            : "Cannot update non-NURBS object in exportNurbs.");
        return MStatus(MS::kInvalidParameter);
    }
    // An intermediate object counts as done without a node being made for it.
    if (isIntermediateObject(shape)) return MStatus(MS::kSuccess);
    const hl::korvel_sdk::Scene::EventScope events(scene);
    MFnDependencyNode shapeFn(shape.object());
    const MString name = shapeFn.name();
    const char* kind = subdiv ? "SubD" : "NURBS surface";

    Node node;
    // A true result ends the export here. Otherwise node is either the shape's existing node or
    // empty, and an empty one is created next.
    if (shapeNode(shape, node)) return MStatus(MS::kSuccess);
    if (!node) node = createNode(shape, "mesh");
    // A node that already exists with another type is not converted. Its geometry stays as it is,
    // but its DAG paths are still handled.
    if (!node || !node.isTypeOf("mesh")) {
        hl::logError("Cannot change '%s' to type mesh without re-export.", name.asUTF8());
        return allDagPaths(*this, shape);
    }

    // Returns success after logging, so one surface that can't be tessellated does not stop a
    // caller that gives up on errors.
    auto skip = [&](const char* format, const MStatus& status) {
        hl::logError(format, kind, name.asUTF8());
        KORVEL_RARA_REPORT(status);
        return MStatus(MS::kSuccess);
    };
    MStatus status;
    MFnMeshData data;
    const MObject owner = data.create(&status);
    if (!status) return skip("Skipping %s '%s: MFnMeshData::create failed.", status);
    const MObject tessellation = subdiv ? tessellateSubdiv(shape.object(), owner, status)
                                        : tessellateNurbs(shape.object(), owner, status);
    if (!status) {
        return skip(subdiv ? "Skipping %s '%s': MFnSubd::tesselate failed."
                           : "Skipping %s '%s': MFnNurbsSurface::tesselate failed.",
                    status);
    }
    MFnMesh mesh(tessellation, &status);
    if (!status) return skip("Skipping %s '%s: failed to attach MFnMesh function set.", status);

    // The tessellation is no node of the scene, so it carries no tangent flag.
    DagRecord& record = dagRecords.findOrInsert(shape);
    status = exportMeshGeo(MObjectHandle(tessellation), mesh, record);
    if (!status) return skip("Skipping %s '%s: failed to export mesh geo.", status);

    if (subdiv) {
        const int depth = getValue(shapeFn, MString("depth"), 0);
        const int sampleCount = getValue(shapeFn, MString("sampleCount"), 4);
        // With depth 2 and sampleCount 4 the level is 3; with depth 0 or 1 it is -1, whatever the
        // sample count.
        const int level = depth > 1 ? sampleCount - 1 : -1;
        hl::korvel_sdk::Input subdivision = subdivisionInput(node);
        subdivision.input("level").setInt(level);
        subdivision.input("iprLevel").setInt(level);
    }
    // Reached only when exportMeshGeo succeeded, so a failed export does not copy a half-filled
    // record to the node. The mesh is optimized after its geometry is in place.
    copyGeometry(node, record);
    hl::korvel_sdk::Engine::optimizeMesh(node);
    return allDagPaths(*this, shape);
}

}  // namespace hl::korvel_rara
