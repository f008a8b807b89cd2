#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "rara/MObject.h"
#include "rara/MString.h"

class MDataHandle;
class MPlugArray;

namespace rara_host::detail {
struct NodeEntity;
struct AttrEntity;
/// One step of a plug's path: an attribute and, for an array element, its logical index.
struct PlugStep {
    AttrEntity* attr = nullptr;
    int index = -1;
    bool operator==(const PlugStep& o) const { return attr == o.attr && index == o.index; }
};
}  // namespace rara_host::detail

/// A node's attribute, or an element or child of one.
class RARA_API MPlug {
public:
    MPlug() = default;
    MPlug(const MObject& node, const MObject& attribute);

    bool isNull(MStatus* status = nullptr) const;
    MObject attribute(MStatus* status = nullptr) const;
    MObject node(MStatus* status = nullptr) const;
    /// "node.attr[i]": long names, array indices, the parents of array elements.
    MString name(MStatus* status = nullptr) const;
    MString partialName(bool includeNodeName = false, bool includeNonMandatoryIndices = false,
                        bool includeInstancedIndices = false, bool useAlias = false,
                        bool useFullAttributePath = false, bool useLongNames = false,
                        MStatus* status = nullptr) const;

    bool isArray(MStatus* status = nullptr) const;
    bool isElement(MStatus* status = nullptr) const;
    bool isCompound(MStatus* status = nullptr) const;
    bool isChild(MStatus* status = nullptr) const;
    /// The compound plug above a child plug; null for any other.
    MPlug parent(MStatus* status = nullptr) const;
    MPlug child(unsigned int index, MStatus* status = nullptr) const;
    MPlug child(const MObject& attribute, MStatus* status = nullptr) const;
    unsigned int numChildren(MStatus* status = nullptr) const;
    /// The array plug of an element plug.
    MPlug array(MStatus* status = nullptr) const;
    unsigned int logicalIndex(MStatus* status = nullptr) const;
    /// The element with that logical index; it comes into being when written or connected.
    MPlug elementByLogicalIndex(unsigned int index, MStatus* status = nullptr) const;
    MPlug elementByPhysicalIndex(unsigned int index, MStatus* status = nullptr) const;
    MPlug operator[](unsigned int logicalIndex) const {
        return elementByLogicalIndex(logicalIndex);
    }
    unsigned int numElements(MStatus* status = nullptr) const;
    unsigned int numConnectedElements(MStatus* status = nullptr) const;
    MPlug connectionByPhysicalIndex(unsigned int index, MStatus* status = nullptr) const;
    /// Whether the plug is the source or destination of a connection.
    bool isConnected(MStatus* status = nullptr) const;
    bool isDestination(MStatus* status = nullptr) const;
    bool isSource(MStatus* status = nullptr) const;
    bool connectedTo(MPlugArray& plugs, bool asDst, bool asSrc, MStatus* status = nullptr) const;

    MStatus getValue(bool& v) const;
    MStatus getValue(char& v) const;
    MStatus getValue(short& v) const;
    MStatus getValue(int& v) const;
    MStatus getValue(float& v) const;
    MStatus getValue(double& v) const;
    MStatus getValue(MString& v) const;
    /// String data for a string plug, numeric data for a numeric compound plug.
    MStatus getValue(MObject& v) const;
    MStatus setValue(bool v);
    MStatus setValue(char v);
    MStatus setValue(short v);
    MStatus setValue(int v);
    MStatus setValue(float v);
    MStatus setValue(double v);
    MStatus setValue(const MString& v);
    MStatus setValue(const char* v) { return setValue(MString(v)); }
    MStatus setValue(const MObject& v);

    bool asBool(MStatus* status = nullptr) const;
    int asInt(MStatus* status = nullptr) const;
    float asFloat(MStatus* status = nullptr) const;
    double asDouble(MStatus* status = nullptr) const;
    MString asString(MStatus* status = nullptr) const;

    /// A copy of the plug's value; give it back with setMDataHandle.
    MDataHandle asMDataHandle(MStatus* status = nullptr) const;
    MStatus setMDataHandle(const MDataHandle& handle);

    bool operator==(const MPlug& o) const;
    bool operator!=(const MPlug& o) const { return !(*this == o); }

    // Layer internals.
    MPlug(std::shared_ptr<rara_host::detail::NodeEntity> node,
          std::vector<rara_host::detail::PlugStep> path)
        : node_(std::move(node)), path_(std::move(path)) {}
    const std::shared_ptr<rara_host::detail::NodeEntity>& nodeEntity() const { return node_; }
    const std::vector<rara_host::detail::PlugStep>& path() const { return path_; }
    rara_host::detail::AttrEntity* leaf() const {
        return path_.empty() ? nullptr : path_.back().attr;
    }

private:
    std::shared_ptr<rara_host::detail::NodeEntity> node_;
    std::vector<rara_host::detail::PlugStep> path_;
};

class RARA_API MPlugArray {
public:
    MPlugArray() = default;
    unsigned int length() const { return static_cast<unsigned int>(items_.size()); }
    MStatus append(const MPlug& p) {
        items_.push_back(p);
        return MS::kSuccess;
    }
    MStatus clear() {
        items_.clear();
        return MS::kSuccess;
    }
    const MPlug& operator[](unsigned int i) const { return items_[i]; }
    MPlug& operator[](unsigned int i) { return items_[i]; }

private:
    std::vector<MPlug> items_;
};

/// Queued graph edits, carried out by doIt in order.
class RARA_API MDGModifier {
public:
    MDGModifier() = default;
    virtual ~MDGModifier() = default;
    MStatus connect(const MPlug& source, const MPlug& destination);
    MStatus disconnect(const MPlug& source, const MPlug& destination);
    /// Carries out the queued edits; stops at the first that fails and returns its status.
    MStatus doIt();

private:
    struct Edit {
        bool connect;
        MPlug source, destination;
    };
    std::vector<Edit> edits_;
};
