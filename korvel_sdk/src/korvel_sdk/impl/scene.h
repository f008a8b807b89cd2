#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "hl/hashmap.h"
#include "hl/refcounted.h"
#include "hl/string_vector.h"
#include "hl/vector.h"
#include "korvel_sdk/interfaces/i_scene.h"
#include "korvel_sdk/scene_observer.h"
#include "korvel_sdk/value_types.h"
#include "name_numbers.h"

namespace hl::korvel_sdk {
class SceneProgress;
}

namespace hl::korvel_sdk::impl {

/// The metadata entry that marks a file texture as made by an import.
inline constexpr const char* kImportedTextureKey = "aiTexture";

class Input;
class LibInfo;
class Node;
class NodeIterator;
class Path;
class PathIterator;
class Output;
class UndoStack;
struct RemovedElement;
struct Value;

/// A snapshot of nodes; each entry holds its own reference, so the nodes outlive concurrent
/// removal for as long as the list lives.
using NodeList = std::vector<hl::RefersTo<Node>>;

/// The current scene version; a new scene and every scene read carry it.
constexpr uint64_t kSceneVersion = 20260424;

/// One whole scene. Created with a count of 0; the caller takes the first reference.
class HL_API Scene : public interfaces::IScene {
public:
    Scene();

    void incRef() override;
    void decRef() override;

    int64_t id() const override { return m_id; }
    uint64_t fileVersion() const override { return m_fileVersion; }
    hl::String fileTime() const override { return m_fileTime; }
    hl::StringVector fileComments() const override { return m_fileComments; }
    interfaces::INode* findNode(hl::String name) const override;
    hl::String location(bool resolved) const override;
    hl::String setLocation(hl::String location) override;

    void setFileVersion(uint64_t version) { m_fileVersion = version; }
    void setFileTime(hl::String time) { m_fileTime = time; }
    void clearFileComments() { m_fileComments.clear(); }
    void addFileComment(hl::String line) { m_fileComments.push_back(line); }

    /// Marks the scene dirty: the cached hash and dirty verdict are no longer current.
    void setDirty();
    bool dirtyStateValid() const { return m_dirtyStateCurrent.load(); }
    /// Whether the state's dependencies changed since the verdict was last made current; it
    /// stays current until the next change. Refreshes the cached hash.
    bool isDirty() override;
    /// The hash of what decides a render: the state's dependencies in dependency order and
    /// the settings' camera, environment and material inputs. Cached until the next change or
    /// another exclusion list; the caller's list receives the always-excluded names.
    uint64_t hash(hl::StringVector exclusions) override;

    /// While set, cloning a node moves buffer data to the copy instead of copying it. Only code
    /// can set it; no scene file reaches it.
    void setMoveBuffersOnClone(bool move) { m_moveBuffersOnClone = move; }
    bool moveBuffersOnClone() const { return m_moveBuffersOnClone; }

    // ---- Definitions (node-type prototypes) ----
    /// The definition of a type, or null.
    Node* findDef(const hl::String& type) const;
    /// A new definition of the type (bases "node", a String input "name"); null, logged, for a
    /// name that is not an identifier or a type that exists (case ignored).
    Node* defineNode(const hl::String& type);
    /// The type names of all definitions, in definition order.
    hl::StringVector nodeTypes() const;
    /// The definitions in definition order.
    std::vector<Node*> defList() const;
    /// The definition at that position of the definition order, or null.
    Node* findDef(uint64_t index) const;
    uint64_t defCount() const;
    /// The ten category names, in their fixed order.
    static hl::StringVector defCategories();
    /// The definitions of a category, sorted by name; an empty category gives every definition
    /// in dependency order.
    NodeList defs(hl::String category) const;
    /// The definitions adopted by that very library, by type name ignoring case.
    NodeList defs(const LibInfo* lib) const;
    /// Releases every definition (nodes made from them keep what they copied); the former count.
    /// The library table stays.
    uint64_t clearDefs();

    // ---- Node libraries ----
    /// "load-none", "load-core-nodes-only", a library path, or empty: the built-in library,
    /// then every knd/knl file directly in the nodes folder. Loads the built-in library first
    /// whenever the scene has no definitions.
    bool loadDefs(hl::String arg);
    /// loadDefs without the guard against running out of memory (a failure, logged once).
    bool loadDefsFrom(hl::String arg);
    /// Reads a knd text without a library; the next library loaded adopts its types.
    bool parseDefs(hl::String text);
    /// Loads one library (empty path: the built-in one) and adopts the unadopted definitions.
    bool loadDefsInternal(hl::String path);
    /// loadDefsInternal's reading of one library's text, without the copy of the built-in one.
    bool readDefsLibrary(hl::String path);
    /// Gives a scene without definitions or libraries copies of the built-in definitions and
    /// their library record, read once per process. False when that library does not load.
    bool copyCoreDefs();
    /// Loads every listed library of the nodes folder that is not registered yet, logging
    /// what is refused.
    void loadFolderLibraries(const hl::StringVector& files, bool verbose);
    /// Gives a scene that holds only the built-in library the folder's definitions and library
    /// records, loaded once per process for the folder's present files. False when the scene
    /// holds more or the folder's load could not be made.
    bool copyFolderDefs(const hl::String& dir, const hl::StringVector& files, bool verbose);
    /// Copies every definition of `source` into this scene (with their icons when `withIcons`)
    /// and shares its library records. Callers hold the definition locks.
    void copyDefinitionsFrom(const Scene& source, bool withIcons);
    /// Finds or creates (and loads) the record of path; out is the record or null.
    bool generateLibInfo(const hl::String& text, const hl::String& path, LibInfo*& out);
    bool parseDefsInternal(const hl::String& text, LibInfo* lib);
    /// Library ids and paths: the built-in library first, then by file name ignoring case.
    hl::StringVector libIDs() const;
    hl::StringVector libPaths() const;
    /// The first library whose id or path is exactly idOrPath (borrowed), or null.
    LibInfo* libInfo(const hl::String& idOrPath) const;

    // Activity flags other parts test.
    bool reading = false;
    bool parsing = false;
    bool defining = false;
    bool writing = false;
    bool renaming = false;
    // A ksz read may replace the files beside the archive (the user agreed to it).
    bool kszReplaceAllowed = false;
    // The archive and the folder of its own that the scene was last opened from, when its files
    // could not go beside it: outputs still go beside the archive.
    hl::String kszArchive;
    hl::String kszFolder;
    // Types that a reader's nodes named and no definition knew, defined ad hoc during the read.
    std::vector<hl::String> unknownTypes;

    // ---- Node table ----
    /// A new node of a defined type (an undefined identifier is defined first), named by the
    /// scene's naming rules; null when the type cannot be defined.
    Node* createNode(hl::String type, hl::String name, hl::String displayName);
    /// The node of that name (the mapped name while renaming), or null.
    Node* findNodeImpl(const hl::String& name) const;
    /// Found nodes in the order of the names; unknown names are skipped.
    NodeList findNodes(hl::StringVector names) const;
    uint64_t nodeCount() const;
    /// Names of the nodes of one of the types (all nodes for an empty list), in creation order.
    hl::StringVector nodeNames(hl::String type) const;
    hl::StringVector nodeNames(hl::StringVector types) const;
    /// Nodes of one of the types (all nodes for an empty list), in creation order.
    NodeList nodes(hl::String type) const;
    NodeList nodes(hl::StringVector types) const;
    /// With ordered, the nodes of the types in dependency order.
    NodeList nodes(hl::String type, bool ordered) const;
    NodeList nodes(hl::StringVector types, bool ordered) const;
    /// Found nodes; with ordered, in dependency order, including what they depend on when
    /// withDependencies is set.
    NodeList findNodes(hl::StringVector names, bool ordered, bool withDependencies) const;
    /// The nodes made from the library's definitions, by display name ignoring case.
    NodeList nodes(const LibInfo* lib) const;
    /// The name a new node requested as name of type gets; registers it. autoNamed is set when
    /// an illegal name was replaced.
    hl::String settleNodeName(hl::String name, const hl::String& type, bool& autoNamed);
    hl::String mapImportedName(const hl::String& name) const;
    void releaseNodeName(const hl::String& name);
    void registerNodeName(const hl::String& name);
    /// One event group and, with undo on, one undo group around a node-table edit.
    void beginEdit();
    void endEdit(const hl::String& redoText, const hl::String& undoText);
    /// Empties the rename map (renaming mode starts and ends with it).
    void clearRenameMap();

    // ---- Node removal, restore and clearing ----
    bool canRemoveNode(Node* node);
    bool removeNode(Node* node);
    bool removeNode(hl::String name);
    hl::StringVector removeNodes(hl::String type);
    hl::StringVector removeNodes(hl::StringVector names);
    /// The node most recently removed under name (undo on), back in the table; null otherwise.
    Node* restoreNode(hl::String name);
    /// That very node back in the table when the scene keeps it; null otherwise.
    Node* restoreNode(Node* node);
    uint64_t clearNodes(bool unreferencedOnly, hl::StringVector keepTypes);
    NodeList unreferencedNodes(hl::StringVector types);
    NodeList stateDependencies(hl::StringVector types);
    /// With ordered, the dependencies in dependency order (global and state still last).
    NodeList stateDependencies(hl::StringVector types, bool ordered);
    static hl::String stripUndoMarkers(hl::String name);
    /// Frees the removed nodes among nodes that the undo store can no longer restore.
    void releaseKeptNodes(std::vector<Node*> nodes);

    // ---- Events and observers ----
    /// False for null and for an observer already subscribed.
    bool subscribe(SceneObserver* observer);
    bool unsubscribe(SceneObserver* observer);
    bool unsubscribeAll();
    void enableEvents() { m_eventsDisabled.fetch_sub(1); }
    void disableEvents() { m_eventsDisabled.fetch_add(1); }
    bool eventsEnabled() const { return m_eventsDisabled.load() == 0; }
    void pushEventGroup();
    void popEventGroup();
    bool inEventGroup() const { return m_eventGroupDepth.load() > 0; }
    /// With inEdit, an array element appended inside an open undo group is recorded.
    void notifyInputAdded(Input* input, bool inEdit = false);
    void notifyInputRemoved(Input* input, const RemovedElement* removed = nullptr);
    void notifyInputChanged(Input* input, const Value& before);
    /// after is the output connected now, before the one connected until now (either null).
    void notifyInputConnected(Input* input, Output* after, Output* before);
    void notifyNodeAdded(Node* node);
    void notifyNodeRemoved(Node* node);
    /// Whether node and input notifications are delivered right now.
    bool eventsPass() const;
    void dispatchNodeAdded(Node* node);
    void dispatchNodeRemoved(Node* node);
    void dispatchNodeConverted(Node* from, Node* to);
    void dispatchInputAdded(Input* input);
    void dispatchInputRemoved(Input* input);
    void dispatchInputChanged(Input* input);
    void dispatchInputConnected(Input* input);

    // ---- Undo ----
    void enableUndo();
    void disableUndo();
    bool undoEnabled() const;
    int64_t undoLimit() const;
    void setUndoLimit(int64_t n);
    void clearUndo();
    bool canUndo() const;
    bool canRedo() const;
    bool undo(uint64_t count);
    bool redo(uint64_t count);
    hl::StringVector undoList() const;
    hl::StringVector redoList() const;
    void pushUndoGroup();
    void popUndoGroup(hl::String redoText, hl::String undoText);
    bool inUndoGroup() const;
    UndoStack& undoStack() { return *m_undoStack; }

    // ---- Well-known nodes and render settings (scene_settings.cpp) ----
    /// The nodes that hold the render configuration; created and linked on request.
    Node* global(bool create);
    Node* state(bool create);
    Node* world(bool create);
    Node* settings(bool create);
    hl::String ocioConfig();
    hl::String applyOcioConfig();
    hl::String colorSpace();
    Node* camera();
    Node* environment();
    Node* sun();
    Node* solarContext();
    Node* groundPlane();
    Mat4 axisSystem();
    Vec3 scale();
    Node* beautyPass();
    hl::ds::Vector<Node*> beautyPasses();
    hl::ds::Vector<Node*> extraPasses();
    hl::ds::Vector<Node*> allPasses();
    Node* defaultMaterial();
    Node* overrideMaterial();
    uint64_t numThreads(bool interactive);
    /// The same for a given number of logical processors.
    uint64_t numThreads(bool interactive, uint64_t processors);

    // ---- Scene paths and input-path resolution (scene_paths.cpp) ----
    /// Path queries through the world; null without a world.
    PathIterator* paths(hl::String type, bool visibleOnly);
    PathIterator* paths(hl::StringVector types, bool visibleOnly);
    PathIterator* pathsTo(Node* target, bool visibleOnly);
    PathIterator* pathsTo(hl::String name, bool visibleOnly);
    Path* firstPathTo(Node* target, bool visibleOnly);
    Path* firstPathTo(hl::String name, bool visibleOnly);
    /// "node.input.member[2]" to that input; null when any part is missing.
    Input* parseInputPath(hl::String text);
    /// The input file of a path node, found next to the scene or in its "res" folder.
    hl::String resolveInputPath(Node* node, bool update);
    /// Resolves every input path node's file, logging one line for each that is missing or no
    /// regular file; false when any is.
    bool resolveInputPaths(bool update);
    /// Decodes the image of every file texture into the texture cache and holds it while this
    /// scene lives, so that a render's Prep shares it instead of decoding the file again.
    /// Logs one line for each whose pixels do not decode and returns false, except for a file
    /// texture an import made (marked with kImportedTextureKey): that one is warned about once
    /// and left out of its materials, which keep their own colour, as for a missing file.
    bool holdTextureImages();
    /// Keeps the extracted files in `folder` while this scene lives (its input paths point
    /// there); the last scene that holds a folder removes it.
    void holdTempFolder(const hl::String& folder);

    // ---- Import, cloning and merging (scene_clone.cpp) ----
    /// Copies node (of this or another scene) under a fresh name; deep also copies what it
    /// depends on and re-points the copies at each other. The clone (borrowed), or null.
    Node* cloneNode(Node* node, bool deep, bool numbering);
    Node* cloneNode(const hl::String& name, bool deep, bool numbering);
    /// The clones in dependency order (one reference for the caller); null for an empty list.
    NodeIterator* cloneNodes(hl::StringVector names, bool deep, bool numbering);
    /// A copy of the whole scene with a count of 0; no undo store, observers or flags.
    Scene* clone();
    /// Reads a file (or parses ksa text) into a copy of the default scene and merges its nodes,
    /// renamed where taken, as one undo step; the merged counterpart of its root, or null.
    Node* import(hl::String source, SceneProgress* progress, bool numbering);
    /// Expands "$camera" and "$cam" to the camera node's display name.
    hl::String applyMacros(hl::String text);

    // ---- Node type conversion (node_convert.cpp) ----
    /// Replaces node by a new node of typeName in one undo step; the node now in its place.
    Node* convertNode(Node* node, hl::String typeName);

    // ---- Reading and writing files (scene_read.cpp, scene_write.cpp) ----
    /// Reads a scene file (ksx, ksa or a ksz archive; other scene kinds go to the importers).
    /// The world after a native read, null on any failure (logged once). With merge the file's
    /// nodes join the scene under fresh names; without it they replace its nodes. Memory that
    /// runs out part way is such a failure: what a plain read had read goes again.
    Node* read(hl::String path, bool merge, SceneProgress* progress);
    /// read without the guard against running out of memory.
    Node* readFile(hl::String path, bool merge, SceneProgress* progress);
    /// A USD or Assimp file through the import dispatcher; the import's root, null on failure.
    Node* readImported(hl::String path, bool merge, SceneProgress* progress);
    /// After a read: one warning per library the scene names that is not loaded and per node
    /// type that no definition knew.
    void warnMissingDefinitions();
    /// Whether the scene kind of path is known and path names an existing file.
    bool canRead(hl::String path) const;
    static hl::StringVector supportedFileTypes();
    bool parse(hl::String text);
    hl::String serialize(bool writeDefaults, SceneProgress* progress);
    /// Writes ksa, ksz or (any other name) ksx; the old file is replaced only once the new one
    /// is complete.
    bool write(hl::String path, SceneProgress* progress);
    void enforceCameraMinimums();
    void registerNodeNames();
    /// The same as hash().
    uint64_t renderHash(hl::StringVector exclusions) { return hash(exclusions); }

    // ---- Output and sample-file paths (output_paths.cpp) ----
    hl::String outputName(bool resolve);
    hl::String outputDir(bool resolve);
    hl::String outputPath(Node* pass);
    hl::String ksiPath(Node* pass);
    hl::String ksiTempPath(Node* pass);
    bool canResumeKsi(Node* pass);
    hl::String passOutputPath(Node* pass);
    /// Scene macros ($camera, $cam) expanded; the substituted text cannot add folders.
    hl::String expandMacros(hl::String text);

    // ---- Resources (scene_resources.cpp) ----
    hl::StringVector allResources(bool includeMissing);
    hl::StringVector referencedResources(bool includeMissing);
    hl::StringVector missingResources(bool referencedOnly);
    bool gatherResources(bool referencedOnly);
    hl::StringVector collectResources(bool referencedOnly, bool includeMissing, bool missingOnly);

    // ---- Help page (scene_help.cpp) ----
    hl::String htmlHelp(hl::String unused);
    hl::String writeHtmlHelp(hl::String& error, hl::String argument);
    bool showHtmlHelp(hl::String& error, hl::String argument);

protected:
    ~Scene() override;

private:
    /// Calls f on every observer subscribed when the dispatch starts that is still subscribed
    /// when its turn comes. Holds the node-table mutex, then the observer mutex: an edit holds
    /// the table first too, so an observer that reads the table never inverts the lock order.
    template <class F>
    void dispatch(F f);

    std::atomic<int32_t> m_refs{0};
    int64_t m_id;
    hl::String m_location;
    uint64_t m_fileVersion = kSceneVersion;
    hl::String m_fileTime;
    hl::StringVector m_fileComments;
    std::recursive_mutex m_defsMutex;
    mutable std::recursive_mutex m_nodeMutex;
    hl::ds::HashMap<hl::String, Node*> m_nodeMap;
    hl::ds::HashMap<hl::String, std::vector<Node*>> m_removedNodes;
    std::vector<Node*> m_defs;
    hl::ds::HashMap<hl::String, Node*> m_defMap;
    /// Every library record ever created, by path; one reference each, kept for the scene's life.
    hl::ds::HashMap<hl::String, LibInfo*> m_libs;
    std::vector<Node*> m_nodes;
    std::vector<hl::String> m_heldTempFolders;
    std::vector<std::shared_ptr<void>> m_heldTextures;  // texture cache holders
    hl::ds::HashMap<hl::String, NameNumbers> m_naming;  ///< taken numbers by name base
    hl::ds::HashMap<hl::String, hl::String> m_renameMap;
    std::vector<SceneObserver*> m_observers;
    std::recursive_mutex m_observerMutex;
    /// m_observers' size, kept under m_observerMutex: a scene nobody watches skips the locks.
    std::atomic<uint64_t> m_observerCount{0};
    std::atomic<int64_t> m_eventsDisabled{0};
    std::atomic<int64_t> m_eventGroupDepth{0};
    mutable std::recursive_mutex m_undoMutex;
    std::unique_ptr<UndoStack> m_undoStack;
    const uint64_t m_noHash = ~0ULL;
    std::atomic<uint64_t> m_cachedHash{~0ULL};
    std::atomic<uint64_t> m_ignoreHash{~0ULL};
    std::atomic<bool> m_dirty{true};
    std::atomic<bool> m_dirtyStateCurrent{false};
    std::mutex m_colorConfigMutex;
    bool m_moveBuffersOnClone = false;
};

}  // namespace hl::korvel_sdk::impl
