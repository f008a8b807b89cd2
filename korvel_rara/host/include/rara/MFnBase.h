#pragma once

#include "rara/MObject.h"
#include "rara/MStatus.h"

/// Base of every function set: the object it is attached to.
class RARA_API MFnBase {
public:
    MFnBase() = default;
    virtual ~MFnBase() = default;
    MObject object(MStatus* status = nullptr) const;
    /// Attaches to an object; fails with kInvalidParameter when the object is not of the set's
    /// type.
    virtual MStatus setObject(const MObject& object);
    virtual MFn::Type type() const { return MFn::kBase; }

protected:
    bool attachable(const MObject& o) const { return o.hasFn(type()); }
    MObject object_;
};
