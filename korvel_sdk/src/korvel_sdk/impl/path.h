#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "korvel_sdk/interfaces/i_path.h"
#include "korvel_sdk/value_types.h"

namespace hl::korvel_sdk::impl {

class Node;

/// A scene-graph path: root first, leaf last, each node referenced. Starts with one reference.
class HL_API Path : public interfaces::IPath {
public:
    /// One motion step of an xform: a time and its local matrix.
    struct Step {
        double time = 0;
        Mat4 xform = Mat4::identity();
    };
    using StepLists = std::vector<std::vector<Step>>;

    Path();

    void incRef() override;
    void decRef() override;

    hl::String path() const override { return m_text; }
    uint64_t hash() const override { return m_text.hash(); }
    bool dirty() const override;
    uint64_t count() const override { return m_nodes.size(); }
    bool contains(const interfaces::INode* node) const override;
    interfaces::INode* root() const override;
    interfaces::INode* leaf() const override;
    interfaces::INode* parent(uint64_t n) const override;
    Mat4 transform(double time, uint64_t instance) const override;
    bool visible() const override;
    interfaces::INode* material() const override;
    interfaces::INode* subdivision() const override;

    /// Takes a reference on the node and appends it and its name.
    void append(Node* node);
    /// A new path of these nodes, each referenced, its text built once.
    static Path* of(const std::vector<Node*>& nodes);
    /// The same nodes (referenced again), a copy of the step lists and the same text.
    Path* clone() const;
    /// One world matrix per instance of the instancers on the path (first motion step).
    std::vector<Mat4> instanceTransforms() const;
    /// The nodes, root first (borrowed).
    const std::vector<Node*>& nodeList() const { return m_nodes; }
    /// Builds the step lists now (before rendering), so render threads only read them.
    void prepare() const;

    /// The matrix of a step list at a time: the bracketing steps interpolated; a time outside
    /// the steps clamps to the first or last step. False for an empty list.
    static bool stepAt(const std::vector<Step>& steps, double time, Mat4& out);
    /// Translation and scale blended linearly, rotation by spherical interpolation.
    static Mat4 interpolate(const Mat4& a, const Mat4& b, double f);

protected:
    ~Path() override;

private:
    std::shared_ptr<const StepLists> steps() const;
    std::shared_ptr<const StepLists> buildSteps() const;
    interfaces::INode* inForce(const char* inputName, const char* typeName) const;

    std::atomic<int32_t> m_refs{1};
    std::vector<Node*> m_nodes;
    // Replaced whole under the lock, never changed in place: render threads keep reading the
    // list they took while a rebuild goes on.
    mutable std::mutex m_stepsLock;
    mutable std::shared_ptr<const StepLists> m_steps;
    hl::String m_text;
};

/// The instance matrices of an "instances" buffer, converted by its element type (16
/// components per matrix).
HL_API std::vector<Mat4> instanceMatrices(const hl::BufRef& buffer);

}  // namespace hl::korvel_sdk::impl

HL_C_API int64_t impl_pathInstanceCount();
HL_C_API int64_t impl_pathiteratorInstanceCount();
