#pragma once

#include "rara/MFnBase.h"
#include "rara/MPlug.h"
#include "rara/MTypeId.h"

class MPxNode;
class MDagPath;

/// Access to a dependency node.
class RARA_API MFnDependencyNode : public MFnBase {
public:
    MFnDependencyNode() = default;
    explicit MFnDependencyNode(const MObject& node, MStatus* status = nullptr);
    MFn::Type type() const override { return MFn::kDependencyNode; }

    MString name(MStatus* status = nullptr) const;
    /// Renames the node; a name ending in "#" gets the lowest free number in its place. A name
    /// another node holds is refused.
    MString setName(const MString& name, bool createNamespace = false, MStatus* status = nullptr);
    MString typeName(MStatus* status = nullptr) const;
    MTypeId typeId(MStatus* status = nullptr) const;
    MUuid uuid(MStatus* status = nullptr) const;
    MPxNode* userNode(MStatus* status = nullptr) const;
    /// A plug of the node's attribute of that long or short name (children included).
    MPlug findPlug(const MString& name, bool wantNetworkedPlug, MStatus* status = nullptr) const;
    MPlug findPlug(const MObject& attribute, bool wantNetworkedPlug,
                   MStatus* status = nullptr) const;
    MObject attribute(const MString& name, MStatus* status = nullptr) const;
    unsigned int attributeCount(MStatus* status = nullptr) const;
    MObject attribute(unsigned int index, MStatus* status = nullptr) const;
    bool hasAttribute(const MString& name, MStatus* status = nullptr) const;
    /// Adds a dynamic attribute to this node only.
    MStatus addAttribute(const MObject& attribute);
    /// Removes a dynamic attribute of this node, breaking its connections first; the type's
    /// own attributes cannot be removed.
    MStatus removeAttribute(const MObject& attribute);
    MStatus setIcon(const MString& filename);
    MString icon(MStatus* status = nullptr) const;
};

/// A list of nodes, found by name or id.
class RARA_API MSelectionList {
public:
    MStatus add(const MString& name);
    MStatus add(const MUuid& uuid);
    MStatus add(const MObject& node);
    /// A DAG path: its node, and the path for getDagPath.
    MStatus add(const MDagPath& path);
    unsigned int length() const { return static_cast<unsigned int>(items_.size()); }
    MStatus getDependNode(unsigned int index, MObject& node) const;
    /// Fails for an item that was not added as a path.
    MStatus getDagPath(unsigned int index, MDagPath& path) const;
    MStatus clear() {
        items_.clear();
        paths_.clear();
        return MS::kSuccess;
    }

private:
    std::vector<MObject> items_;
    std::vector<std::vector<std::shared_ptr<rara_host::detail::NodeEntity>>> paths_;  // per item
    std::vector<bool> isPath_;
};

/// Every live node in creation order, optionally only those having a function set.
class RARA_API MItDependencyNodes {
public:
    explicit MItDependencyNodes(MFn::Type filter = MFn::kInvalid, MStatus* status = nullptr);
    bool isDone(MStatus* status = nullptr) const {
        if (status) *status = MS::kSuccess;
        return position_ >= nodes_.size();
    }
    MStatus next();
    MStatus reset();
    MObject thisNode(MStatus* status = nullptr) const;
    MObject item(MStatus* status = nullptr) const { return thisNode(status); }

private:
    MFn::Type filter_;
    std::vector<MObject> nodes_;
    size_t position_ = 0;
};
