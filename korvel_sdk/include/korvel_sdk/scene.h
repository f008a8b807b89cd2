#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/math.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/handle.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/interfaces/i_scene.h"
#include "korvel_sdk/lib_info.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/observers.h"
#include "korvel_sdk/path.h"

namespace hl::korvel_sdk {

/// One scene: node definitions, nodes, undo store and observers. The default constructor makes a
/// new scene (never null); copies share it. A null handle (made from a null pointer) answers the
/// empty value of each result type, with the exceptions noted.
class HL_API Scene : public hl::RefersTo<interfaces::IScene> {
public:
    /// A new scene; warns "Core node implementations are not linked." when the module holding
    /// the SDK does not export the built-in node library.
    Scene();
    HL_KORVEL_HANDLE_BASICS(Scene, interfaces::IScene)

    class UndoScope;
    class EventScope;
    class DisableEvents;

    // ---- Static ----
    /// Number of live scene objects.
    static int64_t instanceCount();
    /// Render threads for a request: 0 all logical processors, n > 0 exactly n, n < 0 all but
    /// -n (at least 1).
    static uint64_t computeNumThreads(int64_t request);
    /// The camera's render resolution: its "resolution" input, scaled by the settings'
    /// "iprScale" percent for interactive renders (clamped to 0.1 .. 1), at least 32 pixels a
    /// side, then limited to 1920 x 1080 in area unless full. (0, 0) for a null camera.
    static hl::math::VecT<2, unsigned> resolution(Node camera, bool ipr, bool full);
    /// The camera's render region (its "region" node's "size" and "offset", scaled as the
    /// resolution), clipped to the image when constrain is set; all zero without a region node.
    static hl::math::RegionT<int> region(Node camera, bool ipr, bool full, bool constrain);
    /// The SVG text of an icon name from the icon registry; empty when it has none.
    static hl::String findSvg(hl::String name);
    /// Every icon name of the registry.
    static hl::StringVector svgIconNames();
    /// The registry's icon rendered (not ok when the name has no icon).
    static Svg renderSvg(hl::String name, int width, int height, unsigned int bg = 0,
                         bool bgr = false);

    // ---- File metadata ----
    /// -1 on a null handle.
    int64_t id() const;
    /// Hash of the render-relevant content; 0 on a null handle.
    uint64_t hash(hl::StringVector excluded) const;
    /// Whether a node that the scene's state depends on has changed; false on a null handle.
    bool isDirty() const;
    uint64_t fileVersion() const;
    hl::String fileTime();
    hl::StringVector fileComments();

    // ---- Observers ----
    bool subscribe(SceneObserver* observer);
    bool unsubscribe(SceneObserver* observer);
    bool unsubscribeAll();

    // ---- Definitions ----
    Node defineNode(hl::String type);
    Node findDef(hl::String type);
    hl::StringVector nodeTypes();
    /// Empty: the built-in library and the libraries of the nodes folder; "load-none",
    /// "load-core-nodes-only" or one library path.
    bool loadDefs(hl::String arg = "");
    /// Reads node definitions from knd text.
    bool parseDefs(hl::String text);
    uint64_t defCount() const;
    /// The definition at that index; null beyond the count.
    Node findDef(uint64_t index);
    hl::StringVector defCategories();
    /// The definitions of a category, by name; an empty category gives all in dependency order.
    NodeVector defs(hl::String category);
    NodeVector defs(LibInfo lib);
    /// Removes every definition; how many there were.
    uint64_t clearDefs();

    // ---- Node libraries ----
    hl::StringVector libIDs();
    hl::StringVector libPaths();
    /// The library with that id or path.
    LibInfo libInfo(hl::String idOrPath);

    // ---- Node queries and paths ----
    NodeVector nodes(hl::String type, bool ordered = false);
    NodeVector nodes(hl::StringVector types, bool ordered = false);
    NodeVector nodes(LibInfo lib);
    NodeVector findNodes(hl::StringVector names, bool ordered = false,
                         bool withDependencies = false);
    PathVector paths(hl::String type, bool visibleOnly = false);
    PathVector paths(hl::StringVector types, bool visibleOnly = false);
    PathVector pathsTo(Node target, bool visibleOnly = false);
    PathVector pathsTo(hl::String name, bool visibleOnly = false);
    Path firstPathTo(Node target, bool visibleOnly = false);
    Path firstPathTo(hl::String name, bool visibleOnly = false);
    /// The input that a dotted input path ("node.input.member[2]") names.
    Input parseInputPath(hl::String text);
    /// The first path to the camera (or sun) node; null without one.
    Path cameraPath();
    Path sunPath();
    hl::String resolveInputPath(Node node, bool update = false);
    bool resolveInputPaths(bool update = false);

    // ---- Well-known nodes and render configuration ----
    Node global(bool create = false);
    Node state(bool create = false);
    Node world(bool create = false);
    Node settings(bool create = false);
    /// "OCIO" on a null handle.
    hl::String ocioConfig();
    /// "Cannot apply OCIO config." on a null handle.
    hl::String applyOcioConfig();
    /// "sRGB" on a null handle.
    hl::String colorSpace();
    Node camera();
    Node environment();
    Node sun();
    Node solarContext();
    Node groundPlane();
    /// The identity on a null handle.
    Mat4 axisSystem();
    /// (1, 1, 1) on a null handle.
    Vec3 scale();
    Node beautyPass();
    NodeVector beautyPasses();
    NodeVector extraPasses();
    NodeVector allPasses();
    Node defaultMaterial();
    Node overrideMaterial();
    NodeVector stateDependencies(hl::StringVector types = hl::StringVector(), bool ordered = false);

    // ---- Nodes ----
    uint64_t nodeCount() const;
    Node createNode(hl::String type, hl::String name = "", hl::String displayName = "");
    Node findNode(hl::String name);
    hl::StringVector nodeNames(hl::String type);
    hl::StringVector nodeNames(hl::StringVector types);
    uint64_t clearNodes(bool unreferencedOnly = false, hl::StringVector keep = hl::StringVector());
    bool canRemoveNode(Node node) const;
    bool removeNode(Node node);
    bool removeNode(hl::String name);
    hl::StringVector removeNodes(hl::String type);
    hl::StringVector removeNodes(hl::StringVector names);
    /// Removes the listed nodes by their ids (a null node adds an empty id).
    hl::StringVector removeNodes(NodeVector nodes);
    Node restoreNode(hl::String name);
    NodeVector unreferencedNodes(hl::StringVector types = hl::StringVector());

    // ---- Location and render settings ----
    hl::String location(bool resolved = true);
    hl::String setLocation(hl::String location);
    /// The settings node's "iprThreads" (ipr) or "threads" through `computeNumThreads`; the
    /// number of logical processors on a null handle.
    uint64_t numThreads(bool ipr) const;

    // ---- Undo ----
    void enableUndo();
    void disableUndo();
    bool undoEnabled() const;
    /// -1 on a null handle.
    int64_t undoLimit() const;
    void setUndoLimit(int64_t limit);
    void clearUndo();
    bool canUndo() const;
    bool canRedo() const;
    bool undo(uint64_t count = 1);
    bool redo(uint64_t count = 1);
    hl::StringVector undoList();
    hl::StringVector redoList();
    void pushUndoGroup();
    void popUndoGroup(hl::String redoText = "", hl::String undoText = "");
    bool inUndoGroup() const;

    // ---- Import, cloning and conversion ----
    /// The node that replaces node, converted to type in one undo step; null on failure.
    Node convertNode(Node node, hl::String type);
    /// A copy under a fresh name; deep also copies and re-points what it depends on.
    Node cloneNode(Node node, bool deep = false, bool numbering = false);
    Node cloneNode(hl::String name, bool deep = false, bool numbering = false);
    /// The copies in dependency order, as one undo step.
    NodeVector cloneNodes(hl::StringVector names, bool deep = false, bool numbering = false);
    /// Merges a scene file (or ksa text) into this scene; the merged root, or null.
    Node import(hl::String source, SceneProgress* progress = nullptr, bool numbering = false);
    /// A new scene holding a copy of this one.
    Scene clone();
    hl::String applyMacros(hl::String text);

    // ---- Files, output paths, resources and help ----
    /// The world after reading a native file; a null node when the file is missing, of an
    /// unsupported kind, or could not be read in full (the reason is logged).
    Node read(hl::String path, bool merge = false, SceneProgress* progress = nullptr);
    bool canRead(hl::String path) const;
    /// Whether reading a ksz may replace existing files beside it (its .ksx, its "res" files):
    /// only after the user agreed to it. Otherwise (the default) such an archive opens from a
    /// folder of its own with a warning, and the files beside it stay as they are.
    void setKszReplaceAllowed(bool allowed);
    bool kszReplaceAllowed() const;
    hl::StringVector supportedFileTypes();
    bool parse(hl::String text);
    hl::String serialize(bool writeDefaults = false, SceneProgress* progress = nullptr);
    /// ksa by a ".ksa" name, a ksz archive by ".ksz", else ksx; the previous file is replaced
    /// only by a complete new one.
    bool write(hl::String path, SceneProgress* progress = nullptr);
    hl::String outputName(bool resolve = true);
    hl::String outputDir(bool resolve = true);
    hl::String outputPath(Node pass);
    hl::String ksiPath(Node pass);
    hl::String ksiTempPath(Node pass);
    bool canResumeKsi(Node pass) const;
    hl::StringVector allResources(bool includeMissing = false);
    hl::StringVector referencedResources(bool includeMissing = false);
    hl::StringVector missingResources(bool referencedOnly = false);
    bool gatherResources(bool referencedOnly = true);
    hl::String htmlHelp(hl::String argument = "");
    hl::String writeHtmlHelp(hl::String& error, hl::String argument = "");
    bool showHtmlHelp(hl::String& error, hl::String argument = "");

    // ---- Events ----
    void enableEvents();
    void disableEvents();
    bool eventsEnabled() const;
    void pushEventGroup();
    void popEventGroup();
    bool inEventGroup() const;
};

/// Gathers the edits made while any copy lives into one undo group, closed with the redo and
/// undo descriptions when the last copy goes.
class HL_API Scene::UndoScope : public hl::RefersTo<hl::RefCounted> {
public:
    UndoScope(Scene scene, hl::String redoText, hl::String undoText);
    UndoScope(const UndoScope& other) = default;
    UndoScope& operator=(const UndoScope& other) = default;
    ~UndoScope() override = default;
};

/// Groups the notifications sent while any copy lives.
class HL_API Scene::EventScope : public hl::RefersTo<hl::RefCounted> {
public:
    explicit EventScope(Scene scene);
    EventScope(const EventScope& other) = default;
    EventScope& operator=(const EventScope& other) = default;
    ~EventScope() override = default;
};

/// Silences notifications while any copy lives.
class HL_API Scene::DisableEvents : public hl::RefersTo<hl::RefCounted> {
public:
    explicit DisableEvents(Scene scene);
    DisableEvents(const DisableEvents& other) = default;
    DisableEvents& operator=(const DisableEvents& other) = default;
    ~DisableEvents() override = default;
};

}  // namespace hl::korvel_sdk
