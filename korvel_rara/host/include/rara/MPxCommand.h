#pragma once

#include "rara/MString.h"
#include "rara/MSyntax.h"

namespace rara_host::detail {
struct CommandAccess;
}

/// A plug-in command: the host makes one with the registered creator for every call.
class RARA_API MPxCommand {
public:
    MPxCommand() = default;
    virtual ~MPxCommand() = default;
    virtual MStatus doIt(const MArgList& args) = 0;
    /// Defaults: not undoable, and undo and redo fail.
    virtual MStatus undoIt();
    virtual MStatus redoIt();
    virtual bool isUndoable() const;
    virtual bool hasSyntax() const;
    /// The syntax the command was registered with.
    MSyntax syntax() const;

    /// The result of the running command; each call replaces the previous one.
    static void setResult(bool value);
    static void setResult(int value);
    static void setResult(double value);
    static void setResult(const MString& value);
    static void setResult(const MStringArray& value);
    static void clearResult();

private:
    friend struct rara_host::detail::CommandAccess;
    MSyntax syntax_;
};
