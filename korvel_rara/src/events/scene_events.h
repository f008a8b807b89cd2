#pragma once

#include "rara/MFnDependencyNode.h"
#include "rara/MMessage.h"
#include "rara/MStatus.h"

namespace hl::korvel_rara {

/// The version stamped into every saved scene; older scenes are upgraded on open.
constexpr int kSceneVersion = 20200620;

/// Installs the scene, node and timer callbacks and watches the scene's nodes.
MStatus registerEvents();
MStatus removeEvents();
/// Installs the IPR timer and the time-change callback again.
void rearmIprTimer();
/// Scales the bump and normal maps' "strength" of scenes saved before the version stamp.
void upgradeOldScene();
bool upgradeStrength(MFnDependencyNode& node);
/// The node's type name starts with "MASH_".
bool hasMashPrefix(const MObject& node);

void onBeforeNewOrOpen(void* clientData);
void onAfterNewOrOpen(void* clientData);
void onAfterFileRead(void* clientData);
void onBeforeFileRead(void* clientData);
void onBeforeSave(void* clientData);
void onColorConfigChanged(void* clientData);
void onNodeAdded(MObject& node, void* clientData);
void onNodeRemoved(MObject& node, void* clientData);
void onAttributeChanged(MNodeMessage::AttributeMessage message, MPlug& plug, MPlug& otherPlug,
                        void* clientData);
void onTimeChanged(double time, void* clientData);
void onIprTimer(float elapsedTime, float lastTime, void* clientData);

/// Whether any scene-level callback is installed (for tests).
bool eventsRegistered();

}  // namespace hl::korvel_rara
