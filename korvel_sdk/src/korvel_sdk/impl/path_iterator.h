#pragma once

#include <atomic>
#include <vector>

#include "hl/string_vector.h"
#include "korvel_sdk/interfaces/i_path.h"

namespace hl::korvel_sdk::impl {

class Node;
class Path;

/// The paths from a start node down the "children" arrays of xforms, collected at construction,
/// either to every descendant of given types or to one target node. Starts with one reference.
class HL_API PathIterator : public interfaces::IPathIterator {
public:
    /// Paths to every descendant whose type is one of types (every descendant for none).
    PathIterator(Node* start, hl::StringVector types, bool visibleOnly, bool firstOnly);
    /// Paths to the target node, compared by identity.
    PathIterator(Node* start, Node* target, bool visibleOnly, bool firstOnly);

    void incRef() override;
    void decRef() override;

    uint64_t count() const override { return m_paths.size(); }
    bool contains(const interfaces::IPath* path) const override;
    bool contains(const interfaces::INode* node) const override;
    interfaces::IPath* first() override;
    interfaces::IPath* next() override;

protected:
    ~PathIterator() override;

private:
    void collect(Node* start, bool visibleOnly);
    /// Walks down from start; never descends into a node already on the path.
    void walk(Node* start);
    /// Whether the walk may stop: first-only and a path is collected.
    bool done() const { return m_firstOnly && !m_paths.empty(); }
    bool wanted(Node* node) const;

    std::atomic<int32_t> m_refs{1};
    hl::StringVector m_types;
    Node* m_target = nullptr;
    bool m_targetMode = false;
    bool m_firstOnly = false;
    std::vector<Path*> m_paths;
    int64_t m_cursor = -1;
};

}  // namespace hl::korvel_sdk::impl
