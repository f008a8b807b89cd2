#pragma once

// Test controls of the stand-in host: not part of the host's API.

#include <string>
#include <thread>
#include <vector>

#include "rara/MGlobal.h"
#include "rara/MMessage.h"
#include "rara/MObject.h"
#include "rara/MPxDragAndDropBehavior.h"
#include "rara/MString.h"

class MPxNode;

namespace rara_host {

/// Empties the host (nodes, types, callbacks, journal, switches) and makes the calling thread
/// its main thread. Seeded host classes are set up again.
RARA_API void reset();

/// One journalled call.
struct JournalEntry {
    std::string call;        ///< qualified name, "MGlobal::displayInfo", "MFnPlugin::registerNode"
    std::string text;        ///< the message, name or position it carried
    bool mainThread;         ///< whether it came from the host's main thread
    std::thread::id thread;  ///< the thread it came from
};
RARA_API std::vector<JournalEntry> journal();
RARA_API void clearJournal();
/// Main-thread-only calls made from another thread.
RARA_API std::vector<std::string> violations();

/// The next count calls of the status-returning call (qualified name) fail with code.
RARA_API void failNext(const std::string& call, int count,
                       MStatus::MStatusCode code = MS::kFailure);
RARA_API void clearFailures();

/// The JSON schema of a registered type or a host class with its extension attributes; ""
/// for an unknown name.
RARA_API std::string schemaJson(const MString& typeName);

RARA_API void setRaraState(MGlobal::RaraState state);
/// Seeds the optional "aiPhotometricLight" class (on at once; off at the next reset).
RARA_API void enablePhotometricLight();
/// Gives the two nodes' handles the same hash code.
RARA_API void shareHashCode(const MObject& a, const MObject& b);

/// Makes a node of a registered or host type; a name ending in "#" gets the lowest free number.
RARA_API MObject createNode(const MString& typeName, const MString& name,
                            MStatus* status = nullptr);
/// Breaks the node's connections, fires the removal callbacks and deletes it.
RARA_API MStatus deleteNode(const MObject& node);
RARA_API MPxNode* userNode(const MObject& node);
/// Sends a scene message or a named event to the callbacks installed for it.
RARA_API void sendSceneMessage(MSceneMessage::Message message);
RARA_API void sendEvent(const MString& event);
/// The host's current time for the time-change callbacks.
RARA_API void setTime(double time);

/// Idle commands queued so far, run (journalled as "idle") and removed in order.
RARA_API std::vector<std::string> runIdle();
/// Advances the manual clock; fires each due timer in registration order, repeatedly when
/// several periods have passed.
RARA_API void advance(double seconds);

/// The registered drag-and-drop behaviour of that name made through its creator, or null.
/// The caller owns it.
RARA_API MPxDragAndDropBehavior* createBehavior(const MString& name);
RARA_API bool hasBehavior(const MString& name);
RARA_API bool hasNodeType(const MString& typeName);
RARA_API bool hasDrawOverride(const MString& drawClassification, const MString& registrantId);

/// A plug-in object for registrations made without a module, with that load path.
RARA_API MObject pluginObject(const std::string& loadPath);

/// A loaded module.
struct LoadedPlugin {
    MStatus status;  ///< what initializePlugin returned, or why the module did not open
    std::string path;
    void* module = nullptr;
};
/// Opens the module and calls its initializePlugin with a plug-in object carrying the load path.
RARA_API LoadedPlugin loadPlugin(const std::string& path);
/// Calls uninitializePlugin, closes the module. True when the module left the process.
RARA_API bool unloadPlugin(LoadedPlugin& plugin, MStatus* status = nullptr);

}  // namespace rara_host
