#include "korvel_sdk/scene.h"

#include <algorithm>
#include <cmath>

#include "hl/log.h"
#include "hl/os.h"
#include "korvel_sdk/film.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/instance_counts.h"
#include "korvel_sdk/sdk_info.h"
#include "render_settings.h"
#include "sides.h"

namespace hl::korvel_sdk {

using hl::String;
using hl::StringVector;

namespace {

NodeVector toNodeVector(const impl::NodeList& list) {
    NodeVector out;
    out.reserve(list.size());
    for (const auto& node : list) out.push_back(Node(const_cast<impl::Node*>(node.impl())));
    return out;
}

}  // namespace

Scene::Scene() : RefersTo(impl_createScene()) {
    if (!impl_korvelCoreNodesLinked()) hl::logWarning("Core node implementations are not linked.");
}

// ---- Static ----

int64_t Scene::instanceCount() { return impl_sceneInstanceCount(); }

uint64_t sdk::threadsFor(int64_t request, uint64_t processors) {
    if (request == 0) return processors;
    if (request > 0) return uint64_t(request);
    const int64_t left = int64_t(processors) + request;
    // All processors but all of them still leaves one thread to render with.
    return left >= 1 ? uint64_t(left) : 1;
}

uint64_t Scene::computeNumThreads(int64_t request) {
    return sdk::threadsFor(request, uint64_t(hl::os::numLogicalProcessors(-1)));
}

hl::math::VecT<2, unsigned> sdk::scaledResolution(hl::math::VecT<2, double> resolution,
                                                  double scale, bool full) {
    auto side = [scale](double v) {
        const unsigned n = unsigned(int32_t(int64_t(std::round(scale * v))));
        return n < 32 ? 32u : n;
    };
    return renderedResolution({side(resolution.x), side(resolution.y)}, full);
}

namespace {

/// The render scale of a camera: 1, or for interactive renders the settings' "iprScale" percent;
/// clamped to 0.1 .. 1.
double renderScale(const Node& camera, bool ipr) {
    double s = 1.0;
    if (camera && ipr) {
        Input scale = camera.scene(false).settings(true).input("iprScale");
        s = scale.asReal(false, nullptr) * 0.01;
    }
    return std::clamp(s, 0.1, 1.0);
}

Vec2 vec2Of(Node node, const char* name) { return node.input(name).asVec2(false, nullptr); }

int roundToInt(double v) { return int(int32_t(int64_t(std::round(v)))); }

}  // namespace

hl::math::VecT<2, unsigned> Scene::resolution(Node camera, bool ipr, bool full) {
    if (!camera) return {0, 0};
    return sdk::scaledResolution(vec2Of(camera, "resolution"), renderScale(camera, ipr), full);
}

hl::math::RegionT<int> Scene::region(Node camera, bool ipr, bool full, bool constrain) {
    if (!camera) return {};
    Node reg = camera.input("region").asNode(false, nullptr);
    if (!reg) return {};
    const double s = renderScale(camera, ipr);
    const Vec2 off = vec2Of(reg, "offset");
    const Vec2 size = vec2Of(reg, "size");
    const hl::math::VecT<2, unsigned> res = resolution(camera, ipr, full);
    if (constrain)
        return constrainRegion(hl::math::VecT<2, double>{s * size.x, s * size.y},
                               hl::math::VecT<2, double>{s * off.x, s * off.y},
                               hl::math::VecT<2, double>{double(res.x), double(res.y)});
    return {roundToInt(std::max(s * size.x, 0.0)), roundToInt(std::max(s * size.y, 0.0)),
            roundToInt(s * off.x), roundToInt(s * off.y)};
}

// ---- File metadata ----

int64_t Scene::id() const { return m_ptr ? m_ptr->id() : -1; }
uint64_t Scene::hash(StringVector excluded) const { return m_ptr ? m_ptr->hash(excluded) : 0; }
bool Scene::isDirty() const { return m_ptr && m_ptr->isDirty(); }
uint64_t Scene::fileVersion() const { return m_ptr ? m_ptr->fileVersion() : 0; }
String Scene::fileTime() { return m_ptr ? m_ptr->fileTime() : String(); }
StringVector Scene::fileComments() { return m_ptr ? m_ptr->fileComments() : StringVector(); }

// ---- Observers ----

bool Scene::subscribe(SceneObserver* observer) {
    return m_ptr && sdk::scene(m_ptr)->subscribe(observer);
}
bool Scene::unsubscribe(SceneObserver* observer) {
    return m_ptr && sdk::scene(m_ptr)->unsubscribe(observer);
}
bool Scene::unsubscribeAll() { return m_ptr && sdk::scene(m_ptr)->unsubscribeAll(); }

// ---- Definitions ----

Node Scene::defineNode(String type) {
    return m_ptr ? Node(sdk::scene(m_ptr)->defineNode(type)) : Node();
}
Node Scene::findDef(String type) { return m_ptr ? Node(sdk::scene(m_ptr)->findDef(type)) : Node(); }
StringVector Scene::nodeTypes() { return m_ptr ? sdk::scene(m_ptr)->nodeTypes() : StringVector(); }

// ---- Nodes ----

uint64_t Scene::nodeCount() const { return m_ptr ? sdk::scene(m_ptr)->nodeCount() : 0; }
Node Scene::createNode(String type, String name, String displayName) {
    return m_ptr ? Node(sdk::scene(m_ptr)->createNode(type, name, displayName)) : Node();
}
Node Scene::findNode(String name) { return m_ptr ? Node(m_ptr->findNode(name)) : Node(); }
StringVector Scene::nodeNames(String type) {
    return m_ptr ? sdk::scene(m_ptr)->nodeNames(type) : StringVector();
}
StringVector Scene::nodeNames(StringVector types) {
    return m_ptr ? sdk::scene(m_ptr)->nodeNames(types) : StringVector();
}
uint64_t Scene::clearNodes(bool unreferencedOnly, StringVector keep) {
    return m_ptr ? sdk::scene(m_ptr)->clearNodes(unreferencedOnly, keep) : 0;
}
bool Scene::canRemoveNode(Node node) const {
    return m_ptr && sdk::scene(m_ptr)->canRemoveNode(sdk::node(node.impl()));
}
bool Scene::removeNode(Node node) {
    return m_ptr && sdk::scene(m_ptr)->removeNode(sdk::node(node.impl()));
}
bool Scene::removeNode(String name) { return m_ptr && sdk::scene(m_ptr)->removeNode(name); }
StringVector Scene::removeNodes(String type) {
    return m_ptr ? sdk::scene(m_ptr)->removeNodes(type) : StringVector();
}
StringVector Scene::removeNodes(StringVector names) {
    return m_ptr ? sdk::scene(m_ptr)->removeNodes(names) : StringVector();
}
StringVector Scene::removeNodes(NodeVector nodes) {
    if (!m_ptr) return StringVector();
    StringVector ids;
    for (const Node& node : nodes) ids.push_back(node.id());
    return removeNodes(ids);
}
Node Scene::restoreNode(String name) {
    return m_ptr ? Node(sdk::scene(m_ptr)->restoreNode(name)) : Node();
}
NodeVector Scene::unreferencedNodes(StringVector types) {
    return m_ptr ? toNodeVector(sdk::scene(m_ptr)->unreferencedNodes(types)) : NodeVector();
}

// ---- Location and render settings ----

String Scene::location(bool resolved) { return m_ptr ? m_ptr->location(resolved) : String(); }
String Scene::setLocation(String location) {
    return m_ptr ? m_ptr->setLocation(location) : String();
}
uint64_t Scene::numThreads(bool ipr) const {
    return m_ptr ? sdk::scene(m_ptr)->numThreads(ipr) : uint64_t(hl::os::numLogicalProcessors(-1));
}

// ---- Undo ----

void Scene::enableUndo() {
    if (m_ptr) sdk::scene(m_ptr)->enableUndo();
}
void Scene::disableUndo() {
    if (m_ptr) sdk::scene(m_ptr)->disableUndo();
}
bool Scene::undoEnabled() const { return m_ptr && sdk::scene(m_ptr)->undoEnabled(); }
int64_t Scene::undoLimit() const { return m_ptr ? sdk::scene(m_ptr)->undoLimit() : -1; }
void Scene::setUndoLimit(int64_t limit) {
    if (m_ptr) sdk::scene(m_ptr)->setUndoLimit(limit);
}
void Scene::clearUndo() {
    if (m_ptr) sdk::scene(m_ptr)->clearUndo();
}
bool Scene::canUndo() const { return m_ptr && sdk::scene(m_ptr)->canUndo(); }
bool Scene::canRedo() const { return m_ptr && sdk::scene(m_ptr)->canRedo(); }
bool Scene::undo(uint64_t count) { return m_ptr && sdk::scene(m_ptr)->undo(count); }
bool Scene::redo(uint64_t count) { return m_ptr && sdk::scene(m_ptr)->redo(count); }
StringVector Scene::undoList() { return m_ptr ? sdk::scene(m_ptr)->undoList() : StringVector(); }
StringVector Scene::redoList() { return m_ptr ? sdk::scene(m_ptr)->redoList() : StringVector(); }
void Scene::pushUndoGroup() {
    if (m_ptr) sdk::scene(m_ptr)->pushUndoGroup();
}
void Scene::popUndoGroup(String redoText, String undoText) {
    if (m_ptr) sdk::scene(m_ptr)->popUndoGroup(redoText, undoText);
}
bool Scene::inUndoGroup() const { return m_ptr && sdk::scene(m_ptr)->inUndoGroup(); }

// ---- Events ----

void Scene::enableEvents() {
    if (m_ptr) sdk::scene(m_ptr)->enableEvents();
}
void Scene::disableEvents() {
    if (m_ptr) sdk::scene(m_ptr)->disableEvents();
}
bool Scene::eventsEnabled() const { return m_ptr && sdk::scene(m_ptr)->eventsEnabled(); }
void Scene::pushEventGroup() {
    if (m_ptr) sdk::scene(m_ptr)->pushEventGroup();
}
void Scene::popEventGroup() {
    if (m_ptr) sdk::scene(m_ptr)->popEventGroup();
}
bool Scene::inEventGroup() const { return m_ptr && sdk::scene(m_ptr)->inEventGroup(); }

// ---- Scopes: one shared holder opens the bracket and closes it when the last copy goes ----

namespace {

class UndoBracket : public hl::RefCounted {
public:
    UndoBracket(Scene scene, String redo, String undo)
        : m_scene(scene), m_redo(redo), m_undo(undo) {
        m_scene.pushUndoGroup();
    }

protected:
    ~UndoBracket() override { m_scene.popUndoGroup(m_redo, m_undo); }

private:
    Scene m_scene;
    String m_redo;
    String m_undo;
};

class EventBracket : public hl::RefCounted {
public:
    explicit EventBracket(Scene scene) : m_scene(scene) { m_scene.pushEventGroup(); }

protected:
    ~EventBracket() override { m_scene.popEventGroup(); }

private:
    Scene m_scene;
};

class SilenceBracket : public hl::RefCounted {
public:
    explicit SilenceBracket(Scene scene) : m_scene(scene) { m_scene.disableEvents(); }

protected:
    ~SilenceBracket() override { m_scene.enableEvents(); }

private:
    Scene m_scene;
};

}  // namespace

Scene::UndoScope::UndoScope(Scene scene, String redoText, String undoText)
    : RefersTo(new UndoBracket(scene, redoText, undoText)) {}
Scene::EventScope::EventScope(Scene scene) : RefersTo(new EventBracket(scene)) {}
Scene::DisableEvents::DisableEvents(Scene scene) : RefersTo(new SilenceBracket(scene)) {}

}  // namespace hl::korvel_sdk
