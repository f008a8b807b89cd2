/*
 * Installs plain functions to be called on node, graph, scene, event and timer changes. Each add
 * call returns an MCallbackId, and the static removeCallback that the message classes inherit
 * takes that id whatever the kind. State reaches a function through the untyped clientData
 * pointer, which the caller must keep valid for as long as the callback is installed.
 */
#pragma once

#include <cstdint>

#include "rara/MPlug.h"

using MCallbackId = uint64_t;

/// Callbacks installed with the host; every kind is removed the same way.
class RARA_API MMessage {
public:
    /// Fails with kInvalidParameter for an id that is not installed.
    static MStatus removeCallback(MCallbackId id);
};

class RARA_API MNodeMessage : public MMessage {
public:
    /// Bits of an attribute-changed message. kConnectionBroken is 0x02; the others are this
    /// layer's own numbers.
    enum AttributeMessage {
        // These values are single bits that one message can combine, so test them with & and not
        // with ==. For example, 0x801 holds both kConnectionMade and kIncomingDirection, and
        // equals neither.
        kConnectionMade = 0x01,
        kConnectionBroken = 0x02,
        kAttributeEval = 0x04,
        kAttributeSet = 0x08,
        kAttributeArrayAdded = 0x1000,
        kAttributeArrayRemoved = 0x2000,
        kIncomingDirection = 0x800,
        kOtherPlugSet = 0x4000,
    };
    using NameChangedFunction = void (*)(MObject& node, const MString& previousName,
                                         void* clientData);
    using AttributeChangedFunction = void (*)(AttributeMessage msg, MPlug& plug, MPlug& otherPlug,
                                              void* clientData);
    // Keep the returned id: it is what removeCallback needs, and neither the function nor its
    // client data can stand in for it.
    static MCallbackId addNameChangedCallback(const MObject& node, NameChangedFunction fn,
                                              void* clientData = nullptr,
                                              MStatus* status = nullptr);
    static MCallbackId addAttributeChangedCallback(const MObject& node, AttributeChangedFunction fn,
                                                   void* clientData = nullptr,
                                                   MStatus* status = nullptr);
};

class RARA_API MDGMessage : public MMessage {
public:
    using NodeFunction = void (*)(MObject& node, void* clientData);
    using TimeFunction = void (*)(double time, void* clientData);
    /// nodeType "dependNode" (every node) or a type name.
    static MCallbackId addNodeAddedCallback(NodeFunction fn, const MString& nodeType = "dependNode",
                                            void* clientData = nullptr, MStatus* status = nullptr);
    static MCallbackId addNodeRemovedCallback(NodeFunction fn,
                                              const MString& nodeType = "dependNode",
                                              void* clientData = nullptr,
                                              MStatus* status = nullptr);
    // Takes no node type, unlike the two calls above, and the function receives the time as a
    // plain double, not as an MTime.
    static MCallbackId addTimeChangeCallback(TimeFunction fn, void* clientData = nullptr,
                                             MStatus* status = nullptr);
};

class RARA_API MSceneMessage : public MMessage {
public:
    // The numbers have gaps (8 is followed by 11, and 12 by 30), so they cannot serve as a dense
    // array index or be looped over by adding one.
    enum Message {
        kSceneUpdate = 0,
        kBeforeNew = 1,
        kAfterNew = 2,
        kBeforeImport = 3,
        kAfterImport = 4,
        kBeforeOpen = 5,
        kAfterOpen = 6,
        kBeforeFileRead = 7,
        kAfterFileRead = 8,
        kBeforeSave = 11,
        kAfterSave = 12,
        kRaraExiting = 30,
    };
    using BasicFunction = void (*)(void* clientData);
    // Covers one message per call, so watching both kBeforeOpen and kAfterOpen takes two calls and
    // two ids. The function is not told which message fired; one shared between messages has to
    // learn it from clientData.
    static MCallbackId addCallback(Message message, BasicFunction fn, void* clientData = nullptr,
                                   MStatus* status = nullptr);
};

class RARA_API MEventMessage : public MMessage {
public:
    using BasicFunction = void (*)(void* clientData);
    // The event is chosen by its text, and the function receives only clientData, so a function
    // used for several events needs different client data for each.
    static MCallbackId addEventCallback(const MString& event, BasicFunction fn,
                                        void* clientData = nullptr, MStatus* status = nullptr);
};

/// Timers on the host's manual clock (rara_host::advance).
class RARA_API MTimerMessage : public MMessage {
public:
    using ElapsedTimeFunction = void (*)(float elapsedTime, float lastTime, void* clientData);
    /// period in seconds, greater than 0.
    static MCallbackId addTimerCallback(float period, ElapsedTimeFunction fn,
                                        void* clientData = nullptr, MStatus* status = nullptr);
};
