// Widened dirty propagation: a change on these nodes reaches the nodes that use them through a
// message connection, and a change of the file naming drops the cached picture.

#include <cstring>

#include "rara/MFnDependencyNode.h"
#include "rara_node_types.h"

namespace hl::korvel_rara::nodes {

namespace {

bool namesImageFile(const MPlug& plug) {
    const MString name = plug.partialName();
    for (const char* n : {"path", "dir", "file", "ext", "colorSpace"}) {
        if (std::strcmp(name.asUTF8(), n) == 0) return true;
    }
    return false;
}

// The node's own message plug is its output to its users; dirtying it forwards nothing.
template <class Type>
MStatus forwardMessage(Type& node, const MPlug& plug, MPlugArray& affected, bool resetCache) {
    const MFnDependencyNode fn(node.thisMObject());
    const MPlug message = fn.findPlug("message", true);
    if (plug == message) return MStatus();
    if constexpr (requires { node.imagePath; }) {
        if (resetCache && namesImageFile(plug)) {
            node.imagePath = "dirty";
            node.image.release();
            node.imageWidth = 0;
            node.imageHeight = 0;
        }
    }
    affected.append(message);
    return node.MPxNode::setDependentsDirty(plug, affected);
}

}  // namespace

MStatus korvelBumpMap::setDependentsDirty(const MPlug& plug, MPlugArray& affected) {
    return forwardMessage(*this, plug, affected, true);
}

MStatus korvelFileTexture::setDependentsDirty(const MPlug& plug, MPlugArray& affected) {
    return forwardMessage(*this, plug, affected, true);
}

MStatus korvelNormalMap::setDependentsDirty(const MPlug& plug, MPlugArray& affected) {
    return forwardMessage(*this, plug, affected, true);
}

MStatus korvelLayer::setDependentsDirty(const MPlug& plug, MPlugArray& affected) {
    return forwardMessage(*this, plug, affected, false);
}

MStatus korvelScattering::setDependentsDirty(const MPlug& plug, MPlugArray& affected) {
    return forwardMessage(*this, plug, affected, false);
}

MStatus korvelThinFilm::setDependentsDirty(const MPlug& plug, MPlugArray& affected) {
    return forwardMessage(*this, plug, affected, false);
}

MStatus korvelInputImagePath::setDependentsDirty(const MPlug& plug, MPlugArray& affected) {
    const MObject* names[3] = {nullptr, nullptr, nullptr};
    const char* keys[3] = {"dir", "file", "ext"};
    for (int i = 0; i < 3; ++i) {
        if (const auto* e = attr().find(keys[i])) names[i] = &e->value;
    }
    const MFnDependencyNode fn(thisMObject());
    const MPlug message = fn.findPlug("message", true);
    if (!message.isNull()) {
        const MObject attribute = plug.attribute();
        for (const MObject* name : names) {
            if (name != nullptr && !name->isNull() && attribute == *name) {
                affected.append(message);
                break;
            }
        }
    }
    return MPxNode::setDependentsDirty(plug, affected);
}

}  // namespace hl::korvel_rara::nodes
