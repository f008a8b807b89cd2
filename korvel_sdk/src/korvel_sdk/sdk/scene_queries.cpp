#include "korvel_sdk/impl/path_iterator.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/knd/lib_info.h"
#include "korvel_sdk/scene.h"
#include "sides.h"

namespace hl::korvel_sdk {

using hl::String;
using hl::StringVector;

namespace {

NodeVector handles(const impl::NodeList& list) {
    NodeVector out;
    out.reserve(list.size());
    for (const auto& node : list) out.push_back(Node(const_cast<impl::Node*>(node.impl())));
    return out;
}

NodeVector handles(const hl::ds::Vector<impl::Node*>& list) {
    NodeVector out;
    out.reserve(list.size());
    for (impl::Node* node : list) out.push_back(Node(node));
    return out;
}

const impl::LibInfo* libOf(const LibInfo& lib) {
    return static_cast<const impl::LibInfo*>(lib.impl());
}

Path adoptPath(impl::Path* p) {
    Path out(p);
    if (p) p->decRef();  // handed over with one reference for the caller
    return out;
}

}  // namespace

// ---- Definitions ----

bool Scene::loadDefs(String arg) { return m_ptr && sdk::scene(m_ptr)->loadDefs(arg); }
bool Scene::parseDefs(String text) { return m_ptr && sdk::scene(m_ptr)->parseDefs(text); }
uint64_t Scene::defCount() const { return m_ptr ? sdk::scene(m_ptr)->defCount() : 0; }
Node Scene::findDef(uint64_t index) {
    return m_ptr ? Node(sdk::scene(m_ptr)->findDef(index)) : Node();
}
StringVector Scene::defCategories() {
    return m_ptr ? sdk::scene(m_ptr)->defCategories() : StringVector();
}
NodeVector Scene::defs(String category) {
    return m_ptr ? handles(sdk::scene(m_ptr)->defs(category)) : NodeVector();
}
NodeVector Scene::defs(LibInfo lib) {
    return m_ptr ? handles(sdk::scene(m_ptr)->defs(libOf(lib))) : NodeVector();
}
uint64_t Scene::clearDefs() { return m_ptr ? sdk::scene(m_ptr)->clearDefs() : 0; }

// ---- Node libraries ----

StringVector Scene::libIDs() { return m_ptr ? sdk::scene(m_ptr)->libIDs() : StringVector(); }
StringVector Scene::libPaths() { return m_ptr ? sdk::scene(m_ptr)->libPaths() : StringVector(); }
LibInfo Scene::libInfo(String idOrPath) {
    return m_ptr ? LibInfo(sdk::scene(m_ptr)->libInfo(idOrPath)) : LibInfo();
}

// ---- Node queries and paths ----

NodeVector Scene::nodes(String type, bool ordered) {
    return m_ptr ? handles(sdk::scene(m_ptr)->nodes(type, ordered)) : NodeVector();
}
NodeVector Scene::nodes(StringVector types, bool ordered) {
    return m_ptr ? handles(sdk::scene(m_ptr)->nodes(types, ordered)) : NodeVector();
}
NodeVector Scene::nodes(LibInfo lib) {
    return m_ptr ? handles(sdk::scene(m_ptr)->nodes(libOf(lib))) : NodeVector();
}
NodeVector Scene::findNodes(StringVector names, bool ordered, bool withDependencies) {
    return m_ptr ? handles(sdk::scene(m_ptr)->findNodes(names, ordered, withDependencies))
                 : NodeVector();
}
PathVector Scene::paths(String type, bool visibleOnly) {
    return m_ptr ? toPathVector(sdk::scene(m_ptr)->paths(type, visibleOnly)) : PathVector();
}
PathVector Scene::paths(StringVector types, bool visibleOnly) {
    return m_ptr ? toPathVector(sdk::scene(m_ptr)->paths(types, visibleOnly)) : PathVector();
}
PathVector Scene::pathsTo(Node target, bool visibleOnly) {
    if (!m_ptr) return PathVector();
    auto* node = sdk::node(target.impl());
    return toPathVector(sdk::scene(m_ptr)->pathsTo(node, visibleOnly));
}
PathVector Scene::pathsTo(String name, bool visibleOnly) {
    return m_ptr ? toPathVector(sdk::scene(m_ptr)->pathsTo(name, visibleOnly)) : PathVector();
}
Path Scene::firstPathTo(Node target, bool visibleOnly) {
    if (!m_ptr) return Path();
    auto* node = sdk::node(target.impl());
    return adoptPath(sdk::scene(m_ptr)->firstPathTo(node, visibleOnly));
}
Path Scene::firstPathTo(String name, bool visibleOnly) {
    return m_ptr ? adoptPath(sdk::scene(m_ptr)->firstPathTo(name, visibleOnly)) : Path();
}
Input Scene::parseInputPath(String text) {
    return m_ptr ? Input(sdk::scene(m_ptr)->parseInputPath(text)) : Input();
}
Path Scene::cameraPath() {
    Node cam = camera();
    return cam ? firstPathTo(cam, false) : Path();
}
Path Scene::sunPath() {
    Node s = sun();
    return s ? firstPathTo(s, false) : Path();
}
String Scene::resolveInputPath(Node node, bool update) {
    if (!m_ptr) return String();
    return sdk::scene(m_ptr)->resolveInputPath(sdk::node(node.impl()), update);
}
bool Scene::resolveInputPaths(bool update) {
    return m_ptr && sdk::scene(m_ptr)->resolveInputPaths(update);
}

// ---- Well-known nodes and render configuration ----

Node Scene::global(bool create) { return m_ptr ? Node(sdk::scene(m_ptr)->global(create)) : Node(); }
Node Scene::state(bool create) { return m_ptr ? Node(sdk::scene(m_ptr)->state(create)) : Node(); }
Node Scene::world(bool create) { return m_ptr ? Node(sdk::scene(m_ptr)->world(create)) : Node(); }
Node Scene::settings(bool create) {
    return m_ptr ? Node(sdk::scene(m_ptr)->settings(create)) : Node();
}
String Scene::ocioConfig() { return m_ptr ? sdk::scene(m_ptr)->ocioConfig() : String("OCIO"); }
String Scene::applyOcioConfig() {
    return m_ptr ? sdk::scene(m_ptr)->applyOcioConfig() : String("Cannot apply OCIO config.");
}
String Scene::colorSpace() { return m_ptr ? sdk::scene(m_ptr)->colorSpace() : String("sRGB"); }
Node Scene::camera() { return m_ptr ? Node(sdk::scene(m_ptr)->camera()) : Node(); }
Node Scene::environment() { return m_ptr ? Node(sdk::scene(m_ptr)->environment()) : Node(); }
Node Scene::sun() { return m_ptr ? Node(sdk::scene(m_ptr)->sun()) : Node(); }
Node Scene::solarContext() { return m_ptr ? Node(sdk::scene(m_ptr)->solarContext()) : Node(); }
Node Scene::groundPlane() { return m_ptr ? Node(sdk::scene(m_ptr)->groundPlane()) : Node(); }
Mat4 Scene::axisSystem() { return m_ptr ? sdk::scene(m_ptr)->axisSystem() : Mat4::identity(); }
Vec3 Scene::scale() { return m_ptr ? sdk::scene(m_ptr)->scale() : Vec3{1, 1, 1}; }
Node Scene::beautyPass() { return m_ptr ? Node(sdk::scene(m_ptr)->beautyPass()) : Node(); }
NodeVector Scene::beautyPasses() {
    return m_ptr ? handles(sdk::scene(m_ptr)->beautyPasses()) : NodeVector();
}
NodeVector Scene::extraPasses() {
    return m_ptr ? handles(sdk::scene(m_ptr)->extraPasses()) : NodeVector();
}
NodeVector Scene::allPasses() {
    return m_ptr ? handles(sdk::scene(m_ptr)->allPasses()) : NodeVector();
}
Node Scene::defaultMaterial() {
    return m_ptr ? Node(sdk::scene(m_ptr)->defaultMaterial()) : Node();
}
Node Scene::overrideMaterial() {
    return m_ptr ? Node(sdk::scene(m_ptr)->overrideMaterial()) : Node();
}
NodeVector Scene::stateDependencies(StringVector types, bool ordered) {
    return m_ptr ? handles(sdk::scene(m_ptr)->stateDependencies(types, ordered)) : NodeVector();
}

}  // namespace hl::korvel_sdk
