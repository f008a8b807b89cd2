/*
 * Describes a node's Viewport 2.0 shading as a named fragment plus a list that ties its parameters
 * to node attributes. An override fills the list in getCustomMappings and gets it back, read-only,
 * with the shader in updateShader. MDrawRegistry takes plain function pointers that make an
 * override for a node.
 */
#pragma once

#include <vector>

#include "rara/MPlug.h"

namespace MHWRender {

class MShaderInstance;

// Each API is one bit, so kAllDevices is 1 | 2 | 4 = 7. Or-ing two values yields an int, which
// needs a cast back to DrawAPI.
enum DrawAPI { kNone = 0, kOpenGL = 1, kDirectX11 = 2, kOpenGLCoreProfile = 4, kAllDevices = 7 };

/// Binds a fragment parameter to a node attribute.
class RARA_API MAttributeParameterMapping {
public:
    MAttributeParameterMapping(const MString& parameterName, const MString& attributeName,
                               bool allowConnection, bool allowRename)
        : parameterName_(parameterName),
          attributeName_(attributeName),
          allowConnection_(allowConnection),
          allowRename_(allowRename) {}
    const MString& parameterName() const { return parameterName_; }
    const MString& attributeName() const { return attributeName_; }
    bool allowConnection() const { return allowConnection_; }
    bool allowRename() const { return allowRename_; }
    /// The parameter's name inside the built shader; empty until the host resolves it.
    const MString& resolvedParameterName() const { return resolvedParameterName_; }

    // Layer internals.
    void setResolvedParameterName(const MString& name) { resolvedParameterName_ = name; }

private:
    MString parameterName_, attributeName_, resolvedParameterName_;
    bool allowConnection_, allowRename_;
};

class RARA_API MAttributeParameterMappingList {
public:
    // Stores a copy and refuses nothing: a second mapping of the same parameter is kept, though
    // findByParameterName returns the first. Growth may move the items, so pointers obtained
    // earlier from getMapping must not be used afterwards.
    void append(const MAttributeParameterMapping& m) { items_.push_back(m); }
    unsigned int length() const { return static_cast<unsigned int>(items_.size()); }
    // The pointer refers into the list itself. With two mappings, index 2 gives null.
    const MAttributeParameterMapping* getMapping(unsigned int i) const {
        return i < items_.size() ? &items_[i] : nullptr;
    }
    /// The first mapping of that fragment parameter, or null.
    const MAttributeParameterMapping* findByParameterName(const MString& name) const;
    void clear() { items_.clear(); }

private:
    std::vector<MAttributeParameterMapping> items_;
};

/// A node's Viewport 2.0 shading; every slot has a base answer.
class RARA_API MPxShadingNodeOverride {
public:
    explicit MPxShadingNodeOverride(const MObject& node) : node_(node) {}
    // Virtual because creators hand overrides out as base pointers, and deleting one through such
    // a pointer must run the derived destructor.
    virtual ~MPxShadingNodeOverride() = default;
    // The base answer is the single bit kOpenGL (1); it does not include kOpenGLCoreProfile (4),
    // so an override that supports other APIs must return their bits too.
    virtual DrawAPI supportedDrawAPIs() const { return kOpenGL; }
    virtual bool allowConnections() const { return true; }
    // The one slot without a base body; a class that leaves it out stays abstract and no creator
    // can make it.
    virtual MString fragmentName() const = 0;
    virtual void getCustomMappings(MAttributeParameterMappingList& mappings);
    virtual MString outputForConnection(const MPlug& sourcePlug, const MPlug& destinationPlug);
    virtual bool valueChangeRequiresFragmentRebuild(const MPlug* plug) const;
    virtual void updateDG() {}
    virtual void updateShader(MShaderInstance& shader,
                              const MAttributeParameterMappingList& mappings) {
        (void)shader;
        (void)mappings;
    }
    const MObject& shadedNode() const { return node_; }

private:
    // Shares ownership of the node's entity, so a non-null value does not prove that the node
    // still exists; MObjectHandle::isValid tells that.
    MObject node_;
};

class RARA_API MPxSurfaceShadingNodeOverride : public MPxShadingNodeOverride {
public:
    explicit MPxSurfaceShadingNodeOverride(const MObject& node) : MPxShadingNodeOverride(node) {}
    virtual MString primaryColorParameter() const { return MString(); }
    virtual MString transparencyParameter() const { return MString(); }
    virtual MString bumpAttribute() const { return MString(); }
};

/// Override creators by draw classification and registrant id.
class RARA_API MDrawRegistry {
public:
    using ShadingNodeOverrideCreator = MPxShadingNodeOverride* (*)(const MObject&);
    using SurfaceShadingNodeOverrideCreator = MPxSurfaceShadingNodeOverride* (*)(const MObject&);
    /// A repeated (classification, registrant) pair fails.
    static MStatus registerShadingNodeOverrideCreator(const MString& drawClassification,
                                                      const MString& registrantId,
                                                      ShadingNodeOverrideCreator creator);
    static MStatus deregisterShadingNodeOverrideCreator(const MString& drawClassification,
                                                        const MString& registrantId);
    // Separate from the call above because a pointer to a function returning the derived type does
    // not convert to ShadingNodeOverrideCreator.
    static MStatus registerSurfaceShadingNodeOverrideCreator(
        const MString& drawClassification, const MString& registrantId,
        SurfaceShadingNodeOverrideCreator creator);
    static MStatus deregisterSurfaceShadingNodeOverrideCreator(const MString& drawClassification,
                                                               const MString& registrantId);
};

}  // namespace MHWRender
