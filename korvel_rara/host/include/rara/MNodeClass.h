#pragma once

#include "rara/MObject.h"
#include "rara/MString.h"
#include "rara/MTypeId.h"

/// A node class: the host's own or a registered plug-in type.
class RARA_API MNodeClass {
public:
    explicit MNodeClass(const MString& typeName);
    explicit MNodeClass(const MTypeId& typeId);
    /// "" for an unknown class.
    MString typeName() const;
    MString className() const;
    MTypeId typeId() const;
    bool hasAttribute(const MString& name, MStatus* status = nullptr) const;
    MObject attribute(const MString& name, MStatus* status = nullptr) const;
    /// Adds an attribute that every node of the class carries, existing nodes included.
    MStatus addExtensionAttribute(const MObject& attribute) const;

private:
    MString typeName_;
};
