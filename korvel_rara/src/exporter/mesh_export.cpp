/*
 * Turns one host mesh shape into an engine node: a polygon mesh or, for a poly primitive whose
 * creator node asks for it, a clip plane or analytic shape. exportMesh finds or creates the node,
 * resets the shape's entry in dagRecords, may swap in a copy smoothed by the host, lets
 * exportMeshGeo fill the record and then passes the arrays on through copyGeometry. The buffer
 * references point into that record and are not copies of it. Smoothing is done on one side only,
 * either by the host before the geometry is read or by the engine through the subdivision options.
 */
#include "exporter/exporter.h"
#include "hl/log.h"
#include "korvel_sdk/engine.h"
#include "node/status_check.h"
#include "util/graph_lookups.h"
#include "util/plug_readers.h"
#include "util/scene_queries.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;

namespace {

// The count is in elements of the given type, not in floats, so callers divide the array size by
// the components per element. An empty array gives a null pointer with count 0.
hl::BufRef bufferOf(const void* data, hl::DataType type, uint64_t count) {
    hl::BufRef ref;
    ref.ptr = count ? const_cast<void*>(data) : nullptr;
    ref.type = type;
    ref.count = count;
    ref.stride = hl::typeSize(type);
    return ref;
}

}  // namespace

// Finds or builds the option object, so it can be called again on a node that already has one.
Input Exporter::subdivisionInput(Node mesh) {
    using hl::korvel_sdk::AttrType;
    // Not part of the mesh's definition: a mesh without it is never subdivided, as before.
    Input subdivision = mesh.hasInput("subdivision", AttrType::Object)
                            ? mesh.input("subdivision")
                            : mesh.createInput("subdivision", AttrType::Object);
    static const struct {
        const char* name;
        AttrType type;
    } kMembers[] = {{"level", AttrType::Int},
                    {"iprLevel", AttrType::Int},
                    {"scheme", AttrType::String},
                    {"normals", AttrType::String},
                    {"vtxBoundaryInterp", AttrType::String},
                    {"fvarLinearInterp", AttrType::String},
                    {"triSubdiv", AttrType::String},
                    {"crease", AttrType::Real},
                    {"creaseMethod", AttrType::String},
                    {"maxMemory", AttrType::UInt}};
    // Members are checked one by one, so an object that holds only some of them is filled up and
    // the existing ones keep their values.
    for (const auto& m : kMembers)
        if (subdivision && !subdivision.hasInput(m.name, m.type))
            subdivision.createInput(m.name, m.type);
    return subdivision;
}

namespace {

// Written on every export, because a reused node still holds the options of its last export. A
// level of -1 stays in place unless exportMesh hands the smoothing to the engine.
void setSubdivisionDefaults(Input subdivision) {
    subdivision.input("level").setInt(-1);
    subdivision.input("iprLevel").setInt(-1);
    subdivision.input("scheme").setString("catmark");
    subdivision.input("normals").setString("crossQuad");
    subdivision.input("vtxBoundaryInterp").setString("edgesAndCorners");
    subdivision.input("fvarLinearInterp").setString("cornersPlus2");
    subdivision.input("triSubdiv").setString("smooth");
    subdivision.input("crease").setReal(0.0);
    subdivision.input("creaseMethod").setString("uniform");
}

/// Rara's OpenSubdiv attributes as the engine's subdivision options.
void setOpenSubdivInputs(Input subdivision, MFnDependencyNode& shape) {
    // Values other than 0 and 2 fall to edgesAndCorners, while a shape without the attribute reads
    // as 0 and gets none.
    const int vertBoundary = getValue(shape, MString("osdVertBoundary"), 0);
    subdivision.input("vtxBoundaryInterp")
        .setString(vertBoundary == 0   ? "none"
                   : vertBoundary == 2 ? "edgesOnly"
                                       : "edgesAndCorners");

    // Only mode 1 looks at the propagate-corners flag: off gives cornersPlus2, on gives
    // cornersOnly. A value outside 0 to 3 keeps the initial cornersOnly, and a missing attribute
    // counts as 2, boundaries.
    const int fvarBoundary = getValue(shape, MString("osdFvarBoundary"), 2);
    const char* fvar = "cornersOnly";
    if (fvarBoundary == 0) {
        fvar = "all";
    } else if (fvarBoundary == 1) {
        fvar = getValue(shape, MString("osdFvarPropagateCorners"), 0) == 0 ? "cornersPlus2"
                                                                           : "cornersOnly";
    } else if (fvarBoundary == 2) {
        fvar = "boundaries";
    } else if (fvarBoundary == 3) {
        fvar = "cornersPlus2";
    }
    subdivision.input("fvarLinearInterp").setString(fvar);

    subdivision.input("triSubdiv")
        .setString(getValue(shape, MString("osdSmoothTriangles"), 0) == 0 ? "catmark" : "smooth");
    subdivision.input("creaseMethod")
        .setString(getValue(shape, MString("osdCreaseMethod"), 0) == 1 ? "chaikin" : "uniform");
}

// The format must hold two %s, the shape name first and the error text second.
void smoothingFailed(const char* format, const MString& shape, const MStatus& status) {
    hl::logWarning(format, shape.asUTF8(), status.errorString().asUTF8());
}

}  // namespace

// Returns true when the caller has nothing left to do, which is when a full export meets a shape
// that already has a node. Otherwise node is the one to update, or is empty if no mapped node
// could be restored and the caller must create it.
bool Exporter::shapeNode(const MObjectHandle& shape, Node& node) {
    node = lookupNode(shape);
    if (node) return fullExport;
    node = restoreMappedNode(shape);
    return false;
}

// Sizes are divided by the floats or indices per element: 48 point floats become 16 Pos3f. The
// record has to be completely filled first, since a later resize could move the arrays that the
// references point to.
void Exporter::copyGeometry(Node mesh, const DagRecord& record) {
    mesh.input("polygons")
        .setBuffer(
            bufferOf(record.polygons.data(), hl::DataType::Vec4u, record.polygons.size() / 4));
    Input steps = mesh.input("steps");
    // Only an empty list gets an element, so exporting again rewrites step 0 and does not add
    // another step.
    if (steps && steps.inputCount() == 0) steps.appendElement();
    const Input first = steps ? steps.input(uint64_t(0)) : Input();
    first.input("points").setBuffer(
        bufferOf(record.points.data(), hl::DataType::Pos3f, record.points.size() / 3));
    first.input("normals").setBuffer(
        bufferOf(record.normals.data(), hl::DataType::Vec3f, record.normals.size() / 3));
    first.input("uvs").setBuffer(
        bufferOf(record.uvs.data(), hl::DataType::Vec2f, record.uvs.size() / 2));
    first.input("tangents")
        .setBuffer(
            bufferOf(record.tangents.data(), hl::DataType::Vec4f, record.tangents.size() / 4));
    // Names are listed in record order, which is also the order of the sets within each corner's
    // UVs and tangents. Clearing first drops names left from the previous export.
    Input channels = mesh.input("channels");
    channels.clearInputs();
    for (unsigned int k = 0; k < record.uvSetNames.length(); ++k)
        channels.appendElement().setString(record.uvSetNames[k].asUTF8());
}

MStatus Exporter::exportMesh(const MObjectHandle& shape) {
    if (!shape.isValid()) return MStatus(MS::kInvalidParameter);
    if (!shape.object().hasFn(MFn::kMesh)) {
        hl::logError("Cannot update non-mesh object in exportMesh.");
        return MStatus(MS::kInvalidParameter);
    }
    if (isIntermediateObject(shape)) return MStatus(MS::kSuccess);
    // A named local, so the scope lasts through every return below; a temporary would end on this
    // line.
    const hl::korvel_sdk::Scene::EventScope events(scene);
    MFnMesh mesh(shape.object());
    const MString name = mesh.name();

    Node node;
    if (shapeNode(shape, node)) return MStatus(MS::kSuccess);

    // A poly primitive may render as the engine's analytic shape or as a clip plane; the kind
    // is settled when the engine node is first made.
    PrimitiveCreator creator;
    // Each branch depends on the type of the existing node, because a node is never converted here
    // from one kind to another. A mesh node falls through to the mesh export even with render
    // perfect on.
    if (findPrimitiveCreator(shape, creator)) {
        MFnDependencyNode creatorFn(creator.node.object());
        const bool renderPerfect = getValue(creatorFn, MString("korvelRenderPerfect"), false);
        const bool clipPlane = getValue(creatorFn, MString("korvelClipPlane"), false);
        bool primitive = false;
        if (node && node.isTypeOf("mesh")) {
            if (renderPerfect)
                hl::logError("Cannot enable render perfect for '%s' without re-export.",
                             name.asUTF8());
        } else if (node && node.isTypeOf("clipPlane")) {
            // With the flag switched off the node is removed and the call ends, so this call makes
            // no replacement mesh.
            if (!clipPlane) {
                scene.removeNode(node);
                return MStatus(MS::kSuccess);
            }
            primitive = true;
        } else if (node && node.isTypeOf("procedural")) {
            // The request is only logged; the node stays procedural and its inputs are still
            // updated below.
            if (!renderPerfect)
                hl::logError("Cannot disable render perfect for '%s' without re-export.",
                             name.asUTF8());
            primitive = true;
        } else if (renderPerfect || clipPlane) {
            // If both flags are set, the clip plane wins over the creator's engine type.
            if (!node)
                node = createNode(shape, clipPlane ? hl::String("clipPlane") : creator.engineType);
            primitive = true;
        }
        if (primitive) {
            setPrimitiveInputs(node, creatorFn);
            return allDagPaths(*this, shape);
        }
    }

    // A procedural or clip plane node can still arrive here, for instance when the shape no longer
    // has a creator, hence the type test after creation.
    if (!node) node = createNode(shape, "mesh");
    if (!node || !node.isTypeOf("mesh")) {
        hl::logError("Cannot change '%s' to type mesh without re-export.", name.asUTF8());
        return allDagPaths(*this, shape);
    }

    DagRecord& record = dagRecords.findOrInsert(shape);
    // Starts from an empty record, so no face map or smoothed handle survives from an earlier
    // export. The invalid handle makes setSmoothed store just the source and return.
    record = DagRecord();
    record.setSmoothed(shape, MObjectHandle(), 0);

    Input subdivision = subdivisionInput(node);
    setSubdivisionDefaults(subdivision);
    const int32_t maxSubdivLevel =
        static_cast<int32_t>(scene.settings().input("maxSubdivLevel").asUInt());

    const int displaySmooth = getValue(mesh, MString("displaySmoothMesh"), 0);
    const int smoothLevel = getValue(mesh, MString("smoothLevel"), 0);
    const int renderSmoothLevel = getValue(mesh, MString("renderSmoothLevel"), 0);
    const bool usePreview = getValue(mesh, MString("useSmoothPreviewForRender"), true);
    MMeshSmoothOptions options;
    mesh.getSmoothMeshDisplayOptions(options);

    MObjectHandle geometry = shape;
    if (displaySmooth != 0) {
        // The preview setting picks the source of the level: the display options' divisions or the
        // shape's smoothLevel.
        int divisions = usePreview ? options.divisions() : smoothLevel;
        options.setDivisions(divisions);
        if (divisions > 0 && getValue(mesh, MString("korvelSubdivTesselate"), false)) {
            // Smoothed here, in the host; the engine is told not to subdivide again.
            if (maxSubdivLevel > 0) {
                // With 5 divisions and a maximum of 3, the host smooths 3 times, and 3 is also the
                // level given to setSmoothed. The options must be set again after the clamp
                // because generateSmoothMesh reads them.
                if (divisions > maxSubdivLevel) divisions = maxSubdivLevel;
                options.setDivisions(divisions);
                MStatus status;
                MFnMeshData data;
                const MObject owner = data.create(&status);
                if (!status) {
                    smoothingFailed("MFnMeshData::create failed for mesh '%s': %s", name, status);
                } else {
                    record.smoothedData = MObjectHandle(owner);
                    const MObject smoothed = mesh.generateSmoothMesh(owner, &options, &status);
                    if (!status) {
                        smoothingFailed("MFnMesh::generateSmoothMesh failed for mesh '%s': %s",
                                        name, status);
                    } else if (!(status = mesh.setObject(smoothed))) {
                        smoothingFailed("MFnMesh::setObject failed for (smoothed) mesh '%s': %s",
                                        name, status);
                        // exportMeshGeo reads through mesh, so a failed switch is undone here.
                        // geometry still names the shape, and the unsmoothed mesh is exported.
                        mesh.setObject(shape.object());
                    } else {
                        // From here mesh and geometry both refer to the smoothed copy, and they
                        // must stay in step for exportMeshGeo.
                        geometry = MObjectHandle(smoothed);
                        record.setSmoothed(shape, geometry, divisions);
                    }
                }
            }
        } else if (divisions > 0) {
            // The engine takes its levels from the shape's own attributes; divisions only decided
            // that smoothing is wanted.
            subdivision.input("level").setInt(renderSmoothLevel);
            subdivision.input("iprLevel").setInt(smoothLevel);
            MFnDependencyNode shapeFn(shape.object());
            setOpenSubdivInputs(subdivision, shapeFn);
        }
    }

    // Needs mesh attached to the same object as geometry. On failure the function returns before
    // copyGeometry, so a half-written record is not handed to the node, and the caller still
    // receives kSuccess.
    const MStatus geo = exportMeshGeo(geometry, mesh, record);
    if (!geo) {
        hl::logError("Skipping mesh '%s: failed to export mesh geo.", name.asUTF8());
        KORVEL_RARA_REPORT(geo);
        return MStatus(MS::kSuccess);
    }
    copyGeometry(node, record);

    // The shape's own attributes; the smoothed copy carries none.
    MFnDependencyNode shapeFn(shape.object());
    node.input("terminator")
        .setString(getStringAttr(shapeFn, MString("korvelTerminator"), "smooth"));
    node.input("normals").setString(getStringAttr(shapeFn, MString("korvelNormals"), "smooth"));
    node.input("smoothAngle").setReal(getValue(shapeFn, MString("korvelSmoothAngle"), 40.0));
    // Replaces the default scheme whether or not smoothing is on.
    subdivision.input("scheme").setString(
        getStringAttr(shapeFn, MString("korvelSubdivScheme"), "catmark"));
    // Going through uint32_t first stops sign extension to 64 bits: -1 becomes 4294967295.
    subdivision.input("maxMemory")
        .setUInt(static_cast<uint64_t>(
            static_cast<uint32_t>(getValue(shapeFn, MString("korvelSubdivMaxMemory"), 128))));

    const Node displacement = lookupNode(getConnectedNode(shapeFn, MString("korvelDisplacement")));
    // The else branch matters on re-export, where it drops a link to a displacement that is no
    // longer connected.
    Input displacementIn = node.input("displacement");
    if (displacement && displacement.hasOutput("outDisplacement"))
        displacementIn.connect(displacement.output("outDisplacement"));
    else
        displacementIn.disconnect();
    node.input("grass").setNode(lookupNode(getConnectedNode(shapeFn, MString("korvelGrass"))));

    // Comes after the geometry, normal and subdivision inputs, so the engine works on their final
    // values.
    hl::korvel_sdk::Engine::optimizeMesh(node);
    return allDagPaths(*this, shape);
}

}  // namespace hl::korvel_rara
