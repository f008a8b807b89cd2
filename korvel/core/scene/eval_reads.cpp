#include "korvel/core/scene/eval_reads.h"

#include <vector>

#include "korvel/core/scene/eval_input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/projection.h"

namespace hl::korvel {

namespace {

using korvel_sdk::Input;
using korvel_sdk::Node;

constexpr uint8_t kTextureReads = kEvalReadsObject | kEvalReadsUvs;
// A texture placed by a projection other than the surface's UVs reads the point, its normal,
// the object's transform and bounds (and the camera, which the record always carries).
constexpr uint8_t kProjectionReads =
    kEvalReadsTransform | kEvalReadsPosition | kEvalReadsFrame | kEvalReadsBounds | kEvalReadsUvs;
// Beyond any graph a material is built from: such a network reads everything.
constexpr size_t kMaxNodes = 4096;

// Built-in node types whose Eval reads at most the object (a colour variation by the key, the
// node above the leaf) and the UV sets; what their connected inputs read is added on its own.
// The exact type: a derived type has its own Eval.
constexpr const char* kTextureTypes[] = {"fileTexture", "texform", "defaultUVs", "namedUV",
                                         "color"};

bool knownTexture(const hl::String& type) {
    for (const char* known : kTextureTypes) {
        if (type == hl::String(known)) return true;
    }
    return false;
}

// A 3-D texture projects unless its stored projection is the surface's UVs.
bool projects(const Node& node) {
    if (!node.isTypeOf(hl::String("texture3d"))) return false;
    if (!node.hasInput(hl::String("projection"))) return false;
    const Input projection = node.input("projection");
    return projection.connected() ||
           korvel_sdk::impl::projectionModeFromString(projection.asString(false)) !=
               korvel_sdk::impl::ProjectionMode::Surface;
}

class NetworkWalk {
public:
    uint8_t reads = 0;

    void node(const Node& n) {
        if (reads == kEvalReadsAll || n.isNull()) return;
        for (const void* seen : visited_) {
            if (seen == n.impl()) return;
        }
        if (visited_.size() >= kMaxNodes || !knownTexture(n.type())) {
            reads = kEvalReadsAll;
            return;
        }
        visited_.push_back(n.impl());
        reads |= kTextureReads;
        if (projects(n)) reads |= kProjectionReads;
        for (uint64_t i = 0, count = n.inputCount(); i < count; ++i) input(n.input(i));
        // A texform's automatic aspect evaluates the aspect of a texture it feeds.
        if (n.hasOutput(hl::String("outUV"))) {
            const korvel_sdk::Output uv = n.output("outUV");
            for (uint64_t k = 0, count = uv.inputCount(); k < count; ++k) {
                const Node fed = uv.input(k).node();
                if (fed && fed.hasOutput(hl::String("outAspect"))) node(fed);
            }
        }
    }

    void input(const Input& in) {
        if (in.isNull()) return;
        if (in.connected()) node(in.output().node());
        for (uint64_t i = 0, count = in.inputCount(); i < count; ++i) input(in.input(i));
    }

private:
    std::vector<const void*> visited_;
};

}  // namespace

uint8_t evalReadsOf(const Input& input) {
    if (input.isNull()) return 0;
    if (!input.connected()) return kEvalReadsUvs;
    NetworkWalk walk;
    walk.node(input.output().node());
    // An output without a node evaluates nothing.
    return walk.reads;
}

}  // namespace hl::korvel
