#include "host_state.h"
#include "scene_state.h"
#include "rara/MGlobal.h"
#include "rara/MMessage.h"

using namespace rara_host::detail;

namespace {

Callback makeCallback(Callback::Kind kind, std::weak_ptr<NodeEntity> node, void* fn,
                      void* clientData) {
    Callback cb;
    cb.kind = kind;
    cb.node = std::move(node);
    cb.fn = fn;
    cb.clientData = clientData;
    return cb;
}

MCallbackId install(Callback cb, MStatus* status) {
    const MCallbackId id = host().nextCallbackId++;
    host().callbacks.emplace(id, std::move(cb));
    RARA_SET(status, MS::kSuccess);
    return id;
}

MCallbackId nodeCallback(const char* call, Callback::Kind kind, const MObject& node, void* fn,
                         void* clientData, MStatus* status) {
    RARA_INJECT_OUT(call, status, 0);
    auto n = nodeOf(node);
    if (!n || !fn) {
        RARA_SET(status, MS::kInvalidParameter);
        return 0;
    }
    Callback cb = makeCallback(kind, n, fn, clientData);
    return install(cb, status);
}

void display(const char* call, const MString& text) {
    requireMainThread(call);
    record(call, text.str());
}

}  // namespace

MStatus MMessage::removeCallback(MCallbackId id) {
    RARA_INJECT("MMessage::removeCallback");
    return host().callbacks.erase(id) ? MS::kSuccess : MS::kInvalidParameter;
}

MCallbackId MNodeMessage::addNameChangedCallback(const MObject& node, NameChangedFunction fn,
                                                 void* clientData, MStatus* status) {
    return nodeCallback("MNodeMessage::addNameChangedCallback", Callback::NameChanged, node,
                        reinterpret_cast<void*>(fn), clientData, status);
}

MCallbackId MNodeMessage::addAttributeChangedCallback(const MObject& node,
                                                      AttributeChangedFunction fn, void* clientData,
                                                      MStatus* status) {
    return nodeCallback("MNodeMessage::addAttributeChangedCallback", Callback::AttributeChanged,
                        node, reinterpret_cast<void*>(fn), clientData, status);
}

MCallbackId MDGMessage::addNodeAddedCallback(NodeFunction fn, const MString& nodeType,
                                             void* clientData, MStatus* status) {
    RARA_INJECT_OUT("MDGMessage::addNodeAddedCallback", status, 0);
    if (!fn || nodeType.length() == 0) {
        RARA_SET(status, MS::kInvalidParameter);
        return 0;
    }
    Callback cb = makeCallback(Callback::NodeAdded, {}, reinterpret_cast<void*>(fn), clientData);
    cb.name = nodeType.str();
    return install(cb, status);
}

MCallbackId MDGMessage::addNodeRemovedCallback(NodeFunction fn, const MString& nodeType,
                                               void* clientData, MStatus* status) {
    RARA_INJECT_OUT("MDGMessage::addNodeRemovedCallback", status, 0);
    if (!fn || nodeType.length() == 0) {
        RARA_SET(status, MS::kInvalidParameter);
        return 0;
    }
    Callback cb = makeCallback(Callback::NodeRemoved, {}, reinterpret_cast<void*>(fn), clientData);
    cb.name = nodeType.str();
    return install(cb, status);
}

MCallbackId MDGMessage::addTimeChangeCallback(TimeFunction fn, void* clientData, MStatus* status) {
    RARA_INJECT_OUT("MDGMessage::addTimeChangeCallback", status, 0);
    if (!fn) {
        RARA_SET(status, MS::kInvalidParameter);
        return 0;
    }
    return install(makeCallback(Callback::TimeChange, {}, reinterpret_cast<void*>(fn), clientData),
                   status);
}

MCallbackId MSceneMessage::addCallback(Message message, BasicFunction fn, void* clientData,
                                       MStatus* status) {
    RARA_INJECT_OUT("MSceneMessage::addCallback", status, 0);
    if (!fn) {
        RARA_SET(status, MS::kInvalidParameter);
        return 0;
    }
    Callback cb = makeCallback(Callback::Scene, {}, reinterpret_cast<void*>(fn), clientData);
    cb.message = message;
    return install(cb, status);
}

MCallbackId MEventMessage::addEventCallback(const MString& event, BasicFunction fn,
                                            void* clientData, MStatus* status) {
    RARA_INJECT_OUT("MEventMessage::addEventCallback", status, 0);
    if (!fn || event.length() == 0) {
        RARA_SET(status, MS::kInvalidParameter);
        return 0;
    }
    Callback cb = makeCallback(Callback::Event, {}, reinterpret_cast<void*>(fn), clientData);
    cb.name = event.str();
    return install(cb, status);
}

MCallbackId MTimerMessage::addTimerCallback(float period, ElapsedTimeFunction fn, void* clientData,
                                            MStatus* status) {
    RARA_INJECT_OUT("MTimerMessage::addTimerCallback", status, 0);
    if (!fn || !(period > 0)) {
        RARA_SET(status, MS::kInvalidParameter);
        return 0;
    }
    Callback cb = makeCallback(Callback::Timer, {}, reinterpret_cast<void*>(fn), clientData);
    cb.period = period;
    cb.nextDue = host().clock + period;
    cb.lastFire = host().clock;
    return install(cb, status);
}

// MGlobal

MGlobal::RaraState MGlobal::raraState(MStatus* status) {
    RARA_SET(status, MS::kSuccess);
    return host().state;
}

void MGlobal::displayInfo(const MString& text) { display("MGlobal::displayInfo", text); }
void MGlobal::displayWarning(const MString& text) { display("MGlobal::displayWarning", text); }
void MGlobal::displayError(const MString& text) { display("MGlobal::displayError", text); }

MStatus MGlobal::executeCommandOnIdle(const MString& command, bool displayEnabled) {
    RARA_INJECT("MGlobal::executeCommandOnIdle");
    record("MGlobal::executeCommandOnIdle", command.str() + (displayEnabled ? " (display)" : ""));
    if (command.length() == 0) return MS::kInvalidParameter;
    host().idleQueue.push_back(command.str());
    return MS::kSuccess;
}

namespace rara_host {

std::vector<std::string> runIdle() {
    std::vector<std::string> ran;
    while (!host().idleQueue.empty()) {
        std::string command = host().idleQueue.front();
        host().idleQueue.erase(host().idleQueue.begin());
        record("idle", command);
        respondIdle(command);
        ran.push_back(std::move(command));
    }
    return ran;
}

void advance(double seconds) {
    Host& h = host();
    const double target = h.clock + std::max(0.0, seconds);
    for (;;) {
        // The earliest due timer; ties go to the one registered first.
        MCallbackId due = 0;
        double when = target;
        for (auto& [id, cb] : h.callbacks)
            if (cb.kind == Callback::Timer && cb.nextDue <= when &&
                (due == 0 || cb.nextDue < when)) {
                due = id;
                when = cb.nextDue;
            }
        if (due == 0) break;
        Callback& cb = h.callbacks.at(due);
        h.clock = when;
        const float last = static_cast<float>(cb.lastFire);
        cb.lastFire = when;
        cb.nextDue = when + cb.period;
        auto fn = reinterpret_cast<MTimerMessage::ElapsedTimeFunction>(cb.fn);
        fn(static_cast<float>(when), last, cb.clientData);
    }
    h.clock = target;
}

namespace {
void sendBasic(Callback::Kind kind, int message, const std::string& name) {
    std::vector<MCallbackId> ids;
    for (auto& [id, cb] : host().callbacks)
        if (cb.kind == kind && cb.message == message && cb.name == name) ids.push_back(id);
    for (MCallbackId id : ids) {
        auto it = host().callbacks.find(id);
        if (it == host().callbacks.end()) continue;
        reinterpret_cast<MSceneMessage::BasicFunction>(it->second.fn)(it->second.clientData);
    }
}
}  // namespace

void sendSceneMessage(MSceneMessage::Message message) { sendBasic(Callback::Scene, message, ""); }

size_t callbackCount() { return host().callbacks.size(); }

void sendEvent(const MString& event) { sendBasic(Callback::Event, 0, event.str()); }

void setTime(double time) {
    host().time = time;
    std::vector<MCallbackId> ids;
    for (auto& [id, cb] : host().callbacks)
        if (cb.kind == Callback::TimeChange) ids.push_back(id);
    for (MCallbackId id : ids) {
        auto it = host().callbacks.find(id);
        if (it == host().callbacks.end()) continue;
        reinterpret_cast<MDGMessage::TimeFunction>(it->second.fn)(time, it->second.clientData);
    }
}

}  // namespace rara_host
