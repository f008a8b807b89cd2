#pragma once

// Test controls of the stand-in host: not part of the host's API.

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "rara/MDagPath.h"
#include "rara/MGlobal.h"
#include "rara/MMessage.h"
#include "rara/MObject.h"
#include "rara/MPxDragAndDropBehavior.h"
#include "rara/MString.h"

class MPxNode;

namespace rara_host {

/// Empties the host (nodes, types, callbacks, journal, switches) and makes the calling thread
/// its main thread. Seeded host classes are set up again.
RARA_API void reset();

/// One journalled call.
struct JournalEntry {
    std::string call;        ///< qualified name, "MGlobal::displayInfo", "MFnPlugin::registerNode"
    std::string text;        ///< the message, name or position it carried
    bool mainThread;         ///< whether it came from the host's main thread
    std::thread::id thread;  ///< the thread it came from
};
RARA_API std::vector<JournalEntry> journal();
RARA_API void clearJournal();
/// Main-thread-only calls made from another thread.
RARA_API std::vector<std::string> violations();

/// The next count calls of the status-returning call (qualified name) fail with code.
RARA_API void failNext(const std::string& call, int count,
                       MStatus::MStatusCode code = MS::kFailure);
RARA_API void clearFailures();

/// The JSON schema of a registered type or a host class with its extension attributes; ""
/// for an unknown name.
RARA_API std::string schemaJson(const MString& typeName);

RARA_API void setRaraState(MGlobal::RaraState state);
/// Seeds the optional "aiPhotometricLight" class (on at once; off at the next reset).
RARA_API void enablePhotometricLight();
/// Gives the two nodes' handles the same hash code.
RARA_API void shareHashCode(const MObject& a, const MObject& b);
/// Sends a connection's messages to its source before its destination (off at the next reset).
RARA_API void setSourceReportsFirst(bool first);

/// Makes a node of a registered or host type; a name ending in "#" gets the lowest free number.
RARA_API MObject createNode(const MString& typeName, const MString& name,
                            MStatus* status = nullptr);
/// Breaks the node's connections, fires the removal callbacks and deletes it.
RARA_API MStatus deleteNode(const MObject& node);
RARA_API MPxNode* userNode(const MObject& node);
/// Whether the plug (or a plug above it) is waiting for its node's compute.
RARA_API bool plugIsDirty(const MPlug& plug);
/// Sends a scene message or a named event to the callbacks installed for it.
RARA_API void sendSceneMessage(MSceneMessage::Message message);
RARA_API void sendEvent(const MString& event);
/// The host's current time for the time-change callbacks.
RARA_API void setTime(double time);

/// Idle commands queued so far, run (journalled as "idle") and removed in order.
RARA_API std::vector<std::string> runIdle();
/// Advances the manual clock; fires each due timer in registration order, repeatedly when
/// several periods have passed.
RARA_API void advance(double seconds);

/// The registered drag-and-drop behaviour of that name made through its creator, or null.
/// The caller owns it.
RARA_API MPxDragAndDropBehavior* createBehavior(const MString& name);
RARA_API bool hasBehavior(const MString& name);
RARA_API bool hasCommand(const MString& name);
RARA_API bool hasNodeType(const MString& typeName);
RARA_API bool hasDrawOverride(const MString& drawClassification, const MString& registrantId);
/// Message callbacks of every kind (node, scene, event, timer, time change) installed and not
/// removed; those of a deleted node count until removed.
RARA_API size_t callbackCount();

/// A plug-in object for registrations made without a module, with that load path.
RARA_API MObject pluginObject(const std::string& loadPath);

/// A loaded module.
struct LoadedPlugin {
    MStatus status;  ///< what initializePlugin returned, or why the module did not open
    std::string path;
    void* module = nullptr;
};
/// Opens the module and calls its initializePlugin with a plug-in object carrying the load path.
RARA_API LoadedPlugin loadPlugin(const std::string& path);
/// Calls uninitializePlugin, closes the module. True when the module left the process.
RARA_API bool unloadPlugin(LoadedPlugin& plugin, MStatus* status = nullptr);

}  // namespace rara_host

// ---- Scene building (level 3) ----

namespace rara_host {

/// Makes a DAG node of a host class under a parent (the world when null); a node of another
/// class, or a parent that is no DAG node, is refused with kInvalidParameter.
RARA_API MObject createDagNode(const MString& typeName, const MString& name,
                               const MObject& parent = MObject(), MStatus* status = nullptr);
/// Adds a further parent to a DAG node: the node gets one more path per path of the parent
/// (instancing). A parent below the node, or one it already has, is refused.
RARA_API MStatus addParent(const MObject& node, const MObject& parent);
RARA_API MStatus removeParent(const MObject& node, const MObject& parent);

/// The six rotate orders of a transform; "xyz" rotates about x first.
enum class RotateOrder { XYZ = 0, YZX = 1, ZXY = 2, XZY = 3, YXZ = 4, ZYX = 5 };
/// Writes the transform's plugs; angles in radians.
RARA_API MStatus setTranslate(const MObject& transform, double x, double y, double z);
RARA_API MStatus setRotate(const MObject& transform, double x, double y, double z,
                           RotateOrder order = RotateOrder::XYZ);
RARA_API MStatus setScale(const MObject& transform, double x, double y, double z);
RARA_API MStatus setIntermediate(const MObject& shape, bool intermediate);

/// Polygon arrays as a test gives them. Ids per face corner run over the faces in order.
struct UvSetArrays {
    std::string name;
    std::vector<float> u, v;
    std::vector<int> ids;  ///< one UV id per face corner
};
struct MeshArrays {
    std::vector<float> points;     ///< x, y, z per vertex
    std::vector<int> counts;       ///< vertices per face
    std::vector<int> vertexIds;    ///< per face corner
    std::vector<float> normals;    ///< x, y, z per normal
    std::vector<int> normalIds;    ///< per face corner
    std::vector<UvSetArrays> uvSets;
};
/// Gives a mesh shape its geometry; for a NURBS or subdivision surface, the mesh its
/// tessellation returns.
RARA_API MStatus setMesh(const MObject& shape, const MeshArrays& mesh);

/// Puts a shape instance (or some of its faces) into a shading group: connects the shape's
/// "instObjGroups[instance]" to the next free "dagSetMembers" element. Faces given to one
/// group leave the others; an instance's remaining faces keep their whole-instance group.
RARA_API MStatus assignShadingGroup(const MObject& shape, const MObject& shadingGroup,
                                    unsigned int instance = 0, std::vector<int> faces = {});

/// Takes a node out of (or back into) the one render layer.
RARA_API void setInRenderLayer(const MObject& node, bool inLayer);

/// A particle instancer's arrays (MFnInstancer::allInstances).
struct InstancerArrays {
    std::vector<MDagPath> paths;       ///< the instanced objects
    std::vector<MMatrix> matrices;     ///< one per particle
    std::vector<int> startIndices;     ///< particle count + 1 entries into pathIndices
    std::vector<int> pathIndices;
};
RARA_API MStatus setInstancer(const MObject& instancer, const InstancerArrays& arrays);

/// Makes "defaultResolution" and "defaultRenderGlobals" and connects the first's "message" to
/// the second's "resolution".
RARA_API MStatus createRenderGlobals(int width = 640, int height = 480);

// ---- Session (level 3) ----

/// What MRenderUtil::getCommonRenderSettings answers.
struct RenderSettings {
    bool animated = false;
    double start = 1, end = 1;  ///< frames
    float step = 1;
    std::string prefix;         ///< image-name prefix; the scene name when empty
};
RARA_API void setRenderSettings(const RenderSettings& settings);
/// The project folder: images go to its "images" folder, texture names resolve inside it.
RARA_API void setProjectFolder(const std::string& folder);
/// MFileIO::isOpeningFile.
RARA_API void setOpeningFile(bool opening);
/// Opens a scene as a file read does: before-open and before-read messages, the build with
/// the opening switch on, then after-read and after-open messages.
RARA_API void openScene(const std::function<void()>& build);
/// The camera M3dView::getCamera answers; an invalid path makes it fail. Inject
/// "M3dView::active3dView" to make the view itself fail.
RARA_API void setActiveViewCamera(const MDagPath& camera);

// ---- Script responder (level 3) ----

/// A scripted answer: a status and a typed result.
struct RARA_API CommandAnswer {
    enum Kind { None, Int, Double, String, StringArray };
    MStatus::MStatusCode status = MS::kSuccess;
    Kind kind = None;
    int intValue = 0;
    double doubleValue = 0;
    std::string text;
    std::vector<std::string> texts;

    static CommandAnswer ok() { return {}; }
    static CommandAnswer failure(MStatus::MStatusCode code = MS::kFailure);
    static CommandAnswer ofInt(int v);
    static CommandAnswer ofDouble(double v);
    static CommandAnswer ofString(std::string v);
    static CommandAnswer ofStrings(std::vector<std::string> v);
};
/// The answer for an exact command text; a sequence answers repeated calls in turn, its last
/// answer repeating. A later script for the same text replaces the earlier.
RARA_API void answer(const std::string& command, const CommandAnswer& a);
RARA_API void answerSequence(const std::string& command, const std::vector<CommandAnswer>& seq);
/// An answer (or a sequence, shared by the family) for a family of texts; exact scripts win,
/// then the most recent matcher.
RARA_API void answerMatching(const std::function<bool(const std::string&)>& matcher,
                             const CommandAnswer& a);
RARA_API void answerMatching(const std::function<bool(const std::string&)>& matcher,
                             const std::vector<CommandAnswer>& seq);
/// Strict mode: every unscripted command is a violation (the test fixture fails on it).
RARA_API void setStrictCommands(bool strict);

/// One command the responder saw.
struct CommandRecord {
    std::string text;
    /// "executeCommand", "executeCommandStringResult", "sourceFile" or "idle"
    std::string entry;
    bool display = false, undo = false;
    CommandAnswer::Kind wanted = CommandAnswer::None;  ///< the result type the caller asked for
    MStatus::MStatusCode status = MS::kSuccess;
    std::string result;      ///< the result as text (array items joined with "\n")
    bool scripted = false;
    bool mainThread = true;
    std::thread::id thread;
};
RARA_API std::vector<CommandRecord> commands();
RARA_API void clearCommands();

/// Scripts what a plug-in asks at start: linear unit centimetre, time unit film, no scene
/// file, test resolution 0, colour management off, no fileInfo entry.
RARA_API void standardSession();

}  // namespace rara_host

namespace rara_host {

/// One attribute of a host class. Kinds: "bool", "int", "float", "double", "float2",
/// "double2", "float3", "double3", "color", "string", "message", "message[]", "string[]".
/// Compounds get children named with "X", "Y", "Z" (a colour "R", "G", "B") appended.
struct ClassAttribute {
    std::string name;
    std::string kind;
    double defaults[3] = {0, 0, 0};
    std::string text;  ///< string default
};
/// Adds a host class for a test (a DAG class when fns holds MFn::kDagNode, which also gives
/// it the DAG attributes). An existing name is refused.
RARA_API MStatus addHostClass(const std::string& name, MFn::Type apiType,
                              std::vector<MFn::Type> fns, std::vector<ClassAttribute> attributes);

/// What a command run through runCommand answered: its status and the result it set.
struct CommandRun {
    MStatus status;
    CommandAnswer result;
};
/// Runs a registered command as the script layer would: a new instance from its creator, the
/// words checked against its syntax by the command itself, then doIt; an unknown command fails
/// with kNotFound.
RARA_API CommandRun runCommand(const std::string& name, const std::vector<std::string>& words);

}  // namespace rara_host
