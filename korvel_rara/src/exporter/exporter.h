#pragma once

#include <cstdint>

#include "events/node_helpers.h"
#include "exporter/node_map.h"
#include "hl/math.h"
#include "hl/string.h"
#include "hl/vector.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"
#include "rara/MDagPath.h"
#include "rara/MFnDependencyNode.h"
#include "rara/MFnMesh.h"
#include "rara/MObject.h"
#include "rara/MPlug.h"
#include "rara/MStatus.h"
#include "rara/MString.h"
#include "events/plug_change.h"
#include "util/plug_readers.h"
#include "util/session.h"

namespace hl::korvel_rara {

/// DAG paths key the exporter's maps by the hash of their full path name.
template <>
struct NodeMapKey<MDagPath> {
    static uint64_t hash(const MDagPath& path) { return hashDagPath(path); }
    static bool same(const MDagPath&, const MDagPath&) { return true; }
};

/// (r, g, b, 1) of the colour attribute, else the whole default.
MColor getMColor(MFnDependencyNode& node, const MString& name, const MColor& defaultValue);
/// The plug's three floats into rgb; failure leaves them as they were.
MStatus plugColor(MPlug plug, float rgb[3]);
void connectInput(hl::korvel_sdk::Input input, hl::korvel_sdk::Output output);
/// The output a whole-node connection into the engine input uses, by input name.
const hl::String* defaultOutputByInput(const hl::String& input);

// ---- Geometry helpers ----

/// For each vertex id of a triangle, its position in the polygon's vertex list (0 when absent).
MIntArray triangleCorners(const MIntArray& polygonVertices, const MIntArray& triangleVertices);
/// The material node of a shading group: its "surfaceShader", else its "miMaterialShader".
MObjectHandle shadingGroupMaterial(const MObjectHandle& group);
/// The size inputs of an engine primitive or clip plane from its Rara creator; a node of
/// another type is left as it is.
void setPrimitiveInputs(hl::korvel_sdk::Node node, MFnDependencyNode& creator);

// ---- Shading networks ----

/// The colour of one Rara material input with the engine nodes of the texture network behind
/// it, texture first, then what was found behind its inputs (depth first).
struct ShadingValue {
    MColor color{0.0f, 0.0f, 0.0f, 1.0f};
    hl::korvel_sdk::NodeVector nodes;
    /// The Rara nodes this walk has entered, so a cycle of texture connections ends.
    HandleVector visited;

    /// Lists the node unless it is listed already.
    void add(const hl::korvel_sdk::Node& node);
    /// False when the walk entered the Rara node before.
    bool enter(const MObjectHandle& node);
};

/// Connects each "uvCoord" of the value's nodes to the "outUV" of the node that follows it,
/// the last "uvCoord" met carrying over to the next "outUV".
void linkShadingUvs(ShadingValue& value);
/// A transform whose message drives an input named "direction" (a solar context's).
bool drivesDirection(const MObjectHandle& node);
/// The material's "layer" node, made and assigned when it has none.
hl::korvel_sdk::Node layerOf(hl::korvel_sdk::Scene scene, hl::korvel_sdk::Node material);
/// The spot light of a link between a node's "message" and a spot light's "korvelIesLight",
/// reported from either end; a null handle for any other connection.
MObjectHandle iesLinkedSpotLight(const PlugChange& change);

/// The state of one translation of the open Rara scene into an engine scene: the bound scene,
/// Rara's unit as a world transform, and the engine nodes already made for Rara objects, so
/// that later exports and interactive updates change those nodes instead of adding new ones.
class Exporter {
public:
    /// The geometry of one exported shape, kept between exports.
    struct DagRecord {
        hl::ds::Vector<uint32_t> polygons;  // 4 per polygon
        hl::ds::Vector<float> points;       // 3 per polygon corner
        hl::ds::Vector<float> normals;      // 3 per polygon corner
        hl::ds::Vector<float> uvs;          // 2 per polygon corner and UV set
        hl::ds::Vector<float> tangents;     // 4 per polygon corner and UV set
        uint32_t uvSetCount = 0;
        MStringArray uvSetNames;
        NodeMap<hl::String, hl::ds::Vector<MObjectHandle>> uvLinks;
        MObjectHandle mesh;
        int32_t faceVertexCount = 0;
        hl::ds::Vector<int32_t> faceVertexCounts;
        MObjectHandle smoothedMesh;
        int32_t smoothLevel = 0;
        uint32_t smoothedPolygonCount = 0;
        hl::ds::Vector<int32_t> smoothedFaceMap;
        MObjectHandle smoothedData;

        /// Records the source and smoothed meshes; true when the map from smoothed polygons
        /// back to source polygons was built (a level above 0 and the expected count).
        bool setSmoothed(const MObjectHandle& source, const MObjectHandle& smoothed, int level);
    };
    /// UV set name to the texture (or placement) nodes that read the set, each once.
    using UvLinkTable = NodeMap<hl::String, hl::ds::Vector<MObjectHandle>>;

    using PathNodeMap = NodeMap<MDagPath, hl::korvel_sdk::Node>;

    /// A new empty scene carrying the built-in node definitions, in Rara's linear unit.
    Exporter();

    /// Binds the scene; a scene other than the bound one resets the exporter first (unit scale
    /// not positive: Rara's linear unit).
    MStatus setScene(hl::korvel_sdk::Scene target, double scale);
    /// Resets the exporter on the bound scene; failure when no node definitions can be loaded.
    MStatus loadNodeDefinitions(double scale);

    /// Records the node for a valid handle not recorded yet.
    void mapHandle(const MObjectHandle& handle, hl::korvel_sdk::Node node);
    hl::korvel_sdk::Node lookupNode(const MObjectHandle& handle) const;
    hl::korvel_sdk::Node findByPath(const PathNodeMap& map, const MDagPath& path) const;
    /// The engine node removed for the Rara node, restored under its old name and mapped again.
    hl::korvel_sdk::Node restoreMappedNode(const MObjectHandle& handle);

    hl::korvel_sdk::Node createNode(const MObjectHandle& node, const hl::String& type);
    hl::korvel_sdk::Node createNode(const MObject& node, const hl::String& type);
    hl::korvel_sdk::Node nodeFor(const MObjectHandle& node, const hl::String& type);
    hl::korvel_sdk::Node findNode(const hl::String& raraName) const;

    /// Exports every korvel node of the Rara scene, then makes sure there is a settings node.
    /// The first node that fails ends the pass with failure.
    MStatus exportAllNodes();
    /// The engine node of one korvel node, with its attributes copied. During a full export a
    /// node exported already is left as it is.
    MStatus exportKorvelNode(const MObjectHandle& node);
    /// Binds the scene's settings node ("korvelSettings", else "settings", else a new one) to
    /// its state.
    MStatus ensureSettings();
    /// Fills the settings' empty beauty pass, environment (a colour dome when nothing in the
    /// scene emits light) and default material.
    MStatus exportEnvironment(bool logging);

    /// Translates the whole open Rara scene; progress may be null, then the export shows its
    /// own progress on Rara's main bar.
    MStatus exportScene(RaraProgress* progress = nullptr);
    /// The OCIO configuration of Rara's colour-management preferences on the settings, and
    /// the colour space replacing "Rara Display Transform" on the settings and render passes.
    void exportColorManagement();
    /// The node restored or found by that name, else a new one.
    hl::korvel_sdk::Node createOrRestoreNode(const hl::String& type, const hl::String& name,
                                             const hl::String& displayName);

    /// Fills every input of the engine node from the Rara attribute of the same name;
    /// invalid parameter for an invalid handle.
    MStatus copyNodeInputs(const MObjectHandle& node, hl::korvel_sdk::Node target);
    /// Copies one plug into the input (arrays element by element, compounds member by member),
    /// then follows the plug's connections.
    MStatus copyPlugToInput(MPlug plug, hl::korvel_sdk::Input input);
    /// Turns the Rara connections arriving at the plug into the input's engine connection or
    /// node reference. Always succeeds.
    MStatus connectPlug(MPlug plug, hl::korvel_sdk::Input input);

    // ---- Geometry: meshes, NURBS and subdivision surfaces ----

    /// The engine node of a mesh shape: a "mesh", or the analytic primitive or clip plane its
    /// creator asks for; then the shape's instances. Invalid parameter for a handle that is no
    /// mesh.
    MStatus exportMesh(const MObjectHandle& shape);
    /// Fills the record with the geometry's unwelded corners: polygons of 3 or 4 corners as
    /// they are, larger ones as the host's triangles. Failure after a logged message.
    MStatus exportMeshGeo(const MObjectHandle& geometry, MFnMesh& mesh, DagRecord& record);
    /// The textures fed by each UV set of the mesh through a uvChooser and its placement.
    UvLinkTable collectUvLinks(MFnDependencyNode& mesh);
    /// A NURBS surface tessellated in the host into a "mesh" node.
    MStatus exportNurbs(const MObjectHandle& shape);
    /// A subdivision surface's base cage as a "mesh" node the engine subdivides.
    MStatus exportSubdiv(const MObjectHandle& shape);
    /// The engine primitives fed by a render-perfect or clip-plane creator take its sizes again.
    void updatePrimitives(const MObjectHandle& creator);
    /// The shared frame of the two: tessellation in the host, then the mesh path's copy.
    MStatus exportSurface(const MObjectHandle& shape, bool subdiv);
    /// The engine node of a shape for the geometry exporters, restored when it was removed;
    /// true when a full export has built it already.
    bool shapeNode(const MObjectHandle& shape, hl::korvel_sdk::Node& node);
    /// The mesh's "subdivision" options, made with their members when the mesh has none.
    static hl::korvel_sdk::Input subdivisionInput(hl::korvel_sdk::Node mesh);
    /// The record's arrays into a "mesh" node: "polygons", the first of "steps" and "channels".
    static void copyGeometry(hl::korvel_sdk::Node mesh, const DagRecord& record);

    // ---- Shape materials ----

    /// The engine materials of a shape instance: one per shading group of a mesh (null where
    /// none was made, so positions match the per-polygon indices it fills), the first
    /// renderable set's of a NURBS or subdivision surface.
    hl::korvel_sdk::NodeVector shapeMaterials(const MDagPath& shape, MIntArray& indices);
    /// "material" and per-polygon "materials" of the transform's xform for one shape child;
    /// the record may be null (looked up, or a primitive). Failure before the xform exists.
    MStatus exportMaterials(const MDagPath& transform, const MDagPath& shape,
                            const DagRecord* record);

    // ---- Interactive updates ----

    /// A node added to the scene: its earlier engine node restored (an undone deletion), else
    /// every geometry shape directly below its paths exported, each once.
    MStatus updateDagNode(const MObjectHandle& node);
    /// A transform that changed: its xform node written again.
    MStatus updateDagPath(const MDagPath& path);
    /// A node removed from the scene; failure when nothing was mapped to it (transforms).
    MStatus removeNode(const MObjectHandle& node);
    /// Removes the engine nodes made for every path of the instancer node. Always succeeds.
    MStatus removeInstancerNodes(const MObjectHandle& node);
    /// An attribute set: a converted Rara texture or material and an exported light are built
    /// again, any other mapped node gets the one input the plug names. Failure when no input
    /// matches.
    MStatus updateAttribute(const PlugChange& change);
    /// A connection made: writes the destination end's engine input, whichever end reported it.
    MStatus updateShader(const PlugChange& change);
    /// A shading group's members: their transform chains, and so their materials, again.
    MStatus exportShadingGroup(const MObjectHandle& group);
    /// Removes the nodes listed for one instancer path name and the path's entry.
    void removeInstancerPath(const hl::String& pathName);

    // ---- DAG walk and render layers ----

    /// Exports every collected DAG object of the current render layer in depth-first order,
    /// then the recorded instancers. With progress, reports it and stops on a cancel.
    MStatus exportDag(RaraProgress* progress = nullptr);
    /// One Rara node; for a transform also what below it is not exported yet.
    MStatus exportDagNode(const MObjectHandle& node);
    /// Exports every particle instancer of the current render layer again; with clearFirst its
    /// earlier nodes are removed first. Always succeeds.
    MStatus exportRenderLayer(bool clearFirst);
    /// The engine node of the path linked under the xform nodes of every transform above it,
    /// up to the world node.
    MStatus exportParents(const MDagPath& path);
    /// The engine nodes recorded for DAG paths ending in the node.
    hl::korvel_sdk::NodeVector nodesForPath(const MObjectHandle& node) const;
    /// The map's paths, bucket by bucket.
    hl::ds::Vector<MDagPath> recordedPaths(const PathNodeMap& map) const;

    // ---- Transforms ----

    /// The xform node of a transform path: local matrix, visibility, render flags, file
    /// reference and the texture channels of its mesh children.
    MStatus exportTransform(const MDagPath& path);
    /// Rebuilds the node's "channels" from the UV links of the transform's mesh children.
    MStatus exportTransformChannels(const MDagPath& path, hl::korvel_sdk::Node node);
    /// The transform's engine node, exported when needed; empty for any other node.
    hl::korvel_sdk::Node transformNodeFor(const MObjectHandle& node);
    /// A new node named after the path's node, recorded for the path when it has none yet.
    hl::korvel_sdk::Node createNodeForPath(const MDagPath& path, const hl::String& type);
    hl::korvel_sdk::Node pathNode(const MDagPath& path) const;

    // ---- Cameras ----

    /// The engine camera of a Rara camera shape; during a full export one made already stays.
    MStatus exportCamera(const MObjectHandle& camera);
    /// Writes the camera, its sensor and its lens; camera may become a connected korvel camera.
    MStatus updateCamera(const MObjectHandle& camera, hl::korvel_sdk::Node& node);
    /// The korvel camera, sensor and lens connected to the Rara camera (each may be empty).
    MStatus cameraOverrides(const MObjectHandle& camera, hl::korvel_sdk::Node& korvelCamera,
                            hl::korvel_sdk::Node& sensor, hl::korvel_sdk::Node& lens);
    /// The cameras under the transforms of the transform's group parents; failure when none.
    MStatus exportSiblingCameras(const MObjectHandle& transform);

    // ---- Particle instancers ----

    /// One "instancer" node per instanced object with the particles' matrices, an xform below
    /// it with the object's world placement and shading, the object's node below that.
    MStatus exportInstancer(const MDagPath& path);

    // ---- Output file, render region and GUI hand-off ----

    /// Exports the scene, puts every camera under an xform of its own and writes the file
    /// (ksx, ksa or ksz by extension).
    MStatus writeFile(const MString& path, RaraProgress* progress = nullptr);
    /// Binds the render's scene (resetting for another one), exports, and applies the named
    /// camera and region. Missing camera or region is logged, not failed.
    MStatus applyIprView(hl::korvel_sdk::Scene target, RaraProgress* progress = nullptr);
    void setCameraName(const hl::String& name);
    void setRegion(uint64_t left, uint64_t right, uint64_t top, uint64_t bottom);
    /// The engine camera named by cameraName (a transform gives its first camera child).
    hl::korvel_sdk::Node namedCamera() const;
    bool setSettingsCamera();
    /// The stored region on the named camera at the settings' IPR scale.
    bool applyRegion();
    /// Rara's region (rows counted from the bottom) as the camera's region node in render
    /// pixels; all edges 0 or an empty region remove the camera's region.
    bool exportRegion(hl::korvel_sdk::Scene target, hl::korvel_sdk::Node camera, double scale,
                      uint64_t left, uint64_t right, uint64_t top, uint64_t bottom);

    // ---- Shading nodes ----

    /// The engine material of a shading group's surface shader; during a full export a
    /// material converted already is returned as it is.
    hl::korvel_sdk::Node exportShadingNode(const MObjectHandle& node);
    /// The engine node standing for the source of a connection (korvel nodes, cameras,
    /// direction-driving transforms, Rara materials and textures); empty for other kinds.
    hl::korvel_sdk::Node exportRaraShadingNode(const MObjectHandle& node);
    /// The colour of the attribute and the network behind it; the status of the walk.
    MStatus readShadingInput(MFnDependencyNode& node, const MString& name, ShadingValue& value);
    /// The network behind the named attribute; invalid parameter for an invalid handle.
    MStatus collectShadingInput(const MObjectHandle& node, const MString& name,
                                ShadingValue& value);
    /// The network behind one plug; failure when a texture conversion fails.
    MStatus collectShadingPlug(MPlug plug, ShadingValue& value);

    // ---- Rara textures and placements ----

    MStatus exportRaraChecker(const MObjectHandle& node, ShadingValue& value);
    MStatus exportRaraFile(const MObjectHandle& node, ShadingValue& value);
    MStatus exportRaraGrid(const MObjectHandle& node, ShadingValue& value);
    MStatus exportRaraPlace2d(const MObjectHandle& node, ShadingValue& value);

    // ---- Rara and third-party materials ----

    hl::korvel_sdk::Node exportRaraMaterial(const MObjectHandle& node);
    hl::korvel_sdk::Node exportStandardSurface(const MObjectHandle& node);
    hl::korvel_sdk::Node exportArnoldStandard(const MObjectHandle& node);

    // ---- Lights ----

    /// Rebuilds the engine light of a light shape; kinds the engine lacks only lose the node
    /// mapped before.
    MStatus exportLight(const MObjectHandle& node);
    /// Exports the scene's live-lights nodes again, also those exported earlier in this run.
    MStatus exportLiveLights();
    /// A broken connection: re-exports a light whose IES node was unlinked, else clears the
    /// engine end of the connection.
    MStatus updateLight(const PlugChange& change);
    /// Removes the engine node mapped to the Rara node, keeping its name for a restore.
    bool removeMappedNode(const MObjectHandle& handle);

    hl::String cameraName;
    uint64_t regionLeft = 0;
    uint64_t regionRight = 0;
    uint64_t regionTop = 0;
    uint64_t regionBottom = 0;
    hl::korvel_sdk::Scene scene;
    double unitScale = 1.0;
    hl::math::Mat4d worldMatrix = hl::math::Mat4d::identity();
    bool convertEmission = true;
    bool fullExport = false;
    HandleNodeMap handleNodes;
    NodeMap<MObjectHandle, hl::String> removedNodes;
    PathNodeMap instancerPaths;
    PathNodeMap pathNodes;
    NodeMap<MObjectHandle, DagRecord> dagRecords;
    NodeMap<hl::String, hl::korvel_sdk::NodeVector> instancerNodes;
};

// ---- DAG walk ----

/// Exports the transforms above every non-instancer path of the node.
MStatus allDagPaths(Exporter& exporter, const MObjectHandle& node);

// ---- Transforms ----

/// The first element of the node's "steps", made when missing.
hl::korvel_sdk::Input firstStep(const hl::korvel_sdk::Node& node);

// ---- Particle instancers ----

/// With clean, the name as an engine node name; else unchanged.
hl::String toEngineName(const hl::String& name, bool clean);

// ---- GUI hand-off ----

/// Writes the file, then starts korvel_gui on it without waiting.
MStatus openInGui(Exporter& exporter, const MString& path, RaraProgress* progress = nullptr);
/// The camera itself, or the first camera child of an xform; null for anything else.
hl::korvel_sdk::Node cameraOfNode(hl::korvel_sdk::Node node);

}  // namespace hl::korvel_rara
