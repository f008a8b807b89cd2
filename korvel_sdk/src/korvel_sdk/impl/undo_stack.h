#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "hl/export.h"
#include "hl/refcounted.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "value.h"

namespace hl::korvel_sdk::impl {

class Input;
class Node;
class Output;
class Scene;

/// One recorded edit that can be replayed both ways. Replays go through the scene's own
/// operations; a replay that fails answers false so the store can log it.
class HL_API Action {
public:
    explicit Action(hl::String key) : key(key) {}
    virtual ~Action() = default;
    virtual bool undo(Scene* scene) = 0;
    virtual bool redo(Scene* scene) = 0;
    /// Absorbs a later action of the same key; only value changes merge.
    virtual bool merge(const Action&) { return false; }

    hl::String key;
};

/// An input's value change, from the oldest value before to the latest value after.
class HL_API AttrChangeAction : public Action {
public:
    AttrChangeAction(Input* input, const Value& before);
    ~AttrChangeAction() override;
    bool undo(Scene* scene) override;
    bool redo(Scene* scene) override;
    bool merge(const Action& other) override;

private:
    /// Copies v into slot, owning its text and referencing its node.
    static void keep(Value& slot, const Value& v);
    static void release(Value& slot);

    hl::RefersTo<Input> m_input;
    Value m_after;
    Value m_before;
};

/// An input's connection change; an empty output stands for no connection.
class HL_API ConnectAction : public Action {
public:
    ConnectAction(Input* input, Output* after, Output* before);
    bool undo(Scene* scene) override;
    bool redo(Scene* scene) override;

private:
    bool apply(Output* output);

    hl::RefersTo<Input> m_input;
    hl::RefersTo<Output> m_after;
    hl::RefersTo<Output> m_before;
};

/// Where an array element stood and the connections it and its members had, taken as it
/// leaves its array.
struct RemovedElement {
    uint64_t index = 0;
    std::vector<std::pair<Input*, Output*>> connections;
};

/// An array element removed: undo puts the very input back at its index with its
/// connections, redo removes it again. Made with added, the element was appended inside a
/// group: undo takes it out and redo puts it back, so no empty element stays behind.
class HL_API ElementRemovedAction : public Action {
public:
    ElementRemovedAction(Input* element, const RemovedElement& removed, bool added = false);
    bool undo(Scene* scene) override;
    bool redo(Scene* scene) override;

private:
    bool putBack();
    bool takeOut();

    bool m_added;
    hl::RefersTo<Input> m_array;
    hl::RefersTo<Input> m_element;
    uint64_t m_index;
    std::vector<std::pair<hl::RefersTo<Input>, hl::RefersTo<Output>>> m_connections;
};

/// A node added (undo removes it, redo restores it) or removed (the reverse).
class HL_API NodeAction : public Action {
public:
    NodeAction(Node* node, bool added);
    bool undo(Scene* scene) override;
    bool redo(Scene* scene) override;
    Node* node() const { return const_cast<Node*>(m_node.impl()); }

private:
    /// One link the removal of an added node cuts: input held node, or was fed by output.
    struct Link {
        hl::RefersTo<Input> input;
        hl::RefersTo<Node> node;
        hl::RefersTo<Output> output;
    };

    bool remove(Scene* scene, const hl::String& marker);
    bool restore(Scene* scene);
    void collectLinks(Scene* scene);
    bool relink(Scene* scene);

    hl::RefersTo<Node> m_node;
    bool m_added;
    // Undoing an add records nothing of what the removal cuts; redo puts these back.
    std::vector<Link> m_links;
};

/// The actions of one undoable step and the two texts that describe it.
struct UndoGroup {
    hl::String redoText;
    hl::String undoText;
    std::vector<std::unique_ptr<Action>> actions;
};

/// An undo group held open on a scene while it lives, closed with its two texts (redo first).
/// One made without a scene holds nothing until open() gives it one. It lives within one call
/// on a node of the scene, so it takes no reference on the scene.
class HL_API ScopedUndoGroup {
public:
    ScopedUndoGroup() = default;
    ScopedUndoGroup(Scene* scene, hl::String redoText, hl::String undoText);
    ScopedUndoGroup(const ScopedUndoGroup&) = delete;
    ScopedUndoGroup& operator=(const ScopedUndoGroup&) = delete;
    ~ScopedUndoGroup() { close(); }

    /// Closes the group held so far, then opens one on scene (nothing for a null scene).
    void open(Scene* scene, hl::String redoText, hl::String undoText);
    void close();

private:
    Scene* m_scene = nullptr;
    hl::String m_redoText;
    hl::String m_undoText;
};

/// The undo store of one scene. Every list operation takes the mutex given at construction (the
/// scene's undo mutex), so edits on several threads keep the lists consistent. Groups that leave
/// the store for good (trimmed by the limit, or a redo list a new edit ends) hand the removed
/// nodes that only they could restore back to the scene to be freed, outside that mutex.
class HL_API UndoStack {
public:
    UndoStack(Scene* scene, std::recursive_mutex& mutex);
    ~UndoStack();

    void enable() { m_enabled.exchange(1); }
    void disable() { m_enabled.exchange(0); }
    bool enabled() const { return m_enabled.load() == 1; }
    bool busy() const { return m_busy.load() != 0; }
    int64_t limit() const;
    /// Stores the limit and trims the oldest groups down to it (n >= 0).
    void setLimit(int64_t n);
    /// Deletes every group of both lists; an open group is closed first.
    void clear();
    /// Lock-free: observers told under the scene's locks ask these, and the undo mutex is held
    /// while a replay tells them.
    bool canUndo() const { return m_undoCount.load() > 0; }
    bool canRedo() const { return m_redoCount.load() > 0; }
    /// Replays count groups (0: all); false when there is nothing to replay.
    bool undo(uint64_t count);
    bool redo(uint64_t count);
    hl::StringVector undoList() const;
    hl::StringVector redoList() const;
    /// Opens a group (nested groups join the outer one); returns the depth.
    int32_t pushGroup();
    /// Closes a group, setting its texts (when not empty) at the outermost level; returns the
    /// depth.
    int32_t popGroup(const hl::String& redoText, const hl::String& undoText);
    int32_t depth() const { return m_depth.load(); }
    uint64_t undoCount() const { return m_undoCount.load(); }

    void recordAttrChange(Input* input, const Value& before);
    void recordConnect(Input* input, Output* after, Output* before);
    void recordNodeAdded(Node* node);
    void recordNodeRemoved(Node* node);
    void recordElementRemoved(Input* element, const RemovedElement& removed);
    /// An array element appended inside an open group.
    void recordElementAdded(Input* element);
    /// Takes ownership of action; groups it as described by the two texts.
    void push(std::unique_ptr<Action> action, const hl::String& redoText,
              const hl::String& undoText);
    /// Drops from nodes every node that an action still held by either list refers to.
    void keepReferenced(std::vector<Node*>& nodes) const;

private:
    bool recording() const;
    bool replay(bool undoing, uint64_t count);
    /// Adds action to the open group, or as a group of its own; called with the mutex held.
    void append(std::unique_ptr<Action> action, const hl::String& redoText,
                const hl::String& undoText);
    /// Drops the open group state; the group itself stays wherever it is.
    using GroupList = std::vector<std::unique_ptr<UndoGroup>>;
    void closeOpenGroup();
    /// Moves the oldest groups beyond the limit to dropped.
    void trimToLimit(GroupList& dropped);
    /// Frees groups that left the store; called without the mutex held.
    void release(GroupList& dropped);
    /// Mirrors the lists' sizes into the counters; called with the mutex held.
    void publishCounts();

    Scene* m_scene;
    std::recursive_mutex& m_mutex;
    std::atomic<int32_t> m_enabled{0};
    std::atomic<int32_t> m_busy{0};
    int64_t m_limit = -1;
    std::atomic<int32_t> m_depth{0};
    UndoGroup* m_open = nullptr;
    GroupList m_undo;
    GroupList m_redo;
    std::atomic<uint64_t> m_undoCount{0};
    std::atomic<uint64_t> m_redoCount{0};
};

}  // namespace hl::korvel_sdk::impl
