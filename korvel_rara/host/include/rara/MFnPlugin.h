#pragma once

#include "rara/MFnBase.h"
#include "rara/MPxNode.h"
#include "rara/MString.h"
#include "rara/MSyntax.h"
#include "rara/MTypeId.h"

class MPxDragAndDropBehavior;

/// Marks a module's initializePlugin and uninitializePlugin, both
/// `MStatus (MObject plugin)`: unmangled, visible names that the loader finds with dlsym.
#define RARA_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

/// The plug-in's registrations with the host.
class RARA_API MFnPlugin : public MFnBase {
public:
    using CreatorFunction = void* (*)();
    using InitializeFunction = MStatus (*)();
    using BehaviorCreator = void* (*)();

    MFnPlugin() = default;
    MFnPlugin(const MObject& plugin, const char* vendor = "Unknown",
              const char* version = "Unknown", const char* requiredApiVersion = "Any",
              MStatus* status = nullptr);
    MFn::Type type() const override { return MFn::kPlugin; }

    MString vendor(MStatus* status = nullptr) const;
    MString version(MStatus* status = nullptr) const;
    MString apiVersion(MStatus* status = nullptr) const;
    MString name(MStatus* status = nullptr) const;
    /// The folder the module was loaded from.
    MString loadPath(MStatus* status = nullptr) const;
    MStatus setName(const MString& name, bool allowRename = true);

    /// Registers a node type: refuses a repeated name or id, runs initialize with the type
    /// current and keeps the type only when initialize succeeds.
    MStatus registerNode(const MString& typeName, const MTypeId& typeId, CreatorFunction creator,
                         InitializeFunction initialize, MPxNode::Type type = MPxNode::kDependNode,
                         const MString* classification = nullptr);
    /// Fails for an id not registered by this plug-in, or while nodes of the type exist.
    MStatus deregisterNode(const MTypeId& typeId);
    using CommandCreator = void* (*)();
    using SyntaxCreator = MSyntax (*)();
    /// Registers a script command; a repeated name fails.
    MStatus registerCommand(const MString& name, CommandCreator creator,
                            SyntaxCreator syntaxCreator = nullptr);
    MStatus deregisterCommand(const MString& name);
    MStatus registerDragAndDropBehavior(const MString& name, BehaviorCreator creator);
    MStatus deregisterDragAndDropBehavior(const MString& name);
};
