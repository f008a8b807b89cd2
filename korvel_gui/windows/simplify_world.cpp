// Flattening of transform chains: the fold of a middle transform into its only child, the
// unhooking of empty transforms, and the deep comparisons that decide whether a fold keeps the
// look of the scene.
#include "korvel_gui/windows/simplify_world.h"

#include <set>
#include <unordered_map>
#include <utility>

#include "korvel_sdk/attr_type.h"

namespace hl::gui {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::NodeVector;
using hl::korvel_sdk::Scene;

namespace {

const char* const kUndoText = "Undo simplify nodes";
const char* const kRedoText = "Redo simplify nodes";

using NodeKey = const void*;
using PairSet = std::set<std::pair<NodeKey, NodeKey>>;

NodeKey keyOf(const Node& node) { return node.impl(); }

// The matrix input of the first step; with `create` the step is added when there is none.
Input transformOf(const Node& node, bool create) {
    Input steps = node.input("steps");
    if (!steps) return Input();
    if (steps.inputCount() == 0 && !(create && steps.appendElement())) return Input();
    return steps.input(uint64_t(0)).input("xform");
}

// A transform without a step stands still.
hl::korvel_sdk::Mat4 localMatrix(const Node& node) {
    const Input matrix = transformOf(node, false);
    return matrix ? matrix.asMat4() : hl::korvel_sdk::Mat4::identity();
}

bool inputsEqualIn(const Input& a, const Input& b, PairSet& seen);

// A pair met again while it is being compared counts as equal: a reference cycle adds nothing
// the first visit does not already compare.
bool nodesEqualIn(const Node& a, const Node& b, PairSet& seen) {
    if (a == b) return true;
    if (a.isNull() || b.isNull()) return false;
    if (a.inputCount() != b.inputCount()) return false;
    if (!seen.insert({keyOf(a), keyOf(b)}).second) return true;
    const uint64_t count = a.inputCount();
    for (uint64_t i = 0; i < count; ++i) {
        if (!inputsEqualIn(a.input(i), b.input(i), seen)) return false;
    }
    return true;
}

bool inputsEqualIn(const Input& a, const Input& b, PairSet& seen) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case AttrType::Bool: return a.asBool() == b.asBool();
        case AttrType::Int: return a.asInt() == b.asInt();
        case AttrType::UInt: return a.asUInt() == b.asUInt();
        case AttrType::Real: return a.asReal() == b.asReal();
        // The value types compare their double components within 1e-12.
        case AttrType::Vec2: return a.asVec2() == b.asVec2();
        case AttrType::Vec3: return a.asVec3() == b.asVec3();
        case AttrType::Vec4: return a.asVec4() == b.asVec4();
        case AttrType::Pos2: return a.asPos2() == b.asPos2();
        case AttrType::Pos3: return a.asPos3() == b.asPos3();
        case AttrType::Quat: return a.asQuat() == b.asQuat();
        case AttrType::Rgba: return a.asRgba() == b.asRgba();
        case AttrType::Mat3: return a.asMat3() == b.asMat3();
        case AttrType::Mat4: return a.asMat4() == b.asMat4();
        case AttrType::String: return a.asString() == b.asString();
        case AttrType::Node: return nodesEqualIn(a.asNode(), b.asNode(), seen);
        case AttrType::Array:
        case AttrType::Object: {
            // Counts first: a one-material array must not equal a three-material one.
            const uint64_t count = a.inputCount();
            if (count != b.inputCount()) return false;
            for (uint64_t i = 0; i < count; ++i) {
                if (!inputsEqualIn(a.input(i), b.input(i), seen)) return false;
            }
            return true;
        }
        default: return true;
    }
}

// How many "children" entries of the scene's transforms refer to each node.
std::unordered_map<NodeKey, int> parentCounts(Scene scene) {
    std::unordered_map<NodeKey, int> counts;
    for (const Node& node : scene.nodes(hl::String("xform"), false)) {
        const Input children = node.input("children");
        const uint64_t count = children.inputCount();
        for (uint64_t i = 0; i < count; ++i) {
            const Node child = children.input(i).asNode();
            if (child) ++counts[keyOf(child)];
        }
    }
    return counts;
}

// The node's input of that name, or a null one without a line in the log when it has none.
Input optionalInput(const Node& node, const char* name) {
    return node.hasInput(hl::String(name)) ? node.input(name) : Input();
}

bool materialsAgree(const Node& q, const Node& b) {
    const Input qMaterial = optionalInput(q, "material");
    const Input bMaterial = optionalInput(b, "material");
    const bool qHas = !qMaterial.asNode().isNull();
    const bool bHas = !bMaterial.asNode().isNull();
    if (qHas && !bHas) return false;
    if (qHas && bHas && !inputsEqual(bMaterial, qMaterial)) return false;
    return inputsEqual(optionalInput(b, "materials"), optionalInput(q, "materials")) &&
           optionalInput(b, "visibility").asString() == optionalInput(q, "visibility").asString() &&
           inputsEqual(optionalInput(b, "renderFlags"), optionalInput(q, "renderFlags")) &&
           inputsEqual(optionalInput(b, "channels"), optionalInput(q, "channels"));
}

// Pass 1: P -> Q -> B becomes P -> B with Q's matrix folded into B's.
void foldChains(Scene scene, const NodeVector& nodes) {
    std::unordered_map<NodeKey, int> counts = parentCounts(scene);
    // A node under several transforms is instanced: folding into it would move its other uses.
    const auto shared = [&](const Node& node) {
        const auto it = counts.find(keyOf(node));
        return it != counts.end() && it->second > 1;
    };
    // A bypassed node is out of the hierarchy: folding below it would move what its former
    // parent now holds.
    std::set<NodeKey> bypassed;
    for (const Node& p : nodes) {
        if (!isPlainTransform(p) || bypassed.count(keyOf(p))) continue;
        Input children = p.input("children");
        for (uint64_t i = 0; i < children.inputCount(); ++i) {
            Input entry = children.input(i);
            const Node q = entry.asNode();
            if (!isPlainTransform(q) || shared(q)) continue;
            const Input qChildren = q.input("children");
            if (qChildren.inputCount() != 1) continue;
            const Node b = qChildren.input(uint64_t(0)).asNode();
            if (!isPlainTransform(b) || shared(b)) continue;
            if (!materialsAgree(q, b)) continue;

            const hl::korvel_sdk::Mat4 mq = localMatrix(q);
            const hl::korvel_sdk::Mat4 mb = localMatrix(b);
            entry.set(qChildren.input(uint64_t(0)));
            Input bMatrix = transformOf(entry.asNode(), true);
            bMatrix.set(mb * mq);
            {
                Scene::DisableEvents quiet(scene);
                Input meta = bMatrix.meta(hl::String(), AttrType::Null);
                for (const char* member : {"pos", "rot", "sca"}) meta.removeInput(member);
            }
            // Q is out of the hierarchy; B keeps its one live parent, now P.
            counts[keyOf(q)] = 0;
            bypassed.insert(keyOf(q));
        }
    }
}

// Pass 2: plain transforms without children are unhooked from plain parents. The entry is
// emptied as the SDK's own unparenting does: an element removal is no undoable change, so undo
// would lose the child.
void unhookEmpty(const NodeVector& nodes) {
    for (const Node& p : nodes) {
        if (!isPlainTransform(p)) continue;
        Input children = p.input("children");
        for (uint64_t i = 0; i < children.inputCount(); ++i) {
            Input entry = children.input(i);
            const Node child = entry.asNode();
            if (isPlainTransform(child) && child.input("children").inputCount() == 0)
                entry.set(Node());
        }
    }
}

}  // namespace

bool isPlainTransform(const Node& node) {
    return node && node.isTypeOf(hl::String("xform")) && !node.isTypeOf(hl::String("instancer")) &&
           !node.isTypeOf(hl::String("reference"));
}

bool nodesEqual(const Node& a, const Node& b) {
    PairSet seen;
    return nodesEqualIn(a, b, seen);
}

bool inputsEqual(const Input& a, const Input& b) {
    PairSet seen;
    return inputsEqualIn(a, b, seen);
}

void simplifyNodes(const NodeVector& nodes) {
    if (nodes.empty()) return;
    Scene scene = nodes.front().scene();
    Scene::UndoScope undo(scene, kRedoText, kUndoText);
    Scene::EventScope events(scene);
    foldChains(scene, nodes);
    unhookEmpty(nodes);
}

void simplifyWorld(Scene scene) {
    if (scene.isNull()) return;
    Scene::UndoScope undo(scene, kRedoText, kUndoText);
    Scene::EventScope events(scene);
    simplifyNodes(scene.stateDependencies({"xform", "geometry"}, true));
}

}  // namespace hl::gui
