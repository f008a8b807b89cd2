#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "hl/string_vector.h"
#include "korvel_sdk/interfaces/i_scene.h"

namespace hl::korvel_sdk::impl {

class Node;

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

    // Activity flags other parts test.
    bool reading = false;
    bool parsing = false;
    bool defining = false;
    bool writing = false;
    bool renaming = false;

protected:
    ~Scene() override;

private:
    std::atomic<int32_t> m_refs{0};
    int64_t m_id;
    hl::String m_location;
    uint64_t m_fileVersion = kSceneVersion;
    hl::String m_fileTime;
    hl::StringVector m_fileComments;
    std::recursive_mutex m_defsMutex;
    std::recursive_mutex m_nodeMutex;
    std::vector<Node*> m_removedNodes;
    std::vector<Node*> m_defs;
    std::vector<Node*> m_nodes;
    std::recursive_mutex m_observerMutex;
    std::atomic<int64_t> m_eventsDisabled{0};
    std::atomic<int64_t> m_eventGroupDepth{0};
    std::recursive_mutex m_undoMutex;
    const uint64_t m_noHash = ~0ULL;
    std::atomic<uint64_t> m_cachedHash{~0ULL};
    std::atomic<uint64_t> m_ignoreHash{~0ULL};
    std::atomic<bool> m_dirty{true};
    std::atomic<bool> m_dirtyStateCurrent{false};
    std::mutex m_colorConfigMutex;
    bool m_moveBuffersOnClone = false;
};

}  // namespace hl::korvel_sdk::impl
